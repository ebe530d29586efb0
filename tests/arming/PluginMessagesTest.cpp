// Host messages through the real plug-in's entry points: every message id answers 0 from both,
// and start and stop are handed to the plug-in's GUI thread in the order they came.
//
// The plug-in is loaded into this process against the substitute host core; its GUI thread runs
// headless. A started instance looks for boards on 127.70.N.1/24 only (nothing answers there).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EventLogReader.h"
#include "tests/support/PluginHarness.h"

namespace {

using Clock = std::chrono::steady_clock;

class PluginMessages : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        kcReset();
        std::string error;
        ASSERT_TRUE(plugin.Open(&error)) << error;
        kcSetPluginMsg(plugin.msg);
        ASSERT_EQ(plugin.load(1), 0);
    }
    void TearDown() override {
        kcSetPluginMsg(nullptr);
        if (plugin.unload) plugin.unload(0);
        unsetenv("OSTREL_ADAPTERS");
    }

    // The sequence number of the first call of `op`, 0 when there is none.
    static uint64_t FirstSeq(const char* op, uint64_t from = 1) {
        const std::vector<testsupport::RecordedCall> calls = testsupport::CoreCalls(op, from);
        return calls.empty() ? 0 : calls.front().seq;
    }

    static bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    PluginHarness plugin;
};

TEST_F(PluginMessages, EveryMessageIdAnswersZeroFromBothEntryPoints) {
    setenv("OSTREL_ADAPTERS", "127.70.20.1/24", 1);
    ASSERT_EQ(plugin.init(0, 0), 0);
    std::vector<int> ids = {-1, 0, 999, 1001, 1024, 5000, 0x7FFFFFFF};
    for (int id = 1002; id <= 1023; ++id) {
        // Start and stop have their own test; the rest covers every id of the table.
        if (id != 1019 && id != 1021) ids.push_back(id);
    }
    for (const int id : ids) {
        EXPECT_EQ(plugin.msg(0, id, 1, 0), 0) << id;
        EXPECT_EQ(plugin.asyncMsg(0, id, 0, 1), 0) << id;
    }
    // Instances that were never initialised answer 0 as well.
    EXPECT_EQ(plugin.msg(3, 1008, 1, 0), 0);
    EXPECT_EQ(plugin.asyncMsg(9, 1008, 1, 0), 0);
}

TEST_F(PluginMessages, StartReturnsAtOnceAndAStopRightAfterItStopsTheInstanceAfterwards) {
    setenv("OSTREL_ADAPTERS", "127.70.21.1/24", 1);
    ASSERT_EQ(plugin.init(0, 0), 0);

    const auto start = Clock::now();
    EXPECT_EQ(plugin.msg(0, 1019, 0, 0), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500))
        << "the start (with its one-second pause) runs on the GUI thread";
    EXPECT_EQ(FirstSeq("koMotionSetCycleTime"), 0u) << "returned before the instance started";
    EXPECT_EQ(plugin.msg(0, 1021, 0, 0), 0);

    // The start completes, then the stop: the profile is saved after the start's settings.
    ASSERT_TRUE(WaitUntil([] { return FirstSeq("koMotionSetCycleTime") != 0; }, 5000));
    const uint64_t started = FirstSeq("koMotionSetCycleTime");
    ASSERT_TRUE(WaitUntil(
        [&] {
            return FirstSeq("koProfileWriteString", started) +
                       FirstSeq("koProfileWriteInt", started) +
                       FirstSeq("koProfileWriteDouble", started) !=
                   0;
        },
        5000))
        << "the stop never ran";

    // The timer is gone: no more ticks read the host's axes.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const uint64_t reads = kcEventCount("koAxisGetInfoStruct");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(kcEventCount("koAxisGetInfoStruct"), reads);
}

}  // namespace
