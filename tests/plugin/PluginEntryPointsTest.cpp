// The plug-in as the host sees it: its nine entry points, the GUI thread behind them, and what
// an initialised instance registers in the host.
//
// Each test loads the real plug-in into the test process against the substitute host core and
// reads the host's record of every call the plug-in made. The GUI thread runs headless here
// (DISPLAY is cleared), as on a machine without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iterator>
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
        // Both display variables are cleared before the plug-in is opened and loaded, so its GUI
        // thread starts headless even when the test run has an X server.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // Clearing the host's record first makes every later count, such as kcEventCount, cover
        // only this test's calls.
        kcReset();
        std::string error;
        ASSERT_TRUE(plugin.Open(&error)) << error;
        // The plug-in's own message entry point is handed to the substitute core, and TearDown
        // detaches it again before unloading.
        kcSetPluginMsg(plugin.msg);
    }
    void TearDown() override {
        kcSetPluginMsg(nullptr);
        // gtest runs TearDown even when the ASSERT in SetUp fails, so unload is called only if
        // Open resolved it.
        if (plugin.unload) plugin.unload(0);
    }

    // Every event of one operation, oldest first.
    static std::vector<RecordedCall> Events(const char* op) { return CoreCalls(op); }

    PluginHarness plugin;
};

// Every recorded argument comes back as a string, so numbers are compared through std::to_string.
std::string Field(const RecordedCall& e, const std::string& key) { return e.Arg(key); }

// The 96 I/O signals of one instance, in registration order: for each port 11 to 14 its sixteen
// inputs, then its eight outputs. Inputs are numbered 0..63 and outputs 0..31 across the ports;
// the number is the description, and the user word is 0x77620000 | n (input) or 0x77628000 | n
// (output).
struct Signal {
    const char* name;
    const char* description;
    int type;  // 1 input, 2 output
    // Read back through kcIoGetUserWord; for example [P12] Input 3 is input 19, which is 0x13, so
    // its word is 0x77620013, and [P13] Output 2 is output 18, which gives 0x77628012.
    uint32_t userWord;
};
// Four ports of sixteen inputs and eight outputs make 4 × 24 = 96 rows, a count the test asserts
// before indexing.
const Signal kSignals[] = {
    {"[P11] Input 0", "0", 1, 0x77620000u},   {"[P11] Input 1", "1", 1, 0x77620001u},
    {"[P11] Input 2", "2", 1, 0x77620002u},   {"[P11] Input 3", "3", 1, 0x77620003u},
    {"[P11] Input 4", "4", 1, 0x77620004u},   {"[P11] Input 5", "5", 1, 0x77620005u},
    {"[P11] Input 6", "6", 1, 0x77620006u},   {"[P11] Input 7", "7", 1, 0x77620007u},
    {"[P11] Input 8", "8", 1, 0x77620008u},   {"[P11] Input 9", "9", 1, 0x77620009u},
    {"[P11] Input 10", "10", 1, 0x7762000Au}, {"[P11] Input 11", "11", 1, 0x7762000Bu},
    {"[P11] Input 12", "12", 1, 0x7762000Cu}, {"[P11] Input 13", "13", 1, 0x7762000Du},
    {"[P11] Input 14", "14", 1, 0x7762000Eu}, {"[P11] Input 15", "15", 1, 0x7762000Fu},
    {"[P11] Output 0", "0", 2, 0x77628000u},  {"[P11] Output 1", "1", 2, 0x77628001u},
    {"[P11] Output 2", "2", 2, 0x77628002u},  {"[P11] Output 3", "3", 2, 0x77628003u},
    {"[P11] Output 4", "4", 2, 0x77628004u},  {"[P11] Output 5", "5", 2, 0x77628005u},
    {"[P11] Output 6", "6", 2, 0x77628006u},  {"[P11] Output 7", "7", 2, 0x77628007u},
    {"[P12] Input 0", "16", 1, 0x77620010u},  {"[P12] Input 1", "17", 1, 0x77620011u},
    {"[P12] Input 2", "18", 1, 0x77620012u},  {"[P12] Input 3", "19", 1, 0x77620013u},
    {"[P12] Input 4", "20", 1, 0x77620014u},  {"[P12] Input 5", "21", 1, 0x77620015u},
    {"[P12] Input 6", "22", 1, 0x77620016u},  {"[P12] Input 7", "23", 1, 0x77620017u},
    {"[P12] Input 8", "24", 1, 0x77620018u},  {"[P12] Input 9", "25", 1, 0x77620019u},
    {"[P12] Input 10", "26", 1, 0x7762001Au}, {"[P12] Input 11", "27", 1, 0x7762001Bu},
    {"[P12] Input 12", "28", 1, 0x7762001Cu}, {"[P12] Input 13", "29", 1, 0x7762001Du},
    {"[P12] Input 14", "30", 1, 0x7762001Eu}, {"[P12] Input 15", "31", 1, 0x7762001Fu},
    {"[P12] Output 0", "8", 2, 0x77628008u},  {"[P12] Output 1", "9", 2, 0x77628009u},
    {"[P12] Output 2", "10", 2, 0x7762800Au}, {"[P12] Output 3", "11", 2, 0x7762800Bu},
    {"[P12] Output 4", "12", 2, 0x7762800Cu}, {"[P12] Output 5", "13", 2, 0x7762800Du},
    {"[P12] Output 6", "14", 2, 0x7762800Eu}, {"[P12] Output 7", "15", 2, 0x7762800Fu},
    {"[P13] Input 0", "32", 1, 0x77620020u},  {"[P13] Input 1", "33", 1, 0x77620021u},
    {"[P13] Input 2", "34", 1, 0x77620022u},  {"[P13] Input 3", "35", 1, 0x77620023u},
    {"[P13] Input 4", "36", 1, 0x77620024u},  {"[P13] Input 5", "37", 1, 0x77620025u},
    {"[P13] Input 6", "38", 1, 0x77620026u},  {"[P13] Input 7", "39", 1, 0x77620027u},
    {"[P13] Input 8", "40", 1, 0x77620028u},  {"[P13] Input 9", "41", 1, 0x77620029u},
    {"[P13] Input 10", "42", 1, 0x7762002Au}, {"[P13] Input 11", "43", 1, 0x7762002Bu},
    {"[P13] Input 12", "44", 1, 0x7762002Cu}, {"[P13] Input 13", "45", 1, 0x7762002Du},
    {"[P13] Input 14", "46", 1, 0x7762002Eu}, {"[P13] Input 15", "47", 1, 0x7762002Fu},
    {"[P13] Output 0", "16", 2, 0x77628010u}, {"[P13] Output 1", "17", 2, 0x77628011u},
    {"[P13] Output 2", "18", 2, 0x77628012u}, {"[P13] Output 3", "19", 2, 0x77628013u},
    {"[P13] Output 4", "20", 2, 0x77628014u}, {"[P13] Output 5", "21", 2, 0x77628015u},
    {"[P13] Output 6", "22", 2, 0x77628016u}, {"[P13] Output 7", "23", 2, 0x77628017u},
    {"[P14] Input 0", "48", 1, 0x77620030u},  {"[P14] Input 1", "49", 1, 0x77620031u},
    {"[P14] Input 2", "50", 1, 0x77620032u},  {"[P14] Input 3", "51", 1, 0x77620033u},
    {"[P14] Input 4", "52", 1, 0x77620034u},  {"[P14] Input 5", "53", 1, 0x77620035u},
    {"[P14] Input 6", "54", 1, 0x77620036u},  {"[P14] Input 7", "55", 1, 0x77620037u},
    {"[P14] Input 8", "56", 1, 0x77620038u},  {"[P14] Input 9", "57", 1, 0x77620039u},
    {"[P14] Input 10", "58", 1, 0x7762003Au}, {"[P14] Input 11", "59", 1, 0x7762003Bu},
    {"[P14] Input 12", "60", 1, 0x7762003Cu}, {"[P14] Input 13", "61", 1, 0x7762003Du},
    {"[P14] Input 14", "62", 1, 0x7762003Eu}, {"[P14] Input 15", "63", 1, 0x7762003Fu},
    {"[P14] Output 0", "24", 2, 0x77628018u}, {"[P14] Output 1", "25", 2, 0x77628019u},
    {"[P14] Output 2", "26", 2, 0x7762801Au}, {"[P14] Output 3", "27", 2, 0x7762801Bu},
    {"[P14] Output 4", "28", 2, 0x7762801Cu}, {"[P14] Output 5", "29", 2, 0x7762801Du},
    {"[P14] Output 6", "30", 2, 0x7762801Eu}, {"[P14] Output 7", "31", 2, 0x7762801Fu},
};

// The handle passed to load shows up as pluginHandle "7", and the second argument of each init
// shows up as that device's pluginId, 40 and 41.
TEST_F(PluginEntryPoints, TwoInstancesRegisterDevicesMotorsAxesAndSignalsInOrder) {
    ASSERT_EQ(plugin.load(7), 0);
    ASSERT_EQ(plugin.init(0, 40), 0);
    ASSERT_EQ(plugin.init(1, 41), 0);

    auto plugins = Events("koPluginRegister");
    // Two inits still give a single plug-in registration; only devices, motors, axes and signals
    // are registered per instance.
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
        // rfind with a start position of 0 can match only at the front, so comparing its result
        // with 0 is a starts-with test.
        EXPECT_EQ(Field(devices[n], "description").rfind("OSTREL - ", 0), 0u);
    }

    // Motors and axes alternate: motor n, then axis n.
    const std::vector<RecordedCall> all = CoreCalls();
    // Every other operation and instance is skipped, so only the relative order of motor and axis
    // registrations is compared: motor 0, axis 0, motor 1, and so on up to 7.
    for (int inst = 0; inst < 2; ++inst) {
        std::vector<std::string> order;
        for (const RecordedCall& call : all) {
            const std::string& op = call.op;
            if (call.instance == inst && (op == "koMotorRegister" || op == "koAxisRegister")) {
                // Appending the motor or axis number to the operation name checks the numbering
                // and the alternation in one comparison.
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
    ASSERT_EQ(std::size(kSignals), 96u);
    // The 192 I/O events are indexed as inst * 96 + n below, which requires all of instance 0's
    // signals to come before any of instance 1's.
    ASSERT_EQ(ios.size(), 2 * std::size(kSignals));
    for (int inst = 0; inst < 2; ++inst) {
        for (size_t n = 0; n < std::size(kSignals); ++n) {
            const Signal& want = kSignals[n];
            const RecordedCall& call = ios[static_cast<size_t>(inst) * std::size(kSignals) + n];
            SCOPED_TRACE(std::string(want.name) + ", instance " + std::to_string(inst));
            EXPECT_EQ(Field(call, "ioName"), want.name);
            EXPECT_EQ(Field(call, "description"), want.description);
            EXPECT_EQ(Field(call, "type"), std::to_string(want.type));
            // The recorded io field is a decimal handle; converting it back lets the test ask the
            // host for the user word the plug-in set on it.
            const KoHandle io = std::stoi(Field(call, "io"));
            uint32_t word = 0;
            ASSERT_EQ(kcIoGetUserWord(io, &word), 0);
            EXPECT_EQ(word, want.userWord);
        }
    }
}

// The first load must add a thread and the second must add none, while kcPluginCount reaching 2
// shows that each load still registers the plug-in.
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
    // Passing nullptr counts events of every operation; the total must be unchanged at the end, so
    // none of these calls may reach the host.
    const uint64_t calls = kcEventCount(nullptr);
    // Instance 2 was never initialised, so every message id from 1000 to 1030 lands on an empty
    // slot.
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
    // The list includes 1099 and -5, which no handler knows, so an unknown id on a live instance
    // must also answer 0.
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
    // The 500 ms bound is well under the second the GUI thread waits before starting, so a start
    // run inline would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    // A stop right behind the start is queued behind it and runs afterwards.
    EXPECT_EQ(plugin.msg(0, MSG_STOP, 0, 0), 0);
    // Polls for up to 500 × 10 ms = 5 s until koMotionSetThreadingRate appears, taken as the sign
    // that the queued start has run.
    for (int i = 0; i < 500 && kcEventCount("koMotionSetThreadingRate") == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One start sets the cycle time once, to 0.001 s, along with eight jog accelerations and three
    // MPG detent settings.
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
    // Instance 3 is started but instance 0 is only initialised, so cleanup is exercised on both a
    // running and an idle instance.
    ASSERT_EQ(plugin.init(3, 2), 0);
    ASSERT_EQ(plugin.msg(3, MSG_START, 0, 0), 0);
    for (int i = 0; i < 500 && kcEventCount("koMotionSetThreadingRate") == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Polling for the threading rate above ensures instance 3 was actually started before it is
    // cleaned up.
    EXPECT_EQ(plugin.cleanup(0), 0);
    EXPECT_EQ(plugin.cleanup(3), 0);
    // A killed instance still answers messages without touching what it released.
    EXPECT_EQ(plugin.msg(3, MSG_CONFIG_CHANGED, 0, 0), 0);
    EXPECT_EQ(plugin.msg(3, MSG_START, 0, 0), 0);

    auto t0 = std::chrono::steady_clock::now();
    // The clock starts right before unload so the bound measures only the unload.
    EXPECT_EQ(plugin.unload(0), 0);
    // Up to 500 ms for the GUI thread and 1 s for the console release; generous for a loaded
    // machine, but a hang would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // A second unload without a GUI thread changes nothing.
    EXPECT_EQ(plugin.unload(0), 0);
}

TEST_F(PluginEntryPoints, LoadUnloadLoadInOneProcess) {
    // Each round runs the full load, init, cleanup and unload sequence, so a later load must work
    // after an earlier unload in the same process.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(plugin.load(1), 0) << round;
        ASSERT_EQ(plugin.init(0, 1), 0) << round;
        EXPECT_EQ(plugin.cleanup(0), 0);
        EXPECT_EQ(plugin.unload(0), 0);
    }
    // kcReset runs only once, in SetUp, so the three rounds add up to exactly three device
    // registrations.
    EXPECT_EQ(kcEventCount("koDeviceRegister"), 3u);
}

}  // namespace

namespace {

// A plain test rather than the fixture, so DISPLAY stays as the run set it; it resets the host and
// opens its own harness, and with no TearDown it must unload itself.
TEST(PluginWithDisplay, LoadsInitsAndUnloadsUnderAnXServer) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    kcReset();
    PluginHarness plugin;
    std::string error;
    ASSERT_TRUE(plugin.Open(&error)) << error;
    ASSERT_EQ(plugin.load(1), 0);
    ASSERT_EQ(plugin.init(0, 1), 0);
    // With a display present, opening the configuration and diagnostics windows must return 0 too.
    EXPECT_EQ(plugin.config(0), 0);
    EXPECT_EQ(plugin.diag(0), 0);
    EXPECT_EQ(plugin.cleanup(0), 0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(plugin.unload(0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // Cleanup does not remove the device from the host; one device, registered by the single init,
    // remains.
    EXPECT_EQ(kcDeviceCount(), 1);
}

}  // namespace
