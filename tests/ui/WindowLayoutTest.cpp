// The windows as a machine builder reads them, at the toolkit's own sizes: for the System tab,
// a motor tab, the diagnostics window and the rigid tap window, every control and caption is
// present and shown, no two visible siblings overlap, nothing reaches past its group box or the
// client area, and every caption fits its control. The suite runs once at the desktop's
// default font and once at 12 points (OSTREL_LAYOUT_FONT_POINTS: the test points the toolkit at
// a settings file with that font before it starts), so the layout follows the font instead of
// fitting one size.
//
// An instance on loopback network 127.94.1.0/24, never started: the layout needs no board.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/notebook.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/ui/ConfigWindowFixture.h"
#include "tests/ui/LayoutCheck.h"
#include "ui/ControllerStatusFrame.h"
#include "ui/MotorGraphPanel.h"
#include "ui/RigidTapFrame.h"
#include "ui/widgets/DialogLayout.h"

namespace {

using configwidgets::DialogGrid;

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n  " + line;
    return text;
}

std::vector<std::string> Numbered(const std::string& prefix, int from, int to) {
    std::vector<std::string> names;
    for (int i = from; i <= to; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class WindowLayout : public windowtest::ConfigWindowFixture {
protected:
    WindowLayout() : ConfigWindowFixture("127.94", "layout") {}

    static void SetUpTestSuite() {
        // A larger desktop font, as a user sets it: the toolkit reads it when it starts.
        if (const char* points = std::getenv("OSTREL_LAYOUT_FONT_POINTS")) {
            setenv("NO_AT_BRIDGE", "1", 1);
            const std::filesystem::path home =
                std::filesystem::path(::testing::TempDir()) /
                ("layout-font-" + std::string(points) + "-" + std::to_string(getpid()));
            std::filesystem::create_directories(home / "gtk-3.0");
            std::ofstream(home / "gtk-3.0" / "settings.ini")
                << "[Settings]\ngtk-font-name=DejaVu Sans " << points << "\n";
            setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        }
        ConfigWindowFixture::SetUpTestSuite();
    }

    void OpenIdle() {
        Adapter(1);
        CreateInstance();
        Open();
    }

    // The layout runs at the font the suite asked for.
    static void ExpectFontOf(const wxWindow* window) {
        if (const char* points = std::getenv("OSTREL_LAYOUT_FONT_POINTS")) {
            EXPECT_EQ(window->GetFont().GetPointSize(), std::atoi(points));
        }
    }

    // `page`: where the names are looked for (the window itself when null).
    static void ExpectReadable(wxWindow* window, const std::vector<std::string>& names,
                               const std::vector<std::string>& captions, wxWindow* page = nullptr) {
        wxWindow* where = page != nullptr ? page : window;
        EXPECT_TRUE(layoutcheck::Missing(where, names, captions).empty())
            << Lines(layoutcheck::Missing(where, names, captions));
        const std::vector<std::string> problems = layoutcheck::Problems(window);
        EXPECT_TRUE(problems.empty()) << Lines(problems);
    }
};

TEST(DialogGrid, MapsLayoutNumbersByTheFontsBaseUnits) {
    struct Case {
        int baseX, baseY, x, y, px, py;
    };
    const Case cases[] = {
        {6, 13, 958, 672, 958, 672},    // the font the layouts were written for
        {8, 17, 958, 672, 1277, 879},   // a 10-point desktop font
        {10, 19, 958, 672, 1597, 982},  // 12 points
        {8, 17, 26, 26, 35, 34},        // a row pitch: two character heights
        {8, 17, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.baseX << "x" << c.baseY << " " << c.x);
        const DialogGrid grid(c.baseX, c.baseY);
        EXPECT_EQ(grid.Point(c.x, c.y), wxPoint(c.px, c.py));
    }
    // The toolkit's default size stays the default.
    EXPECT_EQ(DialogGrid(8, 17).Size(-1, 21), wxSize(-1, 27));
}

TEST_F(WindowLayout, TheSystemTabShowsEveryControlWholeAndApart) {
    OpenIdle();
    ExpectFontOf(frame);
    SelectTab(0);
    ExpectReadable(frame,
                   Join(Join({"ID_NOTEBOOK1",     "BUTTON_OK",
                              "BUTTON_CANCEL",    "BUTTON_APPLY",
                              "ID_STATICBOX8",    "ID_STATICBOX9",
                              "ID_STATICBOX5",    "ID_STATICBOX6",
                              "ID_STATICBOX2",    "ID_STATICBOX3",
                              "ID_STATICBOX4",    "ID_STATICBOX10",
                              "ID_TEXTCTRL1",     "ID_TEXTCTRL4",
                              "ID_TEXTCTRL12",    "ID_CHOICE9",
                              "ID_CHOICE6",       "ID_TEXTCTRL5",
                              "ID_CHOICE2",       "ID_CHOICE1",
                              "ID_TEXTCTRL3",     "ID_TEXTCTRL2",
                              "ID_CHOICE3",       "ID_CHOICE4",
                              "ID_CHOICE5",       "ID_CHOICE_34",
                              "ID_CHOICE8",       "ID_CHOICE7",
                              "ID_CHECKLISTBOX1", "ID_TEXTCTRL13",
                              "ID_TEXTCTRL14",    "BUTTON_UPDATE_CONTROLLER",
                              "IDB_BITMAP1",      "ID_HYPERLINKCTRL1"},
                             Numbered("ENCODER_POLARITY_", 0, 15)),
                        Numbered("ENCODER_DEBOUNCE_", 0, 15)),
                   {"Serial Number", "Max Buffer Level\n(1 - 5000 millisec)",
                    "Polling Frequency\n(2 - 250Hz)*", "Spindle Type", "Spindle Index",
                    "Analog Spindle Scale\n(10 - 200%)", "Feedback Source", "Feedback Index",
                    "RPM Counts/Rev", "RPM Sampling(ms)", "Type", "Index", "Sensor Debounce (ms)",
                    "DAC Watchdog Time Limit", "[0]", "[15]"});
    // The buttons sit in one row below the notebook, in their order.
    const wxRect book = frame->Notebook()->GetRect();
    const wxRect ok = ButtonOf(frame, "BUTTON_OK")->GetRect();
    const wxRect cancel = ButtonOf(frame, "BUTTON_CANCEL")->GetRect();
    const wxRect apply = ButtonOf(frame, "BUTTON_APPLY")->GetRect();
    EXPECT_GT(ok.y, book.GetBottom());
    EXPECT_EQ(cancel.y, ok.y);
    EXPECT_EQ(apply.y, ok.y);
    EXPECT_LT(ok.GetRight(), cancel.x);
    EXPECT_LT(cancel.GetRight(), apply.x);
}

TEST_F(WindowLayout, TheSystemTabFollowsTheDialogGridOfItsFont) {
    OpenIdle();
    // Positions the toolkit's sizes leave alone come straight from the grid.
    const DialogGrid grid(System());
    EXPECT_EQ(frame->Notebook()->GetPosition(),
              DialogGrid(frame->Notebook()->GetParent()).Point(8, 8));
    EXPECT_EQ(TextOf(System(), "ID_TEXTCTRL12")->GetPosition(), grid.Point(24, 176));
    EXPECT_EQ(wxWindow::FindWindowByName("ID_STATICBOX10", System())->GetRect(),
              wxRect(grid.Point(584, 256), grid.Size(232, 320)));
    // The notebook's page holds the tab's contents, tab strip and all.
    wxRect content;
    for (wxWindow* child : System()->GetChildren()) content.Union(child->GetRect());
    EXPECT_LE(content.GetBottom(), System()->GetClientSize().y);
    EXPECT_LE(content.GetRight(), System()->GetClientSize().x);
}

TEST_F(WindowLayout, AMotorTabShowsEveryControlAndTheGraphWholeAndApart) {
    OpenIdle();
    SelectTab(1);
    ASSERT_TRUE(Axis()->IsShown());
    ExpectReadable(
        frame,
        Join(Join(Join({"ID_STATICBOX2", "ID_STATICBOX6", "ID_STATICBOX4", "ID_STATICBOX3",
                        "ID_STATICBOX5", "ID_STATICBOX1", "ID_TEXTCTRL20", "ID_RADIOBOX1",
                        "ID_RADIOBOX2", "ID_PANEL1", "ID_STATICTEXT28"},
                       Numbered("ID_CHOICE", 1, 7)),
                  Numbered("ID_TEXTCTRL", 1, 19)),
             Join(Numbered("ID_CHECKBOX", 1, 6), Numbered("ID_BUTTON", 1, 7))),
        {"Source",
         "Index",
         "Gain",
         "Output",
         "Max Follow\nError",
         "Motion Threshold Counts",
         "Backlash (mm, inch)",
         "Backlash Speed %",
         "P",
         "I",
         "D",
         "Dead Band",
         "Offset",
         "Vel. Feed Forward",
         "Low Pass Filter 0..30",
         "Max Error I",
         "Type",
         "Slave Misalignment",
         "Position (mm, inch)",
         "Accel (unit/sec2)",
         "Velocity (unit/min)",
         "Ready",
         "Peak Follow Error",
         "Steps/Unit",
         "Feedback Position",
         "Motor/Drive Response"},
        Axis());
    // The graph is on the page, shown, and clear of the controls beside it.
    bool graphShown = false;
    for (wxWindow* child : Axis()->GetChildren())
        if (dynamic_cast<ostrel::testmotion::MotorGraphPanel*>(child) && child->IsShown())
            graphShown = true;
    EXPECT_TRUE(graphShown);
}

TEST_F(WindowLayout, TheDiagnosticsWindowShowsEveryControlWholeAndApart) {
    Adapter(1);
    ControllerInstance& ci = CreateInstance();
    auto* status = new ControllerStatusFrame(ci);
    status->Show();
    Pump();
    ExpectFontOf(status);
    ExpectReadable(status,
                   {"ID_HYPERLINKCTRL1", "ID_STATICBOX1",  "ID_STATICTEXT1", "ID_STATICTEXT3",
                    "ID_STATICTEXT14",   "ID_STATICTEXT2", "ID_STATICTEXT7", "ID_TEXTCTRL34",
                    "ID_TEXTCTRL35",     "ID_TEXTCTRL36",  "ID_TEXTCTRL37",  "ID_TEXTCTRL38",
                    "ID_CHOICE1",        "ID_BUTTON1",     "ID_STATICBOX4",  "ID_SPINCTRL1",
                    "ID_TEXTCTRL45",     "ID_STATICBOX7",  "ID_STATICBOX8",  "LINK_HEALTH"},
                   {"Poll Freq(Hz)", "Buffer Transfer Size", "Ethernet Compression",
                    "GCode Message Cntr", "FIFO MilliSec Vectors", "Buffer Fill Level", "Channel",
                    "Millivolts", "P11", "P14", "[0]", "[7]", "[15]", "0", "15"});
    status->Destroy();
    Pump();
}

TEST_F(WindowLayout, TheRigidTapWindowShowsEveryControlWholeAndApart) {
    Adapter(1);
    ControllerInstance& ci = CreateInstance();
    auto* tap = new RigidTapFrame(ci);
    tap->Show();
    Pump();
    ExpectFontOf(tap);
    ExpectReadable(tap,
                   {"ID_STATICBOX1", "ID_TEXTCTRL1", "ID_TEXTCTRL2", "ID_TEXTCTRL3", "ID_TEXTCTRL4",
                    "ID_TEXTCTRL5", "ID_TEXTCTRL6", "ID_TEXTCTRL7", "ID_CHECKBOX1"},
                   {"Deceleration Time(ms)", "Min Tap RPM", "Min Tap Time(ms)", "Drift Revolutions",
                    "Retract Delay", "Retract Ratio", "Feed Forward"});
    tap->Destroy();
    Pump();
}

}  // namespace
