// The configuration window through the plug-in, as the host opens it: the entry points compiled
// into the test, the GUI thread running with the test run's display, an instance started by
// host message and connected to the board simulator. koPluginConfig opens one frame per
// instance; a second request raises the same frame; the update cycle's refresh reaches the
// frame on the GUI thread while it is shown; the instance's clean-up destroys it.
// Loopback network 127.95.9.0/24.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/notebook.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "config/ConfigurationRecord.h"
#include "host/KorvoCore.h"
#include "host/KorvoCoreControl.h"
#include "plugin/Exports.h"
#include "plugin/GuiThread.h"
#include "plugin/PluginState.h"
#include "plugin/WindowSlots.h"
#include "runtime/ControllerInstance.h"
#include "tests/support/LiveInstanceFixture.h"
#include "ui/AxisConfigPanel.h"
#include "ui/KvConfigFrame.h"

namespace {

class ConfigWindowPlugin : public livetest::LiveInstanceFixture {
protected:
    ConfigWindowPlugin() : LiveInstanceFixture("127.95", "configplugin") {}
    void TearDown() override {
        koPluginUnload(0);
        LiveInstanceFixture::TearDown();
    }

    // A value read on the GUI thread.
    template <typename Read>
    static auto OnGui(Read read) {
        std::atomic<bool> done{false};
        decltype(read()) value{};
        GuiThread::RunOnGui([&] {
            value = read();
            done.store(true);
        });
        WaitUntil([&] { return done.load(); }, 5000);
        return value;
    }
};

TEST_F(ConfigWindowPlugin, TheHostsRequestOpensOneFrameThatTheUpdateCycleRefreshes) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the window tests run under an X server";
    Simulate(9);
    Adapter(9);
    ASSERT_EQ(koPluginLoad(1), 0);
    ASSERT_EQ(koPluginInit(0, 1), 0);
    ControllerInstance* ci = PluginState::InstanceAt(0);
    ASSERT_NE(ci, nullptr);
    ci->config->serialNumber = 0;
    ASSERT_EQ(koPluginMsg(0, MSG_START, 0, 0), 0);
    ASSERT_TRUE(
        WaitUntil([&] { return ci->connected.load() && !ci->configPending.load(); }, 10000));

    ASSERT_EQ(koPluginConfig(0), 0);
    ASSERT_TRUE(WaitUntil([&] { return ci->configWindow.load() != nullptr; }, 5000));
    InstanceWindow* first = ci->configWindow.load();
    auto* frame = OnGui([&] { return dynamic_cast<KvConfigFrame*>(AsWxWindow(first)); });
    ASSERT_NE(frame, nullptr) << "the configuration slot holds the configuration frame";
    EXPECT_TRUE(WaitUntil([&] { return OnGui([&] { return frame->IsShown(); }); }, 3000));
    EXPECT_TRUE(ci->sequenceHold.Held());

    // The refresh draws the motor page's button from the board's report.
    OnGui([&] {
        frame->Notebook()->SetSelection(1);
        return true;
    });
    EXPECT_TRUE(WaitUntil(
        [&] {
            return OnGui([&] {
                wxWindow* button = wxWindow::FindWindowByName("ID_BUTTON2", frame->AxisPage());
                return button != nullptr && button->GetBackgroundColour() == wxColour(0, 255, 0);
            });
        },
        3000));

    // Closed and asked for again: the same frame, shown again.
    OnGui([&] { return frame->Close(false); });
    EXPECT_FALSE(OnGui([&] { return frame->IsShown(); }));
    EXPECT_FALSE(ci->sequenceHold.Held());
    ASSERT_EQ(koPluginConfig(0), 0);
    EXPECT_TRUE(WaitUntil([&] { return OnGui([&] { return frame->IsShown(); }); }, 3000));
    EXPECT_EQ(ci->configWindow.load(), first);

    EXPECT_EQ(koPluginCleanup(0), 0);
    EXPECT_EQ(ci->configWindow.load(), nullptr);
}

}  // namespace
