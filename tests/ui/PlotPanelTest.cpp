// The plot window under a display: drawn pixels (a series line and the background where the
// model puts them), the mouse's zoom, box zoom, pan and double-click fit, and the exports.
// Runs a wx application on the test's thread; needs an X server (the suite runs under Xvfb).
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/support/FileText.h"
#include "ui/plot/PlotPanel.h"

namespace {

using namespace ostrel::plot;

class PlotPanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_ui_plotpanel";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp);
        started = wxEntryStart(argc, argv);
        if (started) wxTheApp->CallOnInit();
    }
    static void TearDownTestSuite() {
        if (!started) return;
        wxTheApp->OnExit();
        wxEntryCleanup();
    }

    void SetUp() override {
        ASSERT_TRUE(started) << "no display: the GUI tests run under an X server (xvfb-run)";
        frame = new wxFrame(nullptr, wxID_ANY, "plot");
        panel = new PlotPanel(frame, wxID_ANY, wxDefaultPosition, wxSize(400, 300));
        frame->SetClientSize(400, 300);
        frame->Show();
        panel->SetSize(0, 0, 400, 300);

        PlotModel& model = panel->Model();
        model.style = PlotStyle::Dark();
        model.style.legend = false;
        model.x = {"Time", "ms"};
        model.y = {"Position", "counts"};
        PlotSeries line{.name = "Command Position", .colour = {255, 0, 0}, .width = 3};
        for (int i = 0; i <= 100; ++i) line.points.push_back({double(i), 50.0});
        model.AddSeries(line);
        model.x.view = {0, 100};
        model.y.view = {0, 100};
        model.x.autoscale = model.y.autoscale = false;
    }
    void TearDown() override {
        if (frame != nullptr) frame->Destroy();
        wxTheApp->ProcessPendingEvents();
    }

    wxMouseEvent Mouse(wxEventType type, int x, int y) {
        wxMouseEvent event(type);
        event.SetEventObject(panel);
        event.SetId(panel->GetId());
        event.m_x = x;
        event.m_y = y;
        return event;
    }
    void Send(wxMouseEvent event) { panel->GetEventHandler()->ProcessEvent(event); }

    static bool started;
    wxFrame* frame = nullptr;
    PlotPanel* panel = nullptr;
};

bool PlotPanelTest::started = false;

TEST_F(PlotPanelTest, TheLineAndTheBackgroundAreWhereTheModelPutsThem) {
    ASSERT_EQ(panel->GetClientSize(), wxSize(400, 300));
    wxImage image = panel->RenderImage(400, 300);
    PlotLayout layout = panel->CurrentLayout();
    int x = static_cast<int>(layout.left.ToPixelX(50));
    int lineY = static_cast<int>(layout.left.ToPixelY(50));
    int emptyY = static_cast<int>(layout.left.ToPixelY(33));
    EXPECT_EQ(image.GetRed(x, lineY), 255);
    EXPECT_EQ(image.GetGreen(x, lineY), 0);
    EXPECT_EQ(image.GetBlue(x, lineY), 0);
    // Between grid lines: the dark background (10, 10, 10).
    int gridFreeX = static_cast<int>(layout.left.ToPixelX(53));
    EXPECT_EQ(image.GetRed(gridFreeX, emptyY), 10);
    EXPECT_EQ(image.GetGreen(gridFreeX, emptyY), 10);
    // Outside the plot area, left of the axis labels: background, never the line.
    EXPECT_EQ(image.GetRed(1, lineY), 10);

    // The same pixels reach a PNG of the same size.
    std::string path = ::testing::TempDir() + "plot-panel-" + std::to_string(getpid()) + ".png";
    std::string error;
    ASSERT_TRUE(panel->ExportPng(path, 400, 300, &error)) << error;
    wxImage saved;
    ASSERT_TRUE(saved.LoadFile(path, wxBITMAP_TYPE_PNG));
    EXPECT_EQ(saved.GetSize(), wxSize(400, 300));
    EXPECT_EQ(saved.GetRed(x, lineY), 255);
    std::remove(path.c_str());
}

TEST_F(PlotPanelTest, TheWheelZoomsAboutThePointer) {
    PlotLayout layout = panel->CurrentLayout();
    int px = static_cast<int>(layout.left.ToPixelX(25));
    int py = static_cast<int>(layout.left.ToPixelY(50));
    // Where the pointer is within the plot area (the area itself may move a little when the
    // tick labels change width).
    double fraction = (px - layout.area.left) / layout.area.width;
    wxMouseEvent wheel = Mouse(wxEVT_MOUSEWHEEL, px, py);
    wheel.m_wheelRotation = 120;
    wheel.m_wheelDelta = 120;
    Send(wheel);
    const PlotModel& model = panel->Model();
    EXPECT_NEAR(model.x.view.Span(), 80.0, 1e-9);
    EXPECT_NEAR(model.y.view.Span(), 80.0, 1e-9);
    // The value under the pointer stays at the same place of the area.
    EXPECT_NEAR(model.x.view.min + fraction * model.x.view.Span(), 25.0, 1e-9);
    EXPECT_FALSE(model.x.autoscale);
}

TEST_F(PlotPanelTest, ABoxDraggedZoomsToItAndADoubleClickFitsTheDataAgain) {
    PlotLayout layout = panel->CurrentLayout();
    int x0 = static_cast<int>(layout.left.ToPixelX(20)),
        y0 = static_cast<int>(layout.left.ToPixelY(80));
    int x1 = static_cast<int>(layout.left.ToPixelX(60)),
        y1 = static_cast<int>(layout.left.ToPixelY(40));
    Send(Mouse(wxEVT_LEFT_DOWN, x0, y0));
    Send(Mouse(wxEVT_MOTION, (x0 + x1) / 2, (y0 + y1) / 2));
    Send(Mouse(wxEVT_LEFT_UP, x1, y1));
    const PlotModel& model = panel->Model();
    double xStep = 100.0 / layout.area.width, yStep = 100.0 / layout.area.height;
    EXPECT_NEAR(model.x.view.min, 20, xStep);
    EXPECT_NEAR(model.x.view.max, 60, xStep);
    EXPECT_NEAR(model.y.view.min, 40, yStep);
    EXPECT_NEAR(model.y.view.max, 80, yStep);

    Send(Mouse(wxEVT_LEFT_DCLICK, x0, y0));
    EXPECT_TRUE(model.x.autoscale);
    EXPECT_DOUBLE_EQ(model.x.view.min, 0);
    EXPECT_DOUBLE_EQ(model.x.view.max, 100);
    EXPECT_LT(model.y.view.min, 50);
    EXPECT_GT(model.y.view.max, 50);
}

TEST_F(PlotPanelTest, DraggingWithTheRightButtonPansByTheDistanceMoved) {
    PlotLayout layout = panel->CurrentLayout();
    int x = static_cast<int>(layout.area.left + layout.area.width / 2);
    int y = static_cast<int>(layout.area.top + layout.area.height / 2);
    Send(Mouse(wxEVT_RIGHT_DOWN, x, y));
    Send(Mouse(wxEVT_MOTION, x + 10, y));
    Send(Mouse(wxEVT_RIGHT_UP, x + 50, y - 20));
    const PlotModel& model = panel->Model();
    // The content follows the pointer: 50 pixels right and 20 up show smaller x and y.
    EXPECT_NEAR(model.x.view.min, -50.0 * 100.0 / layout.area.width, 1e-9);
    EXPECT_NEAR(model.x.view.Span(), 100.0, 1e-9);
    EXPECT_NEAR(model.y.view.min, -20.0 * 100.0 / layout.area.height, 1e-9);
}

}  // namespace
