// The host core's operations called directly, as a plug-in calls them: registration and the
// event log, range and handle checks on every argument, registers and their notification,
// the enable echo, the planner's cycles, synchronised outputs, signals and injected failures.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "host/KorvoCore.h"
#include "host/KorvoCoreControl.h"
#include "tests/support/EventLogReader.h"

namespace {

// One message the core delivered to the plug-in's message callback, with the thread it arrived on,
// so a test can tell a synchronous delivery (the caller's thread) from an asynchronous one
// (another thread).
struct Received {
    int instance, message, param1, param2;
    std::thread::id thread;
};
// Guards received, because asynchronous notifications run RecordMsg on a core thread while the
// test thread clears or reads the list.
std::mutex receivedLock;
std::vector<Received> received;

// Acts as the plug-in's message handler once installed with kcSetPluginMsg: it appends each
// message under the lock and returns 0.
int RecordMsg(int instance, int message, int p1, int p2) {
    std::lock_guard lock(receivedLock);
    received.push_back({instance, message, p1, p2, std::this_thread::get_id()});
    return 0;
}

// Returns a copy taken under the lock, so a test can index it while late notifications may still
// be appending to the original.
std::vector<Received> Messages() {
    std::lock_guard lock(receivedLock);
    return received;
}

using testsupport::CoreCalls;
using testsupport::RecordedCall;

std::vector<RecordedCall> AllEvents() { return CoreCalls(); }

// A RecordedCall already carries parsed JSON; a KcEvent carries the raw text, which nlohmann
// parses on each call and throws on if it is not valid JSON.
const nlohmann::json& Args(const RecordedCall& e) { return e.args; }
nlohmann::json Args(const KcEvent& e) { return nlohmann::json::parse(e.args); }

// Each test starts with a freshly reset and started core and an empty message list; TearDown
// resets again so no registration, hook or queued motion reaches the next test.
class HostCore : public ::testing::Test {
protected:
    void SetUp() override {
        kcReset();
        {
            std::lock_guard lock(receivedLock);
            received.clear();
        }
        // An ASSERT here ends the test before its body runs if the core cannot start.
        ASSERT_EQ(core_start(), KO_OK);
    }
    void TearDown() override { kcReset(); }

    // Registers a motion device on the given instance; on failure the EXPECT records it and the
    // handle stays 0, which later calls refuse as a bad handle.
    KoHandle Device(int instance = 0) {
        KoHandle d = 0;
        EXPECT_EQ(koDeviceRegister(instance, 7, "DEV", "a device", KO_DEVICE_TYPE_MOTION, &d),
                  KO_OK);
        return d;
    }
};

// A plain TEST, not the fixture, so it resets the core itself both at the start and at the end.
TEST(HostCoreStart, OperationsBeforeCoreStartAreRefusedAndStillRecorded) {
    kcReset();
    KoHandle d = 0;
    // A refused call is still written to the event log, which the count of one shows, while no
    // device is created.
    EXPECT_EQ(koDeviceRegister(0, 1, "DEV", "", 1, &d), KO_ERR_NOT_STARTED);
    EXPECT_EQ(kcDeviceCount(), 0);
    ASSERT_EQ(kcEventCount("koDeviceRegister"), 1u);
    EXPECT_EQ(core_start(), KO_OK);
    EXPECT_EQ(core_start(), KO_OK);  // idempotent
    EXPECT_EQ(kcIsStarted(), 1);
    EXPECT_EQ(koDeviceRegister(0, 1, "DEV", "", 1, &d), KO_OK);
    EXPECT_EQ(kcDeviceCount(), 1);
    kcReset();
}

// Five calls follow core_start; the last one fails, and the log keeps it with its result in call
// order.
TEST_F(HostCore, RegistrationIsRecordedInOrderWithArgumentsAndResults) {
    KoHandle dev = Device();
    KoHandle in = 0, out = 0, reg = 0;
    ASSERT_EQ(koIoRegister(dev, "[P11] Input 0", "0", KO_IO_INPUT, &in), KO_OK);
    ASSERT_EQ(koIoRegister(dev, "[P11] Output 0", "0", KO_IO_OUTPUT, &out), KO_OK);
    ASSERT_EQ(koRegRegister(dev, "OSTREL_Config", "Opens", KO_REG_FLAGS_PLUGIN, &reg), KO_OK);
    // Kind 3 is neither the input nor the output kind used above and is refused, yet still appears
    // as the sixth logged call.
    EXPECT_EQ(koIoRegister(dev, "bad", "", 3, &in), KO_ERR_BAD_ARGUMENT);

    EXPECT_EQ(KO_HANDLE_KIND(dev), static_cast<uint32_t>(KO_HANDLE_KIND_DEVICE));
    EXPECT_EQ(KO_HANDLE_KIND(in), static_cast<uint32_t>(KO_HANDLE_KIND_IO));
    EXPECT_EQ(KO_HANDLE_KIND(reg), static_cast<uint32_t>(KO_HANDLE_KIND_REGISTER));
    EXPECT_NE(in, out);

    std::vector<RecordedCall> events = AllEvents();
    std::vector<std::string> ops;
    for (const RecordedCall& e : events) ops.push_back(e.op);
    // core_start leads the list because SetUp reset the log and then started the core.
    EXPECT_EQ(ops, (std::vector<std::string>{"core_start", "koDeviceRegister", "koIoRegister",
                                             "koIoRegister", "koRegRegister", "koIoRegister"}));
    // Sequence numbers rise by exactly one per call, so a gap would mean a call went unlogged.
    for (size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i].seq, events[i - 1].seq + 1);

    // events[1] is the koDeviceRegister made by Device(); events[3] is the second koIoRegister.
    nlohmann::json dev0 = Args(events[1]);
    EXPECT_EQ(dev0["name"], "DEV");
    EXPECT_EQ(dev0["type"], KO_DEVICE_TYPE_MOTION);
    EXPECT_EQ(dev0["device"], dev);  // the out-value is recorded too
    nlohmann::json io = Args(events[3]);
    EXPECT_EQ(io["ioName"], "[P11] Output 0");
    EXPECT_EQ(io["io"], out);
    // koIoRegister takes no instance argument, so the logged instance has to come from the device
    // handle.
    EXPECT_EQ(events[3].instance, 0);  // taken from the device
    EXPECT_EQ(Args(events[4])["regName"], "OSTREL_Config");
    EXPECT_EQ(events[5].result, KO_ERR_BAD_ARGUMENT);
    // Three, because the refused registration counts as well.
    EXPECT_EQ(kcEventCount("koIoRegister"), 3u);
}

TEST_F(HostCore, UserDataPointerComesBackAndItsWordIsRecorded) {
    KoHandle dev = Device(), io = 0;
    ASSERT_EQ(koIoRegister(dev, "[P11] Output 3", "3", KO_IO_OUTPUT, &io), KO_OK);
    // An arbitrary 32-bit tag: the pointer must come back unchanged, and the core must read the
    // word it points at.
    uint32_t tag = 0x77628003u;
    ASSERT_EQ(koIoSetUserData(io, &tag), KO_OK);
    void* back = nullptr;
    ASSERT_EQ(koIoGetUserData(io, &back), KO_OK);
    EXPECT_EQ(back, &tag);
    uint32_t word = 0;
    ASSERT_EQ(kcIoGetUserWord(io, &word), KO_OK);
    EXPECT_EQ(word, 0x77628003u);

    // I/O of another plug-in: its pointer leads to that plug-in's own word.
    KoHandle foreign = 0;
    // A foreign I/O is registered with its own word, 0x12345678; reading its user data gives a
    // pointer whose pointee is that word.
    ASSERT_EQ(kcIoRegisterForeign(0, "Other", "", KO_IO_OUTPUT, 0x12345678u, &foreign), KO_OK);
    ASSERT_EQ(koIoGetUserData(foreign, &back), KO_OK);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*static_cast<uint32_t*>(back), 0x12345678u);
    // One, the output registered above: the foreign I/O is not counted among the plug-in's.
    EXPECT_EQ(kcIoCount(0), 1);  // the foreign one is not the plug-in's
}

// Every argument from the plug-in is checked before it is used.
TEST_F(HostCore, BadArgumentsAreRefusedWithTheirCode) {
    KoHandle dev = Device(), io = 0, reg = 0;
    ASSERT_EQ(koIoRegister(dev, "io", "", KO_IO_INPUT, &io), KO_OK);
    ASSERT_EQ(koRegRegister(dev, "r", "", 16, &reg), KO_OK);
    KoAxisInfo axis;
    KoMotorInfo motor;
    KoIoInfo ioInfo;
    double value;
    int state, id;
    char buffer[8];
    // The calls run while the array is initialised, in order from first to last, and the loop
    // below only compares the stored results.
    struct Case {
        const char* what;
        int result;
        int expected;
    } cases[] = {
        {"instance -1", koAxisGetInfoStruct(-1, 0, &axis), KO_ERR_BAD_INSTANCE},
        {"instance 6", koMotorGetInfoStruct(6, 0, &motor), KO_ERR_BAD_INSTANCE},
        {"axis 8", koAxisGetInfoStruct(0, 8, &axis), KO_ERR_BAD_INDEX},
        {"axis -1", koAxisRegister(0, -1), KO_ERR_BAD_INDEX},
        {"motor 8", koMotionSetPos(0, 8, 1.0), KO_ERR_BAD_INDEX},
        {"slot 6", koAxisGetMotorId(0, 0, 6, &id), KO_ERR_BAD_INDEX},
        {"mpg 3", koMpgMoveCounts(0, 3, 1), KO_ERR_BAD_INDEX},
        {"range 16", koSpindleGetMaxRPM(0, 16, &value), KO_ERR_BAD_INDEX},
        {"variable 10000", koCntlGetPoundVar(0, 10000, &value), KO_ERR_BAD_INDEX},
        {"signal 2048", koSignalGetHandle(0, 2048, &id), KO_ERR_BAD_INDEX},
        {"register as I/O", koIoGetState(reg, &state), KO_ERR_BAD_HANDLE},
        {"I/O as register", koRegGetValue(io, &value), KO_ERR_BAD_HANDLE},
        {"handle 0", koIoGetInfoStruct(0, &ioInfo), KO_ERR_BAD_HANDLE},
        {"unissued I/O", koIoSetState(KO_MAKE_HANDLE(KO_HANDLE_KIND_IO, 999), 1),
         KO_ERR_BAD_HANDLE},
        {"negative handle", koRegSetValue(-5, 1.0), KO_ERR_BAD_HANDLE},
        {"null out", koAxisGetInfoStruct(0, 0, nullptr), KO_ERR_BAD_ARGUMENT},
        {"null text", koCntlSetLastError(0, nullptr), KO_ERR_BAD_ARGUMENT},
        {"null record", koMotionCyclePlannerEx(0, nullptr), KO_ERR_BAD_ARGUMENT},
        {"zero buffer", koProfileGetString(0, "S", "K", buffer, 0, "d"), KO_ERR_BAD_ARGUMENT},
        {"device not a device", koIoRegister(io, "x", "", KO_IO_INPUT, &id), KO_ERR_BAD_HANDLE},
    };
    // Each case carries its label, so a failure names the argument that got through.
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

TEST_F(HostCore, AxisSlotsMapUnmapAndHomingState) {
    int motor = 0;
    ASSERT_EQ(koAxisGetMotorId(0, 2, 0, &motor), KO_OK);
    // With no mapping done, slot 0 of axis n holds motor n.
    EXPECT_EQ(motor, 2);  // the default machine: axis n holds motor n
    // An empty slot gives KO_ERR_NOT_FOUND and also sets the out-value to -1.
    EXPECT_EQ(koAxisGetMotorId(0, 2, 1, &motor), KO_ERR_NOT_FOUND);
    EXPECT_EQ(motor, -1);

    EXPECT_EQ(koAxisUnmapMotor(0, 2, 2), KO_OK);
    EXPECT_EQ(koAxisGetMotorId(0, 2, 0, &motor), KO_ERR_NOT_FOUND);
    // Unmapping a motor that is no longer there fails rather than passing silently.
    EXPECT_EQ(koAxisUnmapMotor(0, 2, 2), KO_ERR_NOT_FOUND);
    EXPECT_EQ(koAxisMapMotor(0, 2, 5), KO_OK);
    EXPECT_EQ(koAxisMapMotor(0, 2, 5), KO_OK);  // already there: no second slot
    KoAxisInfo info;
    ASSERT_EQ(koAxisGetInfoStruct(0, 2, &info), KO_OK);
    EXPECT_EQ(info.motorIds[0], 5);
    EXPECT_EQ(info.motorIds[1], -1);
    KoMotorInfo m;
    ASSERT_EQ(koMotorGetInfoStruct(0, 5, &m), KO_OK);
    EXPECT_EQ(m.axis, 2);

    // Motor 5 plus these five fill six slots; the seventh map gives KO_ERR_FULL, which fits the
    // earlier refusal of slot 6.
    for (int other : {0, 1, 3, 4, 6}) ASSERT_EQ(koAxisMapMotor(0, 2, other), KO_OK);
    EXPECT_EQ(koAxisMapMotor(0, 2, 7), KO_ERR_FULL);

    // The host asks for homing; koAxisHomeComplete then sets homed and clears homing, and
    // koAxisDerefAll clears homed again.
    ASSERT_EQ(kcAxisHomeRequest(0, 1, KC_NOTIFY_NONE), KO_OK);
    ASSERT_EQ(koAxisGetInfoStruct(0, 1, &info), KO_OK);
    EXPECT_EQ(info.homing, 1);
    EXPECT_EQ(koAxisHomeComplete(0, 1), KO_OK);
    ASSERT_EQ(koAxisGetInfoStruct(0, 1, &info), KO_OK);
    EXPECT_EQ(info.homed, 1);
    EXPECT_EQ(info.homing, 0);
    EXPECT_EQ(koAxisDerefAll(0), KO_OK);
    ASSERT_EQ(koAxisGetInfoStruct(0, 1, &info), KO_OK);
    EXPECT_EQ(info.homed, 0);
}

TEST_F(HostCore, HostRegisterWritesNotifyThePluginButItsOwnWritesDoNot) {
    kcSetPluginMsg(RecordMsg);
    KoHandle reg = 0;
    ASSERT_EQ(koRegRegister(Device(), "AXIS_DISABLE_BITS", "", 16, &reg), KO_OK);

    // The plug-in's own write raises no message, so after the host write below exactly one message
    // is expected.
    ASSERT_EQ(koRegSetValueLong(reg, 5), KO_OK);  // the plug-in's own write
    // A synchronous notification runs inside kcRegWrite on this thread, so Messages() can be read
    // right away without waiting.
    ASSERT_EQ(kcRegWrite(reg, 0x17505, KC_NOTIFY_SYNC), KO_OK);
    std::vector<Received> got = Messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].instance, 0);
    EXPECT_EQ(got[0].message, MSG_REGISTER_CHANGED);
    EXPECT_EQ(got[0].param1, reg);
    EXPECT_EQ(got[0].thread, std::this_thread::get_id());  // sync: on the caller's thread
    double v = 0;
    ASSERT_EQ(koRegGetValue(reg, &v), KO_OK);
    // The host write replaced the 5 written before it.
    EXPECT_EQ(v, 0x17505);

    // An asynchronous notification runs on another thread, so the test waits for delivery before
    // it counts.
    ASSERT_EQ(kcRegWrite(reg, 1.0, KC_NOTIFY_ASYNC), KO_OK);
    ASSERT_EQ(kcWaitNotifications(2000), KO_OK);
    got = Messages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[1].thread, std::this_thread::get_id());
    // 7 is not an accepted notify mode, so the write is refused.
    EXPECT_EQ(kcRegWrite(reg, 1.0, 7), KO_ERR_BAD_ARGUMENT);
    kcSetPluginMsg(nullptr);
}

TEST_F(HostCore, LongRegisterReadsTruncateTowardZeroAndSaturate) {
    KoHandle reg = 0;
    ASSERT_EQ(koRegRegister(Device(), "r", "", 16, &reg), KO_OK);
    struct {
        double stored;
        int32_t expected;
    } cases[] = {{2.7, 2}, {-2.7, -2}, {0.0, 0}, {1e12, INT32_MAX}, {-1e12, INT32_MIN}, {NAN, 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(koRegSetValue(reg, c.stored), KO_OK);
        // Preset to 99 so that an output the call leaves untouched cannot pass as a result.
        int32_t v = 99;
        ASSERT_EQ(koRegGetValueLong(reg, &v), KO_OK);
        EXPECT_EQ(v, c.expected) << c.stored;
    }
}

TEST_F(HostCore, ThePluginsOwnDisableIsEchoedOnTheHostMessageThread) {
    kcSetPluginMsg(RecordMsg);
    // The host enables without a message, so the only message counted is the echo of the plug-in's
    // disable.
    ASSERT_EQ(kcCntlSetEnabled(0, 1, KC_NOTIFY_NONE), KO_OK);
    ASSERT_EQ(koCntlEnable(0, 0), KO_OK);
    // The state is already disabled, so no second echo is sent; got.size() stays 1.
    ASSERT_EQ(koCntlEnable(0, 0), KO_OK);  // no change: no message
    ASSERT_EQ(kcWaitNotifications(2000), KO_OK);
    std::vector<Received> got = Messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, MSG_ENABLE_CHANGED);
    EXPECT_EQ(got[0].param1, 0);
    // The echo comes on a host thread, not on the thread that called koCntlEnable.
    EXPECT_NE(got[0].thread, std::this_thread::get_id());

    // With echo off, the plug-in's enable still changes the state but sends no message, so the
    // count stays at 1.
    kcSetEnableEcho(0);
    ASSERT_EQ(koCntlEnable(0, 1), KO_OK);
    ASSERT_EQ(kcWaitNotifications(2000), KO_OK);
    EXPECT_EQ(Messages().size(), 1u);
    int state = 0;
    ASSERT_EQ(koCntlGetState(0, &state), KO_OK);
    EXPECT_EQ(state, KO_CNTL_STATE_ENABLED);
    kcSetPluginMsg(nullptr);
}

// A plug-in that disables the machine from inside a host message must not deadlock the core.
int ReentrantMsg(int instance, int message, int p1, int p2) {
    RecordMsg(instance, message, p1, p2);
    if (message == MSG_REGISTER_CHANGED) koCntlEnable(instance, 0);
    return 0;
}

TEST_F(HostCore, PluginMayCallTheCoreFromInsideANotification) {
    kcSetPluginMsg(ReentrantMsg);
    KoHandle reg = 0;
    ASSERT_EQ(koRegRegister(Device(), "r", "", 16, &reg), KO_OK);
    ASSERT_EQ(kcCntlSetEnabled(0, 1, KC_NOTIFY_NONE), KO_OK);
    // The synchronous write calls ReentrantMsg on this thread; its disable triggers an
    // asynchronous echo, so two messages arrive: the register change, then MSG_ENABLE_CHANGED. A
    // deadlock would hang here.
    ASSERT_EQ(kcRegWrite(reg, 3, KC_NOTIFY_SYNC), KO_OK);
    ASSERT_EQ(kcWaitNotifications(2000), KO_OK);
    std::vector<Received> got = Messages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].message, MSG_ENABLE_CHANGED);
    kcSetPluginMsg(nullptr);
}

TEST_F(HostCore, IdlePlannerGivesNoValidMotorAndTheLastMoveId) {
    KoPlannerRecord r;
    // Filling the record with 0xAB makes every checked field prove that the call wrote it.
    std::memset(&r, 0xAB, sizeof r);
    ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
    for (int m = 0; m < KO_PLANNER_MOTORS; ++m) EXPECT_EQ(r.motors[m].valid, 0);
    EXPECT_EQ(r.motionType, KO_MOTION_NORMAL);
    EXPECT_EQ(r.moveId, 0);
    // -1 means no synchronised output line on this cycle.
    EXPECT_EQ(r.syncOutputLine, -1);
}

TEST_F(HostCore, QueuedMoveIsInterpolatedPerMillisecondThenReportsTheMotorsStopped) {
    double target[KO_MAX_MOTORS] = {100.0, 0, -40.0};
    ASSERT_EQ(kcPlannerQueueMove(0, 0x5, target, 4, 17, 3), KO_OK);
    KcInstanceState st;
    ASSERT_EQ(kcGetInstanceState(0, &st), KO_OK);
    EXPECT_EQ(st.plannerPendingCycles, 5);

    std::vector<double> x, z;
    KoPlannerRecord r;
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
        EXPECT_EQ(r.motionType, KO_MOTION_NORMAL);
        EXPECT_EQ(r.moveId, 17);
        EXPECT_EQ(r.syncOutputLine, k == 0 ? 3 : -1);  // only the first cycle switches outputs
        EXPECT_EQ(r.motors[1].valid, 0);
        x.push_back(r.motors[0].position);
        z.push_back(r.motors[2].position);
    }
    // Linear steps from 0: 100/4 = 25 per cycle for X and -40/4 = -10 for Z; motor 1 is outside
    // the mask and stays invalid.
    EXPECT_EQ(x, (std::vector<double>{25, 50, 75, 100}));
    EXPECT_EQ(z, (std::vector<double>{-10, -20, -30, -40}));
    // The fifth cycle is the stop report, set only for the motors that moved.
    ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
    EXPECT_EQ(r.motionType, KO_MOTION_MOTOR_STOP);
    EXPECT_EQ(r.motors[0].stopReport, 1);
    EXPECT_EQ(r.motors[2].stopReport, 1);
    EXPECT_EQ(r.motors[1].stopReport, 0);
    ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
    EXPECT_EQ(r.motors[0].valid, 0);  // idle again
    // Idle again, the record still carries the last move's id, 17.
    EXPECT_EQ(r.moveId, 17);

    // The next move starts where the planner stands.
    double back[KO_MAX_MOTORS] = {0};
    ASSERT_EQ(kcPlannerQueueMove(0, 0x1, back, 2, 18, -1), KO_OK);
    ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
    // The second move starts from 100, not 0: halfway over 2 cycles gives 50.
    EXPECT_EQ(r.motors[0].position, 50.0);
}

TEST_F(HostCore, SyncTakesThePositionsThePluginGaveAndClearDropsQueuedMotion) {
    // The plug-in reports motor 0 at 1234 counts, and koMotionSync makes the planner start from
    // there.
    ASSERT_EQ(koMotionSetPos(0, 0, 1234.0), KO_OK);
    ASSERT_EQ(koMotionSync(0), KO_OK);
    double target[KO_MAX_MOTORS] = {1334.0};
    ASSERT_EQ(kcPlannerQueueMove(0, 0x1, target, 2, 1, -1), KO_OK);
    KoPlannerRecord r;
    ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
    // 1234 to 1334 over 2 cycles gives 1284 on the first cycle.
    EXPECT_EQ(r.motors[0].position, 1284.0);
    // Clearing drops the cycle still queued, so zero cycles remain pending; the counters show one
    // clear and one sync.
    ASSERT_EQ(koMotionClearPlanner(0), KO_OK);
    KcInstanceState st;
    ASSERT_EQ(kcGetInstanceState(0, &st), KO_OK);
    EXPECT_EQ(st.plannerPendingCycles, 0);
    EXPECT_EQ(st.clearPlannerCount, 1);
    EXPECT_EQ(st.motionSyncCount, 1);
}

TEST_F(HostCore, PlannerRecordsRepeatAndInjectedErrorsComeFirst) {
    KoPlannerRecord rec{};
    rec.motionType = KO_MOTION_THREADING;
    rec.moveId = 9;
    rec.syncOutputLine = -1;
    rec.motors[1].valid = 1;
    rec.motors[1].position = 10.0;
    rec.motors[1].offset = 5;
    ASSERT_EQ(kcPlannerQueueRecord(0, &rec, 2), KO_OK);
    // The injected failure (code 42, once) is returned before any queued record is handed out.
    ASSERT_EQ(kcPlannerFail(0, 42, 1), KO_OK);
    KoPlannerRecord r;
    EXPECT_EQ(koMotionCyclePlannerEx(0, &r), 42);
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
        EXPECT_EQ(r.motionType, KO_MOTION_THREADING);
    }
    KcInstanceState st;
    ASSERT_EQ(kcGetInstanceState(0, &st), KO_OK);
    // After the record is handed out twice, the planner's motor-1 position is 10 + 5 = 15.
    EXPECT_EQ(st.plannerPosition[1], 15.0);  // position plus offset
    ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
    // With both repeats used, the planner is idle and reports normal motion.
    EXPECT_EQ(r.motionType, KO_MOTION_NORMAL);
}

TEST_F(HostCore, SyncOutputLineIsWalkedToItsEndAndThenAgain) {
    KoHandle dev = Device(), o3 = 0, o4 = 0;
    ASSERT_EQ(koIoRegister(dev, "o3", "", KO_IO_OUTPUT, &o3), KO_OK);
    ASSERT_EQ(koIoRegister(dev, "o4", "", KO_IO_OUTPUT, &o4), KO_OK);
    ASSERT_EQ(kcSyncOutputAdd(0, 2, o3, 1), KO_OK);
    ASSERT_EQ(kcSyncOutputAdd(0, 2, o4, 0), KO_OK);
    for (int round = 0; round < 2; ++round) {
        KoHandle io;
        int state;
        ASSERT_EQ(koMotionGetSyncOutput(0, 2, &io, &state), KO_OK);
        EXPECT_EQ(io, o3);
        EXPECT_EQ(state, 1);
        ASSERT_EQ(koMotionGetSyncOutput(0, 2, &io, &state), KO_OK);
        EXPECT_EQ(io, o4);
        EXPECT_EQ(state, 0);
        // After the last entry comes KO_ERR_END, and the next call starts at the first entry
        // again, as the second round shows.
        EXPECT_EQ(koMotionGetSyncOutput(0, 2, &io, &state), KO_ERR_END);
    }
    KoHandle io;
    int state;
    EXPECT_EQ(koMotionGetSyncOutput(0, 5, &io, &state), KO_ERR_END);  // an empty line
}

TEST_F(HostCore, SignalsFollowTheirInputAndDriveTheirOutput) {
    kcSetPluginMsg(RecordMsg);
    KoHandle dev = Device(), in5 = 0, out2 = 0;
    ASSERT_EQ(koIoRegister(dev, "[P11] Input 5", "5", KO_IO_INPUT, &in5), KO_OK);
    ASSERT_EQ(koIoRegister(dev, "[P11] Output 2", "2", KO_IO_OUTPUT, &out2), KO_OK);
    // Enabled and active-low on input 5.
    ASSERT_EQ(kcSignalConfigure(0, SIG_PROBE, 1, 1, in5), KO_OK);  // active-low probe
    KoHandle probe = 0;
    ASSERT_EQ(koSignalGetHandle(0, SIG_PROBE, &probe), KO_OK);
    KoSignalInfo info;
    ASSERT_EQ(koSignalGetInfoStruct(probe, &info), KO_OK);
    EXPECT_EQ(info.enabled, 1);
    EXPECT_EQ(info.activeLow, 1);
    EXPECT_EQ(info.mappedIo, in5);
    // The input has not been set yet, so it reads low, and active-low turns that into an active
    // signal; setting the input to 1 turns it off.
    EXPECT_EQ(info.state, 1);  // input low, active-low: the signal is on
    ASSERT_EQ(koIoSetState(in5, 1), KO_OK);
    int state = -1;
    ASSERT_EQ(koSignalGetState(probe, &state), KO_OK);
    EXPECT_EQ(state, 0);
    KoIoInfo ioInfo;
    ASSERT_EQ(koIoGetInfoStruct(in5, &ioInfo), KO_OK);
    EXPECT_EQ(ioInfo.mappedSignal, SIG_PROBE);
    // The description is the text given as the second registration argument.
    EXPECT_STREQ(ioInfo.description, "5");
    EXPECT_EQ(ioInfo.device, dev);

    // The spindle signal drives output 2, active-high.
    ASSERT_EQ(kcSignalConfigure(0, SIG_SPINDLE_ON, 1, 0, out2), KO_OK);
    ASSERT_EQ(kcSignalSetState(0, SIG_SPINDLE_ON, 1, KC_NOTIFY_SYNC), KO_OK);
    std::vector<Received> got = Messages();
    // A synchronous signal change sends two messages in this order: the signal change, then the
    // change of its mapped output to 1.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, MSG_SIGNAL_CHANGED);
    EXPECT_EQ(got[0].param1, SIG_SPINDLE_ON);
    EXPECT_EQ(got[1].message, MSG_OUTPUT_CHANGED);
    EXPECT_EQ(got[1].param1, out2);
    EXPECT_EQ(got[1].param2, 1);

    // An I/O of another instance cannot be mapped here.
    KoHandle other = 0;
    ASSERT_EQ(koIoRegister(Device(1), "x", "", KO_IO_INPUT, &other), KO_OK);
    // The I/O belongs to a device on instance 1, so instance 0 refuses to map it.
    EXPECT_EQ(kcSignalConfigure(0, SIG_PROBE, 1, 0, other), KO_ERR_BAD_HANDLE);
    kcSetPluginMsg(nullptr);
}

TEST_F(HostCore, InjectedFailuresHitTheNamedOperationForTheirCount) {
    KoHandle dev = Device(), reg = 0;
    // The next two koRegRegister calls return -5; after that the operation works again.
    ASSERT_EQ(kcFailOperation("koRegRegister", -5, 2), KO_OK);
    EXPECT_EQ(koRegRegister(dev, "a", "", 16, &reg), -5);
    EXPECT_EQ(koRegRegister(dev, "b", "", 16, &reg), -5);
    EXPECT_EQ(koRegRegister(dev, "c", "", 16, &reg), KO_OK);
    // Only "c" was registered: a refused registration leaves no register behind.
    EXPECT_EQ(kcRegCount(0), 1);
    // A count of -1 keeps the failure in force until it is replaced; code 0 with count 0 then
    // lifts it.
    ASSERT_EQ(kcFailOperation("koMotionSetPos", KO_ERR_INJECTED, -1), KO_OK);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(koMotionSetPos(0, 0, 1.0), KO_ERR_INJECTED);
    ASSERT_EQ(kcFailOperation("koMotionSetPos", 0, 0), KO_OK);
    EXPECT_EQ(koMotionSetPos(0, 0, 1.0), KO_OK);
}

TEST_F(HostCore, EventRingKeepsTheLatestCallsAndCountsEveryCall) {
    // With 16 slots, 41 calls (core_start plus 40) leave sequences 41 - 16 + 1 = 26 to 41 held,
    // while the per-operation count still sees all 40.
    kcEventSetCapacity(16);
    for (int k = 0; k < 40; ++k) koMotionSetMoveID(0, k);
    EXPECT_EQ(kcEventLastSeq(), 41u);  // core_start and 40 calls
    EXPECT_EQ(kcEventOldestSeq(), 26u);
    EXPECT_EQ(kcEventCount("koMotionSetMoveID"), 40u);
    KcEvent e[4];
    ASSERT_EQ(kcEventRead(1, e, 4), 4);  // asking for dropped ones starts at the oldest held
    EXPECT_EQ(e[0].seq, 26u);
    // Sequence 2 is the call with k = 0, so sequence 26 is the call with k = 24.
    EXPECT_EQ(Args(e[0])["moveId"], 24);
}

// A plug-in's long texts are recorded whole: the event's own copy holds what fits, visibly
// marked, and the core gives the whole text, escapes and all.
TEST_F(HostCore, LongTextsAreKeptWholeAndTheEventsOwnCopyIsMarkedCut) {
    // A quote, a newline, a high byte and a trailing backslash test JSON escaping inside the text
    // and at its very end.
    std::string text(2000, 'x');
    text[10] = '"';
    text[11] = '\n';
    text[12] = static_cast<char>(0xE9);
    text[1999] = '\\';
    ASSERT_EQ(koCntlSetLastError(0, text.c_str()), KO_OK);
    KcEvent e;
    ASSERT_EQ(kcEventRead(kcEventLastSeq(), &e, 1), 1);
    // The event's own copy is cut, yet it still parses as JSON and says cut: true; argsLength
    // gives the whole text's length.
    nlohmann::json inline_ = nlohmann::json::parse(e.args, nullptr, false);
    ASSERT_FALSE(inline_.is_discarded()) << e.args;
    EXPECT_EQ(inline_["instance"], 0);
    EXPECT_EQ(inline_["cut"], true);
    EXPECT_GE(e.argsLength, static_cast<uint32_t>(KC_EVENT_ARGS));

    // One extra byte for the terminator; kcEventText returns the whole length.
    std::vector<char> whole(e.argsLength + 1);
    ASSERT_EQ(kcEventText(e.seq, whole.data(), static_cast<int>(whole.size())),
              static_cast<int>(e.argsLength));
    nlohmann::json args = nlohmann::json::parse(whole.data(), nullptr, false);
    ASSERT_FALSE(args.is_discarded());
    // The byte 0xE9 is recorded as \u00e9, which reads back as U+00E9 (two bytes of UTF-8).
    EXPECT_EQ(args["text"].get<std::string>().size(), text.size() + 1);
    EXPECT_EQ(args["text"].get<std::string>().substr(0, 12), text.substr(0, 12));
    EXPECT_EQ(args["text"].get<std::string>().substr(14), text.substr(13));
    EXPECT_FALSE(args.contains("cut"));

    // A short buffer gets what fits, and the length says how much there is.
    char small[8];
    // Eight bytes hold 7 characters and the terminator, while the return value still gives the
    // whole length.
    EXPECT_EQ(kcEventText(e.seq, small, sizeof small), static_cast<int>(e.argsLength));
    EXPECT_EQ(std::string(small), std::string(whole.data(), 7));
    // Short texts are held in the event itself.
    ASSERT_EQ(koCntlSetLastError(0, "short"), KO_OK);
    ASSERT_EQ(kcEventRead(kcEventLastSeq(), &e, 1), 1);
    // A short text fits the event, so its length is the length of its inline copy.
    EXPECT_EQ(e.argsLength, std::strlen(e.args));
    char copy[KC_EVENT_ARGS];
    EXPECT_EQ(kcEventText(e.seq, copy, sizeof copy), static_cast<int>(e.argsLength));
    EXPECT_STREQ(copy, e.args);
    // A sequence past the last call has no text.
    EXPECT_EQ(kcEventText(kcEventLastSeq() + 1, copy, sizeof copy), KO_ERR_NOT_FOUND);
}

// When long texts crowd the log's text store, the oldest calls leave the log as a whole (a
// reader sees dropped calls), and every call still held keeps its whole text.
TEST_F(HostCore, LongTextsThatOverflowTheTextStoreDropTheOldestCallsNeverAText) {
    // At most five texts of about 12000 bytes fit in 64 KiB, so the text store runs out before the
    // ring of 16 calls does.
    kcEventSetCapacity(16);  // 64 KiB of text store
    std::vector<std::string> texts;
    for (int k = 0; k < 12; ++k)
        texts.push_back(std::string(12000 + k, static_cast<char>('a' + k)));
    for (const std::string& t : texts) {
        ASSERT_EQ(koCntlSetLastError(0, t.c_str()), KO_OK);
        koMotionSetMoveID(0, 1);  // a short call between the long ones
    }
    const uint64_t oldest = kcEventOldestSeq();
    // The ring alone would keep the last 16 calls; a later oldest sequence shows that texts forced
    // whole calls out.
    EXPECT_GT(oldest, kcEventLastSeq() - 16 + 1) << "the text store, not the ring, set the limit";
    const std::vector<RecordedCall> held = CoreCalls(nullptr, 1);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.front().seq, oldest);
    int longOnes = 0;
    for (const RecordedCall& call : held) {
        // No held call is cut: a text that does not fit removes whole older calls rather than
        // being shortened.
        EXPECT_FALSE(call.args.contains("cut")) << call.seq;
        if (call.op != "koCntlSetLastError") continue;
        ++longOnes;
        const std::string got = call.args["text"];
        const size_t k = got.size() - 12000;
        ASSERT_LT(k, texts.size());
        EXPECT_EQ(got, texts[k]);
    }
    EXPECT_GE(longOnes, 3);
    // The call just before the oldest held is gone with its text, even for a length-only query.
    EXPECT_EQ(kcEventText(oldest - 1, nullptr, 0), KO_ERR_NOT_FOUND);
}

// A call of the periodic kind (a handful of numbers) is recorded whole in the event itself.
TEST_F(HostCore, ShortArgumentTextsFitTheEvent) {
    ASSERT_EQ(koMotionSetPos(0, 3, -1234.5), KO_OK);
    KcEvent e;
    ASSERT_EQ(kcEventRead(kcEventLastSeq(), &e, 1), 1);
    // A short argument text is held whole in the event, with its exact JSON.
    EXPECT_STREQ(e.args, "{\"instance\":0,\"motor\":3,\"counts\":-1234.5}");
    EXPECT_EQ(e.argsLength, std::strlen(e.args));
}

// Plug-in threads and the driver at once: nothing lost, nothing torn (run under tsan too).
TEST_F(HostCore, ConcurrentCallersAllGetRecorded) {
    KoHandle reg = 0;
    ASSERT_EQ(koRegRegister(Device(), "r", "", 16, &reg), KO_OK);
    kcSetPluginMsg(RecordMsg);
    // The threads spin until go is set, so all of them start together and their calls overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    // Four plug-in threads of 500 iterations give 2000 koRegSetValue and 2000
    // koMotionCyclePlannerEx calls, counted exactly below.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            KoPlannerRecord r;
            for (int k = 0; k < 500; ++k) {
                koRegSetValue(reg, t * 1000 + k);
                koMotionCyclePlannerEx(0, &r);
                // Alternating disable and enable from four threads at once races the enable state
                // and its echoes.
                koCntlEnable(0, k & 1);
            }
        });
    }
    // A host-side thread at the same time: 200 asynchronous register writes, whose notifications
    // reach RecordMsg, plus state reads.
    threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        for (int k = 0; k < 200; ++k) {
            kcRegWrite(reg, k, KC_NOTIFY_ASYNC);
            KcInstanceState st;
            kcGetInstanceState(0, &st);
        }
    });
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(kcEventCount("koRegSetValue"), 2000u);
    EXPECT_EQ(kcEventCount("koMotionCyclePlannerEx"), 2000u);
    // Waits for the queued asynchronous notifications to be delivered before the handler is
    // removed.
    ASSERT_EQ(kcWaitNotifications(5000), KO_OK);
    kcSetPluginMsg(nullptr);
}

}  // namespace
