// The plug-in as the host sees it: its nine entry points, the GUI thread behind them, and what
// an initialised instance registers in the host.
//
// Each test loads the real plug-in into the test process against the substitute host core and
// reads the host's record of every call the plug-in made. The GUI thread runs headless here
// (DISPLAY is cleared), as on a machine without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/EventLogReader.h"
#include "tests/support/PluginHarness.h"

namespace {

using testsupport::CoreCalls;
using testsupport::RecordedCall;

class PluginEntryPoints : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        kcReset();
        std::string error;
        ASSERT_TRUE(plugin.Open(&error)) << error;
        kcSetPluginMsg(plugin.msg);
    }
    void TearDown() override {
        kcSetPluginMsg(nullptr);
        if (plugin.unload) plugin.unload(0);
    }

    // Every event of one operation, oldest first.
    static std::vector<RecordedCall> Events(const char* op) { return CoreCalls(op); }

    PluginHarness plugin;
};

std::string Field(const RecordedCall& e, const std::string& key) { return e.Arg(key); }

TEST_F(PluginEntryPoints, TwoInstancesRegisterDevicesMotorsAxesAndSignalsInOrder) {
    ASSERT_EQ(plugin.load(7), 0);
    ASSERT_EQ(plugin.init(0, 40), 0);
    ASSERT_EQ(plugin.init(1, 41), 0);

    auto plugins = Events("koPluginRegister");
    ASSERT_EQ(plugins.size(), 1u);
    EXPECT_EQ(Field(plugins[0], "maker"), "Oltmark");
    EXPECT_EQ(Field(plugins[0], "title"), "OSTREL (v2.00.03) - Oltmark Inc.");
    EXPECT_EQ(Field(plugins[0], "version"), "2.00.03");
    EXPECT_EQ(Field(plugins[0], "type"), "59");
    EXPECT_EQ(Field(plugins[0], "pluginHandle"), "7");

    auto devices = Events("koDeviceRegister");
    ASSERT_EQ(devices.size(), 2u);
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(devices[n].instance, n);
        EXPECT_EQ(Field(devices[n], "name"), "OSTREL");
        EXPECT_EQ(Field(devices[n], "pluginId"), std::to_string(40 + n));
        EXPECT_EQ(Field(devices[n], "type"), "7291");
        EXPECT_EQ(Field(devices[n], "description").rfind("OSTREL - ", 0), 0u);
    }

    // Motors and axes alternate: motor n, then axis n.
    const std::vector<RecordedCall> all = CoreCalls();
    for (int inst = 0; inst < 2; ++inst) {
        std::vector<std::string> order;
        for (const RecordedCall& call : all) {
            const std::string& op = call.op;
            if (call.instance == inst && (op == "koMotorRegister" || op == "koAxisRegister")) {
                order.push_back(op + Field(call, op == "koMotorRegister" ? "motor" : "axis"));
            }
        }
        std::vector<std::string> expected;
        for (int n = 0; n < 8; ++n) {
            expected.push_back("koMotorRegister" + std::to_string(n));
            expected.push_back("koAxisRegister" + std::to_string(n));
        }
        EXPECT_EQ(order, expected) << "instance " << inst;
    }

    auto ios = Events("koIoRegister");
    ASSERT_EQ(ios.size(), 192u);
    for (int inst = 0; inst < 2; ++inst) {
        int input = 0;
        int output = 0;
        size_t k = static_cast<size_t>(inst) * 96;
        for (int port = 11; port <= 14; ++port) {
            for (int bit = 0; bit < 16; ++bit, ++input, ++k) {
                EXPECT_EQ(Field(ios[k], "ioName"),
                          "[P" + std::to_string(port) + "] Input " + std::to_string(bit));
                EXPECT_EQ(Field(ios[k], "description"), std::to_string(input));
                EXPECT_EQ(Field(ios[k], "type"), "1");
                KoHandle io = std::stoi(Field(ios[k], "io"));
                uint32_t word = 0;
                ASSERT_EQ(kcIoGetUserWord(io, &word), 0);
                EXPECT_EQ(word, 0x77620000u | static_cast<uint32_t>(input));
            }
            for (int bit = 0; bit < 8; ++bit, ++output, ++k) {
                EXPECT_EQ(Field(ios[k], "ioName"),
                          "[P" + std::to_string(port) + "] Output " + std::to_string(bit));
                EXPECT_EQ(Field(ios[k], "description"), std::to_string(output));
                EXPECT_EQ(Field(ios[k], "type"), "2");
                KoHandle io = std::stoi(Field(ios[k], "io"));
                uint32_t word = 0;
                ASSERT_EQ(kcIoGetUserWord(io, &word), 0);
                EXPECT_EQ(word, 0x77628000u | static_cast<uint32_t>(output));
            }
        }
    }
}

TEST_F(PluginEntryPoints, LoadingTwiceStartsOneGuiThreadAndRegistersTwice) {
    const int before = PluginHarness::ThreadCount();
    ASSERT_EQ(plugin.load(1), 0);
    const int afterFirst = PluginHarness::ThreadCount();
    ASSERT_EQ(plugin.load(1), 0);
    EXPECT_GT(afterFirst, before);
    EXPECT_EQ(PluginHarness::ThreadCount(), afterFirst);
    EXPECT_EQ(kcPluginCount(), 2);
}

TEST_F(PluginEntryPoints, EntryPointsForEmptyOrForeignSlotsAnswerZeroAndDoNothing) {
    ASSERT_EQ(plugin.load(1), 0);
    const uint64_t calls = kcEventCount(nullptr);
    for (int message = 1000; message <= 1030; ++message) {
        EXPECT_EQ(plugin.msg(2, message, 1, 1), 0);
        EXPECT_EQ(plugin.asyncMsg(2, message, 1, 1), 0);
    }
    EXPECT_EQ(plugin.probe(12345), 0);
    EXPECT_EQ(plugin.probe(-1), 0);
    // Instance numbers the host never uses are answered, not indexed.
    EXPECT_EQ(plugin.init(6, 1), 0);
    EXPECT_EQ(plugin.init(-1, 1), 0);
    EXPECT_EQ(plugin.msg(99, 1019, 0, 0), 0);
    EXPECT_EQ(plugin.cleanup(77), 0);
    EXPECT_EQ(plugin.config(42), 0);
    EXPECT_EQ(plugin.diag(-3), 0);
    EXPECT_EQ(kcEventCount(nullptr), calls) << "nothing reached the host";
}

TEST_F(PluginEntryPoints, AsyncMessagesReturnZeroForEveryIdOnALiveInstance) {
    ASSERT_EQ(plugin.load(1), 0);
    ASSERT_EQ(plugin.init(0, 1), 0);
    for (int message : {1002, 1004, 1005, 1011, 1013, 1015, 1016, 1017, 1099, -5}) {
        EXPECT_EQ(plugin.asyncMsg(0, message, 3, 4), 0) << message;
        EXPECT_EQ(plugin.msg(0, message, 3, 4), 0) << message;
    }
}

TEST_F(PluginEntryPoints, StartAndStopRunOnTheGuiThreadAndStopKillsTheCycle) {
    ASSERT_EQ(plugin.load(1), 0);
    ASSERT_EQ(plugin.init(0, 1), 0);
    // Start returns at once; the GUI thread starts the instance about a second later.
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(plugin.msg(0, MSG_START, 0, 0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    // A stop right behind the start is queued behind it and runs afterwards.
    EXPECT_EQ(plugin.msg(0, MSG_STOP, 0, 0), 0);
    for (int i = 0; i < 500 && kcEventCount("koMotionSetThreadingRate") == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(kcEventCount("koMotionSetCycleTime"), 1u);
    auto cycle = Events("koMotionSetCycleTime");
    EXPECT_EQ(Field(cycle[0], "seconds"), "0.001");
    EXPECT_EQ(kcEventCount("koJogSetAccel"), 8u);
    EXPECT_EQ(kcEventCount("koMpgSetCountsPerDetent"), 3u);
    // Once stopped, no tick reads the host any more.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const uint64_t reads = kcEventCount("koAxisGetInfoStruct");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(kcEventCount("koAxisGetInfoStruct"), reads);
}

TEST_F(PluginEntryPoints, CleanupKillsAndUnloadEndsEverythingPromptly) {
    ASSERT_EQ(plugin.load(1), 0);
    ASSERT_EQ(plugin.init(0, 1), 0);
    ASSERT_EQ(plugin.init(3, 2), 0);
    ASSERT_EQ(plugin.msg(3, MSG_START, 0, 0), 0);
    for (int i = 0; i < 500 && kcEventCount("koMotionSetThreadingRate") == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(plugin.cleanup(0), 0);
    EXPECT_EQ(plugin.cleanup(3), 0);
    // A killed instance still answers messages without touching what it released.
    EXPECT_EQ(plugin.msg(3, MSG_CONFIG_CHANGED, 0, 0), 0);
    EXPECT_EQ(plugin.msg(3, MSG_START, 0, 0), 0);

    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(plugin.unload(0), 0);
    // Up to 500 ms for the GUI thread and 1 s for the console release; generous for a loaded
    // machine, but a hang would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // A second unload without a GUI thread changes nothing.
    EXPECT_EQ(plugin.unload(0), 0);
}

TEST_F(PluginEntryPoints, LoadUnloadLoadInOneProcess) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(plugin.load(1), 0) << round;
        ASSERT_EQ(plugin.init(0, 1), 0) << round;
        EXPECT_EQ(plugin.cleanup(0), 0);
        EXPECT_EQ(plugin.unload(0), 0);
    }
    EXPECT_EQ(kcEventCount("koDeviceRegister"), 3u);
}

}  // namespace

namespace {

TEST(PluginWithDisplay, LoadsInitsAndUnloadsUnderAnXServer) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    kcReset();
    PluginHarness plugin;
    std::string error;
    ASSERT_TRUE(plugin.Open(&error)) << error;
    ASSERT_EQ(plugin.load(1), 0);
    ASSERT_EQ(plugin.init(0, 1), 0);
    EXPECT_EQ(plugin.config(0), 0);
    EXPECT_EQ(plugin.diag(0), 0);
    EXPECT_EQ(plugin.cleanup(0), 0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(plugin.unload(0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(kcDeviceCount(), 1);
}

}  // namespace
