// The runtime's calls to the GUI side, seen through a recording hook table: what an instance
// asks of its windows when it starts, refreshes, stops and is killed, which host messages go to
// the GUI thread, and that every call is harmless while no GUI side is installed.
//
// The instance is real (substitute host core, no board); its adapter list is restricted to
// 127.50.40.1/24, so the connection attempts of a started instance stay on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/ControllerInstance.h"
#include "runtime/GuiHooks.h"
#include "runtime/HostMessages.h"
#include "runtime/UpdateCycle.h"
#include "tests/support/LiveInstanceFixture.h"

namespace {

// Window tokens: the runtime never looks behind an InstanceWindow, so any distinct values do.
InstanceWindow* Token(uintptr_t n) { return reinterpret_cast<InstanceWindow*>(n * 64); }

// Every hook call as a line, e.g. "close 1" or "message 0 1019 5 6".
class Recorder {
public:
    static void Add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(line);
    }
    static std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(mutex());
        std::vector<std::string> taken;
        taken.swap(lines());
        return taken;
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
};

std::string Window(const char* what, InstanceWindow* w) {
    return std::string(what) + " " + std::to_string(reinterpret_cast<uintptr_t>(w) / 64);
}

const GuiHooks kRecordingHooks = {
    .runOnGui =
        [](std::function<void()> work) {
            Recorder::Add("run");
            work();
            return true;
        },
    .postHostMessage =
        [](int instance, int message, int param1, int param2) {
            Recorder::Add("message " + std::to_string(instance) + " " + std::to_string(message) +
                          " " + std::to_string(param1) + " " + std::to_string(param2));
        },
    .requestRigidTapWindow =
        [](int instance) { Recorder::Add("rigid tap " + std::to_string(instance)); },
    .openHostWindow = [](ControllerInstance&) { Recorder::Add("host window"); },
    .openStartupWindows = [](ControllerInstance&) { Recorder::Add("startup windows"); },
    .refreshWindows = [](ControllerInstance&) { Recorder::Add("refresh"); },
    .closeWindow = [](InstanceWindow* w) { Recorder::Add(Window("close", w)); },
    .destroyWindow = [](InstanceWindow* w) { Recorder::Add(Window("destroy", w)); },
};

class GuiHooksTest : public livetest::LiveInstanceFixture {
protected:
    GuiHooksTest() : LiveInstanceFixture("127.50", "guihooks") {}

    void SetUp() override {
        LiveInstanceFixture::SetUp();
        Adapter(40);
        CreateInstance();
        Gui::Install(&kRecordingHooks);
        Recorder::Take();
    }
    void TearDown() override {
        Gui::Install(nullptr);
        ShuttingDown.store(false);
        // The tokens are no windows: nothing may try to destroy them after the test.
        instance->configWindow.store(nullptr);
        instance->diagnosticsWindow.store(nullptr);
        instance->rigidTapWindow.store(nullptr);
        LiveInstanceFixture::TearDown();
    }

    void OpenAllWindows() {
        instance->configWindow.store(Token(1));
        instance->diagnosticsWindow.store(Token(2));
        instance->rigidTapWindow.store(Token(3));
    }
};

using Lines = std::vector<std::string>;

TEST_F(GuiHooksTest, StopAsksTheConfigurationAndDiagnosticsWindowsToCloseAndKillDestroysThem) {
    OpenAllWindows();
    instance->Stop();
    EXPECT_EQ(Recorder::Take(), (Lines{"close 1", "close 2"}));
    // Still open: a close request may be vetoed.
    EXPECT_EQ(instance->configWindow.load(), Token(1));

    instance->Kill();
    EXPECT_EQ(Recorder::Take(), (Lines{"destroy 1", "destroy 2"}));
    EXPECT_EQ(instance->configWindow.load(), nullptr);
    EXPECT_EQ(instance->diagnosticsWindow.load(), nullptr);
    EXPECT_EQ(instance->rigidTapWindow.load(), Token(3));  // the rigid tap window stays

    instance->Kill();  // a second kill finds nothing left to destroy
    EXPECT_TRUE(Recorder::Take().empty());
}

TEST_F(GuiHooksTest, AStoppedInstanceWithoutWindowsAsksNothingOfTheGuiSide) {
    instance->Stop();
    instance->Kill();
    EXPECT_TRUE(Recorder::Take().empty());
}

TEST_F(GuiHooksTest, TheRefreshReachesTheWindowsUntilTheShutDownBegins) {
    instance->RefreshHost();
    EXPECT_EQ(Recorder::Take(), (Lines{"refresh"}));
    ShuttingDown.store(true);
    instance->RefreshHost();
    EXPECT_TRUE(Recorder::Take().empty());
}

TEST_F(GuiHooksTest, StartAndStopMessagesGoToTheGuiThreadWithTheirParameters) {
    DispatchHostMessage(*instance, 1019, 5, 6);
    DispatchHostMessage(*instance, 1021, -1, 0);
    EXPECT_EQ(Recorder::Take(), (Lines{"message 0 1019 5 6", "message 0 1021 -1 0"}));
    // A killed instance sends nothing on.
    instance->Kill();
    DispatchHostMessage(*instance, 1019, 0, 0);
    EXPECT_TRUE(Recorder::Take().empty());
}

TEST_F(GuiHooksTest, StartOpensTheHostWindowThenTheStartupWindowsAndASecondStartOpensNothing) {
    const size_t before = livetest::Traces::All().size();
    ASSERT_EQ(instance->Start(), 0);
    const std::string traces = livetest::Traces::All().substr(before);
    instance->Stop();
    const Lines calls = Recorder::Take();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "host window");
    EXPECT_EQ(calls[1], "startup windows");
    EXPECT_NE(traces.find("Plugin Started version: 2.00.03"), std::string::npos) << traces;
    // A second start of a started instance opens nothing.
    Recorder::Take();
    ASSERT_EQ(instance->Start(), 0);
    instance->Start();
    instance->Stop();
    const Lines again = Recorder::Take();
    EXPECT_EQ(std::count(again.begin(), again.end(), "host window"), 1);
}

TEST_F(GuiHooksTest, WithoutAGuiSideEveryCallDoesNothing) {
    Gui::Install(nullptr);
    EXPECT_FALSE(Gui::Installed());
    bool ran = false;
    EXPECT_FALSE(Gui::RunOnGui([&] { ran = true; }));
    EXPECT_FALSE(ran);
    Gui::PostHostMessage(0, 1019, 0, 0);
    Gui::RequestRigidTapWindow(0);
    OpenAllWindows();
    DispatchHostMessage(*instance, 1019, 0, 0);
    instance->RefreshHost();
    instance->Stop();
    instance->Kill();
    EXPECT_TRUE(Recorder::Take().empty());
    // The slots are cleared all the same.
    EXPECT_EQ(instance->configWindow.load(), nullptr);
    EXPECT_EQ(instance->diagnosticsWindow.load(), nullptr);
}

}  // namespace
