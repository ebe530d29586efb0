// The configuration window as a person sees it, under a display (the suite runs under Xvfb with
// the real GTK build): a live instance connected to the board simulator, the frame built for
// it, every tab switched, values typed into the controls and the buttons pressed; then the
// record, the profile file and the records the board received are checked. Message boxes are
// answered by the test (their texts and captions recorded).
//
// The wx application runs on the test's thread; the instance's update cycle runs on its timer
// as in the plug-in. Loopback networks 127.95.N.0/24.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/init.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigurationRecord.h"
#include "config/SharedField.h"
#include "link/Packets.h"
#include "runtime/HostMessages.h"
#include "tests/support/FileText.h"
#include "tests/support/LiveInstanceFixture.h"
#include "tests/ui/ConfigWindowFixture.h"
#include "ui/AxisConfigPanel.h"
#include "ui/KvConfigFrame.h"
#include "ui/SystemConfigPanel.h"
#include "ui/widgets/ConfigWidgets.h"
#include "ui/widgets/DialogLayout.h"

namespace {

class ConfigWindow : public windowtest::ConfigWindowFixture {
protected:
    ConfigWindow() : ConfigWindowFixture("127.95", "configwindow") {}

    std::string ProfileText() const { return testsupport::ReadFile(profilePath); }
};

TEST_F(ConfigWindow, LaysOutNineTabsAndMovesTheOneMotorPageOntoTheSelectedTab) {
    OpenConnected(1);
    EXPECT_EQ(frame->GetTitle(), "OSTREL Config");
    // The size and places follow the window's font (the layout test checks them at two fonts).
    const configwidgets::DialogGrid grid(frame->Notebook()->GetParent());
    EXPECT_GE(frame->GetClientSize().x, grid.X(958));
    EXPECT_GE(frame->GetClientSize().y, grid.Y(672));
    EXPECT_FALSE(frame->HasFlag(wxRESIZE_BORDER));
    wxNotebook* notebook = frame->Notebook();
    ASSERT_EQ(notebook->GetPageCount(), 9u);
    EXPECT_EQ(notebook->GetPageText(0), "System");
    EXPECT_EQ(notebook->GetPageText(8), "Motor[7]");
    EXPECT_EQ(notebook->GetPosition(), grid.Point(8, 8));
    EXPECT_EQ(TextOf(System(), "ID_TEXTCTRL12")->GetPosition(),
              configwidgets::DialogGrid(System()).Point(24, 176));
    EXPECT_EQ(wxWindow::FindWindowByName("BUTTON_UPDATE_CONTROLLER", System())->GetLabel(),
              "Update OSTREL");
    EXPECT_EQ(wxWindow::FindWindowByName("ID_BUTTON7", Axis())->GetLabel(), "Update OSTREL");
    EXPECT_GT(wxWindow::FindWindowByName("BUTTON_APPLY", frame)->GetPosition().y,
              notebook->GetRect().GetBottom());
    EXPECT_TRUE(wxWindow::FindWindowByName("ID_BUTTON3", Axis())->IsEnabled());
    EXPECT_EQ(frame->CurrentMotor(), -1);
    EXPECT_FALSE(Axis()->IsShown());

    for (int page = 1; page <= 8; ++page) {
        SCOPED_TRACE(page);
        SelectTab(page);
        EXPECT_EQ(frame->CurrentMotor(), page - 1);
        EXPECT_EQ(Axis()->GetParent(), notebook->GetPage(static_cast<size_t>(page)));
        EXPECT_TRUE(Axis()->IsShown());
        EXPECT_EQ(frame->AxisPage()->Motor(), page - 1);
    }
    SelectTab(0);
    EXPECT_EQ(frame->CurrentMotor(), -1);
    EXPECT_FALSE(Axis()->IsShown());

    // The control input's index offers 16 channels for "Encoder", and keeps 12 only there.
    SelectTab(1);
    auto* source = dynamic_cast<wxChoice*>(wxWindow::FindWindowByName("ID_CHOICE1", Axis()));
    auto* index = dynamic_cast<wxChoice*>(wxWindow::FindWindowByName("ID_CHOICE2", Axis()));
    ASSERT_TRUE(source && index);
    const auto change = [&](int selection) {
        source->SetSelection(selection);
        wxCommandEvent event(wxEVT_CHOICE, source->GetId());
        event.SetEventObject(source);
        event.SetInt(selection);
        source->ProcessWindowEvent(event);
    };
    change(2);
    EXPECT_EQ(index->GetCount(), 16u);
    index->SetSelection(12);
    change(1);
    EXPECT_EQ(index->GetCount(), 8u);
    EXPECT_EQ(index->GetSelection(), 0);
}

TEST_F(ConfigWindow, ApplyStoresWritesTheProfileAndDownloadsToTheBoard) {
    OpenConnected(2);
    SelectTab(3);  // Motor[2]
    Type(Axis(), "ID_TEXTCTRL8", "77");
    Type(Axis(), "ID_TEXTCTRL7", "2500");
    SelectTab(0);  // the motor page's edits go into the working copy
    Type(System(), "ID_TEXTCTRL14", "33");
    Type(System(), "ID_TEXTCTRL13", "300");
    board->ClearRecord();
    Click(frame, "BUTTON_APPLY");

    const ConfigurationRecord& record = *instance->config;
    EXPECT_EQ(record.pidChannels[2].pGain, 77);
    EXPECT_EQ(record.motors[2].maxFollowingError, 2500);
    EXPECT_EQ(record.dacWatchdogTimeLimit, 33);
    EXPECT_EQ(record.sensorDebounce, 255);
    EXPECT_EQ(Shown(System(), "ID_TEXTCTRL13"), "255") << "the window shows what was stored";
    const std::string profile = ProfileText();
    EXPECT_NE(profile.find("PID_P_gain=77"), std::string::npos) << profile;
    EXPECT_NE(profile.find("DACWatchdogTimeLimit=33"), std::string::npos);
    EXPECT_NE(profile.find("[OSTREL AXIS2 CONFIG]"), std::string::npos);

    const auto systems = board->DatagramsWithCode(ostrel::DOWNLOAD_SYSTEM_CONFIG);
    ASSERT_EQ(systems.size(), 1u);
    ostrel::SystemConfigPacket system{};
    std::memcpy(&system, systems[0].bytes.data(), sizeof system);
    EXPECT_EQ(system.dacWatchdogTimeLimit, 33);
    bool sawChannel2 = false;
    for (const auto& d : board->DatagramsWithCode(ostrel::DOWNLOAD_PID_CONFIG)) {
        ostrel::PidConfigPacket pid{};
        std::memcpy(&pid, d.bytes.data(), sizeof pid);
        if (pid.channel != 2) continue;
        sawChannel2 = true;
        EXPECT_EQ(pid.record.pGain, 77);
        EXPECT_EQ(pid.record.maxFollowingError, 2500);
    }
    EXPECT_TRUE(sawChannel2);
    EXPECT_TRUE(instance->connected.load()) << "nothing of the link changed";
    EXPECT_FALSE(instance->configPending.load());
    // The note line holds the configuration check's result only.
    EXPECT_TRUE(frame->NoteText().StartsWith("Check: ")) << frame->NoteText();

    // A text that cannot be stored keeps its value and the window says why.
    Type(System(), "ID_TEXTCTRL14", "70000");
    Click(frame, "BUTTON_APPLY");
    EXPECT_EQ(record.dacWatchdogTimeLimit, 33);
    EXPECT_EQ(Shown(System(), "ID_TEXTCTRL14"), "33");
    EXPECT_NE(frame->NoteText().Find("DAC Watchdog Time Limit"), wxNOT_FOUND);
}

TEST_F(ConfigWindow, ApplyWhileArmedDisarmsBeforeTheDownload) {
    OpenConnected(3);
    kcCntlSetEnabled(0, 1, KC_NOTIFY_NONE);
    DispatchHostMessage(*instance, MSG_ENABLE_CHANGED, 1, 0);
    ASSERT_TRUE(WaitUntil([&] { return instance->lastReport.Load().armed != 0; }, 3000));
    SelectTab(1);
    frame->Update();
    EXPECT_EQ(wxWindow::FindWindowByName("ID_BUTTON2", Axis())->GetLabel(), "DISABLE");
    board->ClearRecord();
    Click(frame, "BUTTON_APPLY");
    EXPECT_EQ(board->CountCode(ostrel::DOWNLOAD_SYSTEM_CONFIG), 1u);
    EXPECT_FALSE(livetest::Host().enabled) << "the download disables the host and disarms";
    ASSERT_TRUE(WaitUntil([&] { return instance->lastReport.Load().armed == 0; }, 3000));
    frame->Update();
    EXPECT_EQ(wxWindow::FindWindowByName("ID_BUTTON2", Axis())->GetLabel(), "ENABLE");
}

TEST_F(ConfigWindow, ApplyWithANewSerialNumberReconnectsInsteadOfDownloading) {
    OpenConnected(4);
    Type(System(), "ID_TEXTCTRL1", "BEEF");
    board->ClearRecord();
    Click(frame, "BUTTON_APPLY");
    EXPECT_FALSE(instance->connected.load());
    EXPECT_STREQ(livetest::Host().lastError, "ERROR: OSTREL disconnected");
    EXPECT_EQ(instance->config->serialNumber, 0xBEEFu);
    EXPECT_NE(ProfileText().find("SerialNumber=beef"), std::string::npos);
    EXPECT_TRUE(instance->configPending.load());
    EXPECT_EQ(board->CountCode(ostrel::DOWNLOAD_SYSTEM_CONFIG), 0u)
        << "no download to the board just left";
}

TEST_F(ConfigWindow, CancelDiscardsTheEditsAndReopeningShowsTheSameFrameReloaded) {
    OpenConnected(5);
    const std::string profileBefore = ProfileText();
    const int32_t pBefore = instance->config->pidChannels[0].pGain;
    SelectTab(1);
    Type(Axis(), "ID_TEXTCTRL8", "999");
    SelectTab(2);  // motor 0's edit is now in the working copy
    Type(Axis(), "ID_TEXTCTRL1", "42");
    SelectTab(0);
    Type(System(), "ID_TEXTCTRL4", "4321");
    EXPECT_TRUE(instance->sequenceHold.Held());
    Click(frame, "BUTTON_CANCEL");

    EXPECT_FALSE(frame->IsShown());
    EXPECT_FALSE(instance->sequenceHold.Held());
    EXPECT_EQ(ProfileText(), profileBefore);
    EXPECT_EQ(instance->config->pidChannels[0].pGain, pBefore);
    EXPECT_EQ(instance->config->maxBufferLevel, 100);
    EXPECT_GT(instance->motionHoldOff.load(), 0);

    // Closed, not destroyed: the next open shows the same frame with the stored values, and
    // what changed in the record meanwhile.
    KvConfigFrame* same = frame;
    ostrel::StoreShared(instance->config->threadingCountPerRev, 4096);
    Open();
    EXPECT_EQ(frame, same);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_TRUE(instance->sequenceHold.Held());
    EXPECT_EQ(Shown(System(), "ID_TEXTCTRL4"), "100");
    EXPECT_EQ(Shown(System(), "ID_TEXTCTRL3"), "4096");
    SelectTab(1);
    EXPECT_EQ(Shown(Axis(), "ID_TEXTCTRL8"), std::to_string(pBefore));

    // The title-bar close hides the frame too.
    frame->Close(false);
    Pump();
    EXPECT_FALSE(frame->IsShown());
    EXPECT_FALSE(instance->sequenceHold.Held());
}

TEST_F(ConfigWindow, AnMpgOnAnAxisEncoderIsSwitchedOffWithOneMessage) {
    OpenConnected(6);
    // Stored as another window would, while the connected instance's tick reads the record.
    ostrel::StoreShared(instance->config->motors[4].pidFeedbackSource, 1);
    ostrel::StoreShared(instance->config->motors[4].pidFeedbackIndex, 3);
    frame->Show(false);
    Open();  // reloads the working copy
    auto* type = dynamic_cast<wxChoice*>(wxWindow::FindWindowByName("ID_CHOICE5", System()));
    auto* index = dynamic_cast<wxChoice*>(wxWindow::FindWindowByName("ID_CHOICE_34", System()));
    ASSERT_TRUE(type && index);
    type->SetSelection(1);
    index->SetSelection(3);
    board->ClearRecord();
    Click(frame, "BUTTON_OK");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, "ERROR: MPGs cannot use the same encoder channel as an axis");
    EXPECT_EQ(messages[0].second, "OSTREL Plugin");
    EXPECT_EQ(instance->config->mpgSourceType[1], 0);
    EXPECT_EQ(instance->config->mpgSourceIndex[1], 3);
    EXPECT_EQ(board->CountCode(ostrel::DOWNLOAD_SYSTEM_CONFIG), 1u) << "Apply goes on";
    EXPECT_FALSE(frame->IsShown()) << "OK closes";
}

TEST_F(ConfigWindow, MotorPageButtonsSaveOrDownloadTheShownMotorOnly) {
    OpenConnected(7);
    SelectTab(6);  // Motor[5]
    Type(Axis(), "ID_TEXTCTRL9", "321");
    Click(Axis(), "ID_BUTTON6");  // Save Config
    EXPECT_EQ(instance->config->pidChannels[5].iGain, 321);
    EXPECT_NE(ProfileText().find("PID_I_gain=321"), std::string::npos);

    Type(Axis(), "ID_TEXTCTRL9", "654");
    board->ClearRecord();
    Click(Axis(), "ID_BUTTON7");  // Update OSTREL
    EXPECT_EQ(instance->config->pidChannels[5].iGain, 654);
    EXPECT_EQ(board->CountCode(ostrel::DOWNLOAD_SYSTEM_CONFIG), 1u);
    EXPECT_TRUE(messages.empty());

    // Offline: the message, and nothing changes.
    instance->Stop();
    Type(Axis(), "ID_TEXTCTRL9", "987");
    Click(Axis(), "ID_BUTTON7");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, "OSTREL not online");
    EXPECT_EQ(messages[0].second, "OSTREL Plugin");
    EXPECT_EQ(instance->config->pidChannels[5].iGain, 654);
}

}  // namespace
