// A live instance on the simulated board with its configuration window, under a display
// (xvfb-run): the wx application for the suite, a profile file per test, the window opened on the
// connected instance, and the few hands a test needs (pump events, select a tab, click a button,
// type into a text). Message boxes are answered by the fixture and recorded in `messages`.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/init.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigurationRecord.h"
#include "tests/support/LiveInstanceFixture.h"
#include "ui/AxisConfigPanel.h"
#include "ui/KvConfigFrame.h"
#include "ui/SystemConfigPanel.h"
#include "ui/widgets/ConfigWidgets.h"

namespace windowtest {

class ConfigWindowFixture : public livetest::LiveInstanceFixture {
protected:
    // network: the first two numbers of the test's subnets ("127.95"); name: file name stem.
    ConfigWindowFixture(const char* network, const char* name)
        : LiveInstanceFixture(network, name), stem(name) {}

    static void SetUpTestSuite() {
        static int argc = 1;
        static char program[] = "test_ui_window";
        static char* argv[] = {program, nullptr};
        wxApp::SetInstance(new wxApp);
        started = wxEntryStart(argc, argv);
        if (started) wxTheApp->CallOnInit();
        configwidgets::MessageHook() = RecordMessage;
    }
    static void TearDownTestSuite() {
        configwidgets::MessageHook() = nullptr;
        if (!started) return;
        wxTheApp->OnExit();
        wxEntryCleanup();
    }

    void SetUp() override {
        LiveInstanceFixture::SetUp();
        ASSERT_TRUE(started) << "no display: the window tests run under an X server (xvfb-run)";
        messages.clear();
        profilePath = ::testing::TempDir() + stem + "-" + std::to_string(getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini";
        std::remove(profilePath.c_str());
        ASSERT_EQ(kcProfileSetPath(0, profilePath.c_str()), KO_OK);
    }
    void TearDown() override {
        if (frame != nullptr) {
            frame->Destroy();
            wxTheApp->ProcessPendingEvents();
        }
        if (instance) instance->Stop();
        LiveInstanceFixture::TearDown();
    }

    // An instance connected to the simulated board of network N, and its window shown.
    void OpenConnected(int network) {
        board = &Simulate(network).Board(0);
        Adapter(network);
        ControllerInstance& ci = CreateInstance();
        ci.config->serialNumber = 0;
        ci.config->pollFrequency = 100;
        ASSERT_EQ(ci.Start(), 0);
        ASSERT_TRUE(
            WaitUntil([&] { return ci.connected.load() && !ci.configPending.load(); }, 8000));
        Open();
    }
    void Open() {
        if (frame == nullptr) frame = new KvConfigFrame(*instance, nullptr);
        frame->Show(true);
        Pump();
    }
    static void Pump() {
        for (int i = 0; i < 5; ++i) {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->Yield(true);
        }
    }
    void SelectTab(int page) {
        frame->Notebook()->SetSelection(static_cast<size_t>(page));
        Pump();
    }
    static wxButton* ButtonOf(wxWindow* parent, const char* name) {
        return dynamic_cast<wxButton*>(wxWindow::FindWindowByName(name, parent));
    }
    static void Click(wxWindow* parent, const char* name) {
        wxButton* button = ButtonOf(parent, name);
        ASSERT_NE(button, nullptr) << name;
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->ProcessWindowEvent(event);
        Pump();
    }
    static wxTextCtrl* TextOf(wxWindow* parent, const char* name) {
        return dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName(name, parent));
    }
    static void Type(wxWindow* parent, const char* name, const char* text) {
        wxTextCtrl* control = TextOf(parent, name);
        ASSERT_NE(control, nullptr) << name;
        control->SetValue(text);
    }
    static std::string Shown(wxWindow* parent, const char* name) {
        wxTextCtrl* control = TextOf(parent, name);
        return control ? std::string(control->GetValue().utf8_str()) : "<none>";
    }
    wxWindow* System() const { return frame->SystemPage(); }
    wxWindow* Axis() const { return frame->AxisPage(); }

    static void RecordMessage(const std::string& text, const std::string& caption) {
        messages.emplace_back(text, caption);
    }

    static inline bool started = false;
    // The message boxes shown since the test began: (text, caption).
    static inline std::vector<std::pair<std::string, std::string>> messages;
    std::string stem;
    std::string profilePath;
    sim::SimBoard* board = nullptr;
    KvConfigFrame* frame = nullptr;
};

}  // namespace windowtest
