// The plug-in's life as the host drives it, with the plug-in's own state in view: clean-up
// while start and stop messages keep arriving, a start racing a clean-up, a second init of a
// filled slot, and unload followed by a new load in the same process.
//
// The entry points are compiled into this test with the plug-in's code, so the test can read
// the instance table and the plug-in's flags; the host core is the substitute, loaded from the
// bin folder as the plug-in loads it. The GUI thread runs headless (DISPLAY is cleared).
// Started instances look for boards on 127.81.N.1/24 only, where nothing answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "host/KorvoCore.h"
#include "host/KorvoCoreControl.h"
#include "plugin/Exports.h"
#include "plugin/PluginState.h"
#include "runtime/ControllerInstance.h"
#include "tests/support/LiveInstanceFixture.h"

namespace {

using namespace std::chrono_literals;

class PluginLifecycle : public livetest::LiveInstanceFixture {
protected:
    PluginLifecycle() : LiveInstanceFixture("127.81", "lifecycle") {}
    void SetUp() override {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        LiveInstanceFixture::SetUp();
    }
    void TearDown() override {
        koPluginUnload(0);
        LiveInstanceFixture::TearDown();
    }

    // Runs work on a thread of its own and waits at most `limit` for it. A plug-in that hangs
    // cannot be recovered in this process: the test then fails and the process ends at once.
    template <typename Work>
    static void MustReturnWithin(std::chrono::milliseconds limit, const char* what, Work work) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        std::thread([done, work] {
            work();
            done->set_value();
        }).detach();
        if (finished.wait_for(limit) == std::future_status::ready) return;
        ADD_FAILURE() << what << " did not return within " << limit.count() << " ms";
        std::fprintf(stderr, "%s hangs: the process ends here\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }

    // Host reads made by ticks; a silent instance adds none.
    static uint64_t TickReads() { return kcEventCount("koAxisGetInfoStruct"); }
    static bool SilentFor(std::chrono::milliseconds span) {
        const uint64_t before = TickReads();
        std::this_thread::sleep_for(span);
        return TickReads() == before;
    }
};

// A host thread keeps sending start or stop while another cleans the instance up: the clean-up
// holds the GUI thread's events back and waits for the messages already counted in, and those
// messages are posting to the GUI thread right then.
// One test per message, so that the two run side by side.
class CleanupUnderMessages : public PluginLifecycle, public ::testing::WithParamInterface<int> {};

TEST_P(CleanupUnderMessages, CleanupReturnsWhileTheMessagesKeepArriving) {
    const int message = GetParam();
    Adapter(message == MSG_STOP ? 1 : 4);
    ASSERT_EQ(koPluginLoad(1), 0);
    ASSERT_EQ(koPluginInit(0, 1), 0);
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        while (sending.load()) {
            koPluginMsg(0, message, 0, 0);
            std::this_thread::sleep_for(2ms);
        }
    });
    std::this_thread::sleep_for(50ms);
    // A Start already running takes its second; then the stop, hold and kill.
    MustReturnWithin(5000ms, "koPluginCleanup", [] { koPluginCleanup(0); });
    ControllerInstance* ci = PluginState::InstanceAt(0);
    EXPECT_NE(ci, nullptr);
    if (ci != nullptr) {
        EXPECT_TRUE(ci->IsKilled());
        // Messages that keep arriving reach a killed instance and start nothing.
        std::this_thread::sleep_for(1500ms);
        EXPECT_TRUE(SilentFor(700ms));
    }
    sending.store(false);
    sender.join();
    if (ci != nullptr) {
        EXPECT_EQ(ci->timerId.load(), 0u);
    }
    MustReturnWithin(5000ms, "koPluginUnload", [] { koPluginUnload(0); });
}

INSTANTIATE_TEST_SUITE_P(PluginLifecycle, CleanupUnderMessages,
                         ::testing::Values(MSG_STOP, MSG_START),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == MSG_STOP ? "Stop" : "Start");
                         });

// Start runs on the GUI thread with a one-second wait before it makes the timer. Here a start
// arrives while the clean-up's Stop runs (a started instance's Stop takes over 100 ms): it
// waits for that Stop, finds the instance stopped, and is in its one-second wait when the
// clean-up kills the instance. The killed instance must stay silent all the same.
TEST_F(PluginLifecycle, AStartRacingACleanupLeavesTheKilledInstanceSilent) {
    Adapter(2);
    ASSERT_EQ(koPluginLoad(1), 0);
    ASSERT_EQ(koPluginInit(0, 1), 0);
    ASSERT_EQ(koPluginMsg(0, MSG_START, 0, 0), 0);
    ASSERT_TRUE(WaitUntil([] { return kcEventCount("koMotionSetThreadingRate") == 1; }, 5000));
    std::thread cleanup([] { koPluginCleanup(0); });
    std::this_thread::sleep_for(30ms);
    ASSERT_EQ(koPluginMsg(0, MSG_START, 0, 0), 0);
    cleanup.join();
    ControllerInstance* ci = PluginState::InstanceAt(0);
    ASSERT_NE(ci, nullptr);
    EXPECT_TRUE(ci->IsKilled());
    // Past the end of the start's wait, then no tick may reach the host.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(ci->timerId.load(), 0u);
    EXPECT_TRUE(SilentFor(1000ms)) << "the killed instance is still ticking";
}

TEST_F(PluginLifecycle, ASecondInitOfAFilledSlotKeepsItsInstance) {
    ASSERT_EQ(koPluginLoad(1), 0);
    ASSERT_EQ(koPluginInit(0, 1), 0);
    ControllerInstance* first = PluginState::InstanceAt(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(koPluginInit(0, 2), 0);
    // The GUI thread handles inits in order: once slot 1 is filled, any second build of slot 0
    // would have happened.
    ASSERT_EQ(koPluginInit(1, 3), 0);
    EXPECT_EQ(PluginState::InstanceAt(0), first);
    EXPECT_EQ(kcEventCount("koDeviceRegister"), 2u);
}

TEST_F(PluginLifecycle, AReloadStartsAFreshLifeOfThePlugin) {
    ASSERT_EQ(koPluginLoad(1), 0);
    ASSERT_EQ(koPluginInit(0, 1), 0);
    ASSERT_EQ(koPluginCleanup(0), 0);
    EXPECT_TRUE(PluginState::ShuttingDown.load());
    ASSERT_EQ(koPluginUnload(0), 0);
    EXPECT_EQ(PluginState::InstanceAt(0), nullptr);
    EXPECT_FALSE(PluginState::InstanceKilled[0].load());
    // The application object of the ended GUI thread is gone with it.
    EXPECT_FALSE(PluginState::AppInitialised.load());

    ASSERT_EQ(koPluginLoad(1), 0);
    EXPECT_TRUE(PluginState::AppInitialised.load()) << "the new application was not initialised";
    EXPECT_FALSE(PluginState::ShuttingDown.load()) << "the host refresh would never run again";
    ASSERT_EQ(koPluginInit(0, 1), 0);
    EXPECT_NE(PluginState::InstanceAt(0), nullptr);
    EXPECT_FALSE(PluginState::InstanceAt(0)->IsKilled());
}

// An unload while the GUI thread is inside an instance's Start (its one-second wait) cannot
// end that thread in time: the instance it is using must not be deleted under it.
TEST_F(PluginLifecycle, AnUnloadThatCannotEndTheGuiThreadKeepsTheInstancesItUses) {
    Adapter(3);
    ASSERT_EQ(koPluginLoad(1), 0);
    ASSERT_EQ(koPluginInit(0, 1), 0);
    ControllerInstance* ci = PluginState::InstanceAt(0);
    ASSERT_EQ(koPluginMsg(0, MSG_START, 0, 0), 0);
    std::this_thread::sleep_for(100ms);  // the GUI thread is in Start now
    ASSERT_EQ(koPluginUnload(0), 0);
    EXPECT_EQ(PluginState::InstanceAt(0), ci);
    // The instance still answers its host.
    const uint64_t disables = kcEventCount("koCntlEnable");
    EXPECT_EQ(koPluginMsg(0, MSG_DISABLE, 0, 0), 0);
    EXPECT_EQ(kcEventCount("koCntlEnable"), disables + 1);

    // The next load waits for the old GUI thread; the next unload releases everything.
    ASSERT_EQ(koPluginLoad(1), 0);
    ASSERT_EQ(koPluginInit(0, 1), 0);
    EXPECT_EQ(PluginState::InstanceAt(0), ci);
    ASSERT_EQ(koPluginUnload(0), 0);
    EXPECT_EQ(PluginState::InstanceAt(0), nullptr);
    EXPECT_TRUE(SilentFor(700ms));
}

// Messages from host threads while the plug-in unloads: each either finds the slot empty or
// uses the instance before it is deleted.
TEST_F(PluginLifecycle, MessagesDuringUnloadNeverReachADeletedInstance) {
    ASSERT_EQ(koPluginLoad(1), 0);
    ASSERT_EQ(koPluginInit(0, 1), 0);
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        while (sending.load()) koPluginMsg(0, MSG_DISABLE, 0, 0);
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(koPluginUnload(0), 0);
    sending.store(false);
    sender.join();
    EXPECT_EQ(PluginState::InstanceAt(0), nullptr);
}

}  // namespace
