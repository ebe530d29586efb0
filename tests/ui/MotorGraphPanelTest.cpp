// The motor page's plot window under a display: it shows a finished capture as the capture
// fitted it, keeps the operator's zoom over a refresh, and "Export Data" writes the samples
// and the picture with the graph's dark background and its pens.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>

#include <string>

#include "link/Protocol.h"
#include "tests/support/FileText.h"
#include "ui/MotorGraphCsv.h"
#include "ui/MotorGraphPanel.h"

namespace {

using namespace ostrel::testmotion;

// One wx application serves the whole suite, while each test builds its own frame, panel and a
// finished 180-sample capture.
class MotorGraphPanelTest : public ::testing::Test {
protected:
    // argc and argv are static so they stay valid after this function returns, because the
    // application keeps them.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_ui_motorgraph";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp);
        // started stays false when wxEntryStart fails, for instance without a display; SetUp then
        // fails each test with a message instead of crashing on a missing application.
        started = wxEntryStart(argc, argv);
        if (started) wxTheApp->CallOnInit();
    }
    static void TearDownTestSuite() {
        if (!started) return;
        // OnExit runs before wxEntryCleanup, and only when startup succeeded.
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
    void SetUp() override {
        ASSERT_TRUE(started) << "no display: the GUI tests run under an X server (xvfb-run)";
        frame = new wxFrame(nullptr, wxID_ANY, "graph");
        panel = new MotorGraphPanel(frame);
        frame->Show();
        // The scale lives in the record, and the capture reaches that record only through
        // subject.record, so the record has to outlive the capture; as a fixture member it does.
        record.countsPerUnit = 1000.0f;
        GraphSubject subject;
        subject.motor = 1;
        subject.record = &record;
        capture.SetSubject(subject);
        // A ramp from 0 to 900 counts and a hold, command 5 counts ahead.
        ostrel::MotorGraphSamplesPacket p{};
        p.header = {ostrel::PacketMagic, ostrel::MOTOR_GRAPH_SAMPLES};
        // Four packets of 45 samples give 180. Actual climbs 10 counts per sample up to 890 at k =
        // 89, then holds at 900, and the commanded value stays 5 above it, so the highest value is
        // 905 and the lowest is 0.
        for (int first = 0; first < 180; first += 45) {
            for (int i = 0; i < 45; ++i) {
                const int k = first + i;
                p.actualPosition[i] = k < 90 ? 10 * k : 900;
                p.commandedPosition[i] = static_cast<float>(p.actualPosition[i] + 5);
            }
            capture.ConsumeSamples(p, 45);
        }
        // The capture is finished before any test, so Show and the export always see a completed
        // graph.
        capture.FinishGraph(0);
    }
    void TearDown() override {
        // The panel is a child of the frame, so destroying the frame also disposes of the panel.
        if (frame != nullptr) frame->Destroy();
        wxTheApp->ProcessPendingEvents();
    }

    static inline bool started = false;
    wxFrame* frame = nullptr;
    MotorGraphPanel* panel = nullptr;
    ostrel::MotorRecord record{};
    MotorGraphCapture capture;
};

TEST_F(MotorGraphPanelTest, ShowsTheFittedCaptureAndKeepsTheOperatorsZoom) {
    // The first Show fits the view to the data: x spans the 180 samples, and y runs from the
    // lowest actual value (0) to the highest commanded one (905) with no padding.
    panel->Show(capture);
    EXPECT_EQ(panel->Model().x.view, (ostrel::plot::PlotRange{0.0, 180.0}));
    EXPECT_EQ(panel->Model().y.view, (ostrel::plot::PlotRange{0.0, 905.0}));
    EXPECT_EQ(panel->Model().Series(SeriesActual).points.size(), 180u);
    // Zooming by 0.5 about a pixel narrows the x view, and the second Show of the same capture
    // must leave that view as it is instead of refitting it to 0..180.
    panel->ZoomAt(wxPoint(200, 100), 0.5);
    const auto zoomed = panel->Model().x.view;
    panel->Show(capture);
    EXPECT_EQ(panel->Model().x.view, zoomed);
}

TEST_F(MotorGraphPanelTest, ExportDataWritesTheSamplesAndTheDarkPicture) {
    // base has no extension; the export writes base.csv and base.png next to each other.
    const std::string base = ::testing::TempDir() + "motor-graph-export";
    std::string error;
    ASSERT_TRUE(ExportMotorGraph(capture, base, &error)) << error;
    const std::string csv = testsupport::ReadFile(base + ".csv");
    // rfind with position 0 only matches at the start, so this checks that the file begins with
    // the heading.
    EXPECT_EQ(csv.rfind(kMotorGraphCsvHeading, 0), 0u);
    wxImage image;
    ASSERT_TRUE(image.LoadFile(base + ".png", wxBITMAP_TYPE_PNG));
    ASSERT_EQ(image.GetWidth(), kGraphWidth);
    ASSERT_EQ(image.GetHeight(), kGraphHeight);
    // A pixel near the corner lies outside the plotted lines and must carry the dark background's
    // value of 10.
    EXPECT_EQ(image.GetRed(2, 2), 10);
    EXPECT_EQ(image.GetGreen(2, 2), 10);
    // The scan looks for any strongly red pixel and any light blue one; the thresholds accept a
    // band of shades around each pen's colour rather than one exact value.
    bool red = false, blue = false;
    for (int y = 0; y < kGraphHeight; ++y)
        for (int x = 0; x < kGraphWidth; ++x) {
            red |=
                image.GetRed(x, y) > 200 && image.GetGreen(x, y) < 60 && image.GetBlue(x, y) < 60;
            blue |=
                image.GetRed(x, y) < 130 && image.GetGreen(x, y) > 170 && image.GetBlue(x, y) > 220;
        }
    EXPECT_TRUE(red) << "no Command Position pen";
    EXPECT_TRUE(blue) << "no Actual Position pen";
}

}  // namespace
