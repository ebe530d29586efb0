// Status processing without a host or a board: reports and board messages are built byte by
// byte and fed to a StatusProcessor whose target records every call in order. This is where
// the exact rules live: which motors the host hears of, the velocity averaging, the moving
// flags, the spindle averaging, every fault text and their order, the session check, and how
// datagrams of every kind and length are taken or dropped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link/Packets.h"
#include "link/Protocol.h"
#include "runtime/DebugConsole.h"
#include "runtime/ReportSnapshot.h"
#include "runtime/StatusProcessor.h"
#include "runtime/StatusTarget.h"
#include "tests/support/FileText.h"

namespace {

using ostrel::StatusReport;
using Outcome = StatusProcessor::Outcome;

// The session every built report carries and every rig expects, so reports match unless a test
// changes one side.
constexpr uint32_t kSession = 4242;
// 102 400 time-stamp units are 999.99 us: one report per millisecond.
constexpr uint32_t kStampsPerMs = 102400;

// One recorded target call holds the operation name, the motor (-1 when the call has none) and the
// numeric value or error text, so a test can compare whole call sequences in order.
struct Call {
    std::string op;
    int motor = -1;
    double value = 0.0;
    std::string text;
};

// Keeps every StatusTarget call in arrival order. ReportError also sets the latch that
// ErrorLatched returns, so a processor fed several reports sees the error as latched after the
// first message.
class Recorder final : public StatusTarget {
public:
    void SetMotorPosition(int motor, double counts) override {
        calls.push_back({"pos", motor, counts, ""});
    }
    void SetMotorVelocity(int motor, double v) override { calls.push_back({"vel", motor, v, ""}); }
    void SetSpindleSensorRpm(double rpm) override { calls.push_back({"rpm", -1, rpm, ""}); }
    void SetMoveId(int id) override { calls.push_back({"move", -1, static_cast<double>(id), ""}); }
    void ReportError(const char* text) override {
        calls.push_back({"error", -1, 0.0, text});
        latch = true;  // as the real ReportError does
    }
    bool ErrorLatched() const override { return latch; }
    void Disconnect() override { calls.push_back({"disconnect", -1, 0.0, ""}); }
    void ConfirmSyncOutputs(uint32_t outputs) override {
        calls.push_back({"sync", -1, static_cast<double>(outputs), ""});
    }
    // Copies all eight probe positions before recording the call, so a test can check the values
    // after the processor's array is gone.
    void ProbeTriggered(const int32_t (&positions)[8]) override {
        probe.assign(positions, positions + 8);
        calls.push_back({"probe", -1, 0.0, ""});
    }

    // Filters the log by operation name in the original order. So Of("pos")[1] is the second
    // position call, not necessarily motor 1.
    std::vector<Call> Of(const std::string& op) const {
        std::vector<Call> out;
        for (const Call& c : calls) {
            if (c.op == op) out.push_back(c);
        }
        return out;
    }
    std::vector<std::string> Errors() const {
        std::vector<std::string> out;
        for (const Call& c : Of("error")) out.push_back(c.text);
        return out;
    }

    std::vector<Call> calls;
    std::vector<int32_t> probe;
    bool latch = false;
};

// Zero-initialised, so positions, time stamps, status and fault words all start at 0. Only the
// magic, command, armed flag and session are set, which is enough for the processor to take the
// report as one of the current session.
StatusReport Report(bool armed = true) {
    StatusReport r{};
    r.header.magic = ostrel::PacketMagic;
    r.header.command = ostrel::STATUS_REPORT;
    r.armed = armed ? 1 : 0;
    r.sessionId = kSession;
    return r;
}

// Copies the raw object bytes of a packet, so a struct can be fed as a datagram exactly as it is
// laid out in memory.
std::vector<uint8_t> Bytes(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + length);
}

// Builds a zero-filled datagram of the given length with a header over its start. std::min keeps
// the copy inside buffers shorter than a header: a 7-byte buffer gets only the first 7 header
// bytes.
std::vector<uint8_t> Header(uint32_t command, size_t length) {
    std::vector<uint8_t> bytes(length, 0);
    const ostrel::PacketHeader header{0x12345678u, command};
    std::memcpy(bytes.data(), &header, std::min(length, sizeof header));
    return bytes;
}

// A processor with the instance's fields around it, every motor driven, the host wanting the
// drives armed and the latch clear.
class StatusRig {
public:
    // silenceTicks starts at 9 so a reset to 0 is visible. tickCount 77 is the number that opens
    // the FIFO overflow text. performanceFrequency 1e9 makes receivedAt values count nanoseconds
    // in the report-rate test. Mask 0xFF drives all eight motors.
    StatusRig() {
        fields.sessionId = kSession;
        fields.outputEnableMask = 0xFF;
        fields.armed = true;
        fields.tickCount = 77;
        fields.loopIntervalMs = 4;
        fields.performanceFrequency = 1e9;
        // The fields point at this rig's own arrays and atomics, so a test changes thresholds,
        // motor settings or counters through the rig members and reads the processor's writes back
        // from them.
        fields.motionThresholdCounts = thresholds;
        fields.motors = motors;
        fields.silenceTicks = &silenceTicks;
        fields.armCheckTicks = &armCheckTicks;
        fields.movingMotors = &movingMotors;
        fields.motionHoldOff = &motionHoldOff;
        fields.reportReceived = &reportReceived;
        fields.lastReport = &lastReport;
    }

    // Hands the processor the report's in-memory bytes at exactly sizeof report.
    Outcome Feed(const StatusReport& report) {
        return processor.ProcessDatagram(reinterpret_cast<const uint8_t*>(&report), sizeof report,
                                         fields, target);
    }
    Outcome Feed(const std::vector<uint8_t>& bytes) {
        return processor.ProcessDatagram(bytes.data(), bytes.size(), fields, target);
    }
    // `previous` as if it had been processed before, then `now`; only now's calls are kept.
    Outcome Pair(const StatusReport& previous, const StatusReport& now) {
        // Store only seeds the snapshot and makes no target calls, so the recorder afterwards
        // holds just the calls caused by `now`.
        lastReport.Store(previous);
        return Feed(now);
    }

    // The processor keeps velocity, spindle and rate state between Feed calls, which is why the
    // sequence tests feed one rig repeatedly.
    StatusProcessor processor;
    Recorder target;
    StatusFields fields;
    uint16_t thresholds[8] = {};
    ostrel::MotorRecord motors[8] = {};
    // Starts non-zero; the tests read a 0 here as the processor having seen a datagram.
    std::atomic<uint32_t> silenceTicks{9};
    std::atomic<uint32_t> armCheckTicks{0};
    std::atomic<uint16_t> movingMotors{0};
    std::atomic<int32_t> motionHoldOff{0};
    bool reportReceived = false;
    ReportSnapshot lastReport;
};

// The debug console of this process, written to a file from the first test that needs it on;
// Since() gives what was written after a mark.
class ConsoleFile {
public:
    // A function-local static, so the console file is set up once per process, on first use, and
    // shared by every test that reads it.
    static ConsoleFile& Get() {
        static ConsoleFile console;
        return console;
    }
    // A mark is the file's current length. Since returns the text after that mark, or an empty
    // string when the file has not grown past it.
    size_t Mark() const { return All().size(); }
    std::string Since(size_t mark) const {
        const std::string all = All();
        return mark < all.size() ? all.substr(mark) : std::string();
    }

private:
    ConsoleFile() {
        // The process id in the name keeps concurrent test processes apart. Removing any old file
        // first makes the first mark start from an empty console.
        path = ::testing::TempDir() + "ostrel-status-console-" + std::to_string(getpid()) + ".txt";
        std::remove(path.c_str());
        // The variable is set before Create so the console writes to this path; the third argument
        // 1 overwrites any value already in the environment.
        setenv("OSTREL_CONSOLE_FILE", path.c_str(), 1);
        DebugConsole::SetEnabled(true);
        DebugConsole::Create();
    }
    std::string All() const { return testsupport::ReadFile(path); }
    std::string path;
};

// ---- The board disarming itself ----------------------------------------------------------

struct FaultCase {
    const char* name;
    uint32_t statusBefore, faultBefore;
    uint32_t statusNow, faultNow;
    std::vector<std::string> texts;
};

// The text expected when the board disarms with no reason the processor can name.
const char* const kUnexpected =
    "ERROR: Disarmed Drives unexpectedly.  Please do not run any other software on this computer "
    "while Korvo is controlling the mill";

// Each case pairs an armed previous report with a disarmed current one. The expectations fix the
// bit layout. Following errors sit on status bits 8 to 15 by motor, and only the lowest set bit is
// named (0x0600 gives motor 1). Low limits sit on fault bits 0 to 7 and high limits on bits 8 to
// 15, named in motor order. ESTOP and limits count only when newly set, while a following error
// counts even if it was set before.
TEST(StatusFaults, EachReasonIsNamedInTheFixedOrder) {
    const std::vector<FaultCase> cases = {
        {"no reason shown", 0, 0, 0, 0, {kUnexpected}},
        {"following error bits 0x0600 name motor 1 only",
         0,
         0,
         0x0600,
         0,
         {"ERROR: Following Error Limit Exceeded on Motor 1. Servo Disarmed."}},
        {"following error already shown before still counts",
         0x8000,
         0,
         0x8000,
         0,
         {"ERROR: Following Error Limit Exceeded on Motor 7. Servo Disarmed."}},
        {"emergency stop newly pressed", 0, 0, 0x40, 0, {"ERROR: ESTOP Switch Triggered"}},
        {"emergency stop held since before", 0x40, 0, 0x40, 0, {kUnexpected}},
        {"buffer overflow names the previous level and fill",
         0,
         0,
         0x80,
         0,
         {"77: FIFO Overflow Error.  VectorLevel: 96, BufferSize: -1"}},
        {"motion buffer out of sequence",
         0,
         0,
         0,
         1u << 16,
         {"ERROR: Motion Buffer out of sequence at the controller.\n"}},
        {"DAC watchdog",
         0,
         0,
         0,
         1u << 17,
         {"ERROR: DAC Watchdog Triggered. Check if encoder polarity matches axis direction"}},
        {"rigid tap error",
         0,
         0,
         0,
         1u << 19,
         {"ERROR: Rigid Tap Error Detected. For more information see the debug screen"}},
        {"low and high limit of motor 2 give the low one only",
         0,
         0,
         0,
         0x0404,
         {"ERROR: Limit Switch Low Triggered for Motor 2"}},
        {"limits of several motors in motor order",
         0,
         0,
         0,
         0x0801 | 0x0010,
         {"ERROR: Limit Switch Low Triggered for Motor 0",
          "ERROR: Limit Switch High Triggered for Motor 3",
          "ERROR: Limit Switch Low Triggered for Motor 4"}},
        {"limits present before are not repeated", 0, 0x0100, 0, 0x0101, {kUnexpected}},
        {"the board's own time-out in the previous report",
         0x02,
         0,
         0,
         0,
         {"ERROR: Connection Timed out\n"}},
        {"a named reason and the time-out",
         0x02,
         0,
         0x0100,
         0,
         {"ERROR: Following Error Limit Exceeded on Motor 0. Servo Disarmed.",
          "ERROR: Connection Timed out\n"}},
        {"every reason at once, in order",
         0x02,
         0,
         0x0100 | 0x40 | 0x80,
         (1u << 16) | (1u << 17) | (1u << 19) | 0x0200,
         {"ERROR: Following Error Limit Exceeded on Motor 0. Servo Disarmed.",
          "ERROR: ESTOP Switch Triggered",
          "77: FIFO Overflow Error.  VectorLevel: 96, BufferSize: -1",
          "ERROR: Motion Buffer out of sequence at the controller.\n",
          "ERROR: DAC Watchdog Triggered. Check if encoder polarity matches axis direction",
          "ERROR: Rigid Tap Error Detected. For more information see the debug screen",
          "ERROR: Limit Switch High Triggered for Motor 1", "ERROR: Connection Timed out\n"}},
    };
    // Each case gets a fresh rig, so neither the latch nor the snapshot carries over from the case
    // before.
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        StatusRig rig;
        StatusReport before = Report(true);
        before.statusWord = c.statusBefore;
        before.faultWord = c.faultBefore;
        // The FIFO text quotes the previous report's vector level and buffer fill plus the rig's
        // tick count (77), none of it from the current report.
        before.vectorLevel = 96;
        before.bufferFill = 0xFFFFFFFFu;  // shown signed
        StatusReport now = Report(false);
        now.statusWord = c.statusNow;
        now.faultWord = c.faultNow;
        // Still Handled although errors are raised: a disarm is a normal report.
        EXPECT_EQ(rig.Pair(before, now), Outcome::Handled);
        EXPECT_EQ(rig.target.Errors(), c.texts);
        // The messages come before the move id, and the report is kept after them.
        ASSERT_FALSE(rig.target.calls.empty());
        EXPECT_EQ(rig.target.calls.back().op, "move");
        // The current report becomes the snapshot, so the next report is compared with it.
        EXPECT_EQ(rig.lastReport.Load().statusWord, c.statusNow);
    }
}

// Every case carries ESTOP (0x40) as a reason that could be named. A message appears only when the
// host wants the drives armed, no error is latched, the previous report was armed and the current
// one is not.
TEST(StatusFaults, OnlyASelfDisarmWhileTheHostWantsTheDrivesArmedAndNoErrorIsLatched) {
    struct Case {
        const char* name;
        bool hostArmed, latched, wasArmed, isArmed;
    } cases[] = {
        {"host does not want the drives armed", false, false, true, false},
        {"an error is already latched", true, true, true, false},
        {"the board stays armed", true, false, true, true},
        {"the board was not armed before", true, false, false, false},
        {"the board arms", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusRig rig;
        rig.fields.armed = c.hostArmed;
        // Setting the latch directly makes ErrorLatched true before any report arrives.
        rig.target.latch = c.latched;
        StatusReport before = Report(c.wasArmed);
        StatusReport now = Report(c.isArmed);
        now.statusWord = 0x40;  // a reason that would be named
        rig.Pair(before, now);
        EXPECT_TRUE(rig.target.Errors().empty());
    }
}

// The trace line is written on every armed-to-disarmed transition, while the error follows only
// when the host wanted the drives armed. Transitions other than a disarm give neither.
TEST(StatusFaults, TheBoardDisarmingIsTracedEvenWhenTheHostDidNotWantItArmed) {
    ConsoleFile& console = ConsoleFile::Get();
    struct Case {
        bool hostArmed, wasArmed, isArmed;
        bool traced;
        size_t errors;
    } cases[] = {
        {false, true, false, true, 0},  // only the trace
        {true, true, false, true, 1},   // the trace and the unexpected-disarm message
        {true, true, true, false, 0},
        {true, false, false, false, 0},
    };
    for (const Case& c : cases) {
        StatusRig rig;
        rig.fields.armed = c.hostArmed;
        const size_t mark = console.Mark();
        rig.Pair(Report(c.wasArmed), Report(c.isArmed));
        // Only text written after the mark counts, because the console file is shared by every
        // test in the process.
        const bool traced =
            console.Since(mark).find("] OSTREL, has disarmed\n") != std::string::npos;
        EXPECT_EQ(traced, c.traced) << c.hostArmed << c.wasArmed << c.isArmed;
        EXPECT_EQ(rig.target.Errors().size(), c.errors);
    }
}

// The first disarm raises the ESTOP message and sets the latch. The re-arm and the second disarm
// add nothing, since the recorder never clears its latch.
TEST(StatusFaults, SeveralReportsDrawMessagesOnlyUntilTheFirstLatchesTheError) {
    StatusRig rig;
    rig.Feed(Report(true));
    StatusReport disarmed = Report(false);
    disarmed.statusWord = 0x40;
    rig.Feed(disarmed);
    rig.Feed(Report(true));
    rig.Feed(disarmed);
    EXPECT_EQ(rig.target.Errors(), std::vector<std::string>{"ERROR: ESTOP Switch Triggered"});
}

// ---- Session ------------------------------------------------------------------------------

TEST(StatusSession, AReportOfAnotherSessionDisconnectsAndIsNotKept) {
    // A foreign session brings a disconnect, then the mismatch error, and no other call. The kept
    // report (position 111) survives, yet the datagram still counts as received and restarts the
    // silence count.
    StatusRig rig;
    StatusReport kept = Report(true);
    kept.position[0] = 111;
    rig.lastReport.Store(kept);
    StatusReport foreign = Report(false);
    foreign.sessionId = kSession + 1;
    foreign.position[0] = 999;

    EXPECT_EQ(rig.Feed(foreign), Outcome::SessionMismatch);

    ASSERT_EQ(rig.target.calls.size(), 2u) << "nothing reaches the host but the two steps";
    EXPECT_EQ(rig.target.calls[0].op, "disconnect");
    EXPECT_EQ(rig.target.calls[1].text, "ERROR: Session ID Mismatch. Please retry\n");
    EXPECT_EQ(rig.lastReport.Load().position[0], 111);
    EXPECT_TRUE(rig.reportReceived);
    EXPECT_EQ(rig.silenceTicks.load(), 0u);
}

// ---- Motors -------------------------------------------------------------------------------

TEST(StatusMotors, OnlyDrivenMotorsArePassedToTheHostAndPositionsComeBeforeSpeeds) {
    // With mask 0x05, only motors 0 and 2 get position and speed calls. The sync call comes first,
    // and rpm and move id come last. Motor 2's position is 100 * 3 = 300.
    StatusRig rig;
    rig.fields.outputEnableMask = 0x05;  // motors 0 and 2
    StatusReport r = Report(true);
    // Stamps of 1 ms against the zero-stamped empty snapshot give each driven motor a non-zero
    // interval, so a velocity call appears.
    r.timeStampA = r.timeStampB = kStampsPerMs;
    for (int m = 0; m < 8; ++m) r.position[m] = 100 * (m + 1);
    rig.Feed(r);

    std::vector<std::string> sequence;
    for (const Call& c : rig.target.calls) sequence.push_back(c.op + std::to_string(c.motor));
    EXPECT_EQ(sequence, (std::vector<std::string>{"sync-1", "pos0", "vel0", "pos2", "vel2", "rpm-1",
                                                  "move-1"}));
    EXPECT_EQ(rig.target.Of("pos")[1].value, 300.0);
}

// Each report's velocity is position change over the stamp interval, and the value passed on is
// its mean with the previous report's. Per-report velocities 0, 1000, 1000, 0, 0 therefore give 0,
// 500, 1000, 500, 0. The first report is measured against the empty snapshot at stamp 0.
TEST(StatusMotors, TheSpeedIsTheAverageOfTheLastTwoReportVelocities) {
    StatusRig rig;
    rig.fields.outputEnableMask = 0x01;
    // Motor 0 at 1000 counts/s for two reports, then standing still.
    const int32_t positions[] = {0, 1, 2, 2, 2};
    for (int i = 0; i < 5; ++i) {
        StatusReport r = Report(true);
        r.timeStampB = kStampsPerMs * static_cast<uint32_t>(i + 1);
        r.timeStampA = r.timeStampB;
        r.position[0] = positions[i];
        rig.Feed(r);
    }
    const auto speeds = rig.target.Of("vel");
    ASSERT_EQ(speeds.size(), 5u);
    const double expected[] = {0.0, 500.0, 1000.0, 500.0, 0.0};
    for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(speeds[i].value, expected[i], 0.01) << i;
}

// A zero interval would divide by zero, so the speed call is skipped and PreviousVelocity stays 0,
// while the position still goes out.
TEST(StatusMotors, EqualTimeStampsSkipTheSpeedButNotThePosition) {
    StatusRig rig;
    rig.fields.outputEnableMask = 0x01;
    StatusReport first = Report(true);
    first.timeStampA = first.timeStampB = 5000;
    rig.lastReport.Store(first);
    StatusReport same = first;
    same.position[0] = 40;
    rig.Feed(same);
    EXPECT_EQ(rig.target.Of("pos").size(), 1u);
    EXPECT_TRUE(rig.target.Of("vel").empty());
    EXPECT_EQ(rig.processor.PreviousVelocity(0), 0.0);
}

// Motor 1 (source 1) is measured over stamp A: 5 counts in 1 ms is 5000 counts/s, averaged with
// the previous 0 to 2500. Motor 0 uses B, whose interval is 0, so it gets no speed call.
TEST(StatusMotors, FeedbackSourceOneTakesTimeStampAOthersTimeStampB) {
    StatusRig rig;
    rig.fields.outputEnableMask = 0x03;
    rig.motors[1].pidFeedbackSource = 1;
    StatusReport before = Report(true);
    before.timeStampA = kStampsPerMs;
    before.timeStampB = 5 * kStampsPerMs;
    rig.lastReport.Store(before);
    StatusReport r = before;
    r.timeStampA = 2 * kStampsPerMs;  // only A moves on, by 1 ms: B's dt is 0
    r.position[0] = 5;
    r.position[1] = 5;
    rig.Feed(r);
    const auto speeds = rig.target.Of("vel");
    ASSERT_EQ(speeds.size(), 1u);
    EXPECT_EQ(speeds[0].motor, 1);
    EXPECT_NEAR(speeds[0].value, 2500.0, 0.1);  // (5000 + 0) / 2
}

// Unsigned subtraction across the wrap gives 51200 + 51200 = 102400 stamps, the 1 ms of
// kStampsPerMs, so 2 counts give 2000 counts/s. PreviousVelocity holds this per-report figure, not
// the averaged value sent to the host.
TEST(StatusMotors, TimeStampsThatWrapStillGiveAPositiveInterval) {
    StatusRig rig;
    rig.fields.outputEnableMask = 0x01;
    StatusReport before = Report(true);
    before.timeStampA = before.timeStampB = 0xFFFFFFFFu - kStampsPerMs / 2 + 1;
    rig.lastReport.Store(before);
    StatusReport now = Report(true);
    now.timeStampA = now.timeStampB = kStampsPerMs / 2;
    now.position[0] = 2;
    rig.Feed(now);
    ASSERT_EQ(rig.target.Of("vel").size(), 1u);
    EXPECT_NEAR(rig.processor.PreviousVelocity(0), 2000.0, 0.1);
}

// INT32_MAX minus INT32_MIN is 4294967295, beyond int32, so the difference must be formed in a
// wider type. The velocity is that full figure over 1 ms of stamp B. A move this large also sets
// the moving bit with threshold 0.
TEST(StatusMotors, ExtremePositionsDoNotOverflowTheDifference) {
    StatusRig rig;
    rig.fields.outputEnableMask = 0x01;
    StatusReport before = Report(true);
    before.position[0] = INT32_MIN;
    rig.lastReport.Store(before);
    StatusReport now = Report(true);
    now.position[0] = INT32_MAX;
    now.timeStampB = kStampsPerMs;
    rig.Feed(now);
    const double expected = 4294967295.0 / (kStampsPerMs * ostrel::TimeStampMicroseconds * 1e-6);
    EXPECT_NEAR(rig.processor.PreviousVelocity(0), expected, expected * 1e-9);
    EXPECT_EQ(rig.movingMotors.load(), 0x01);
}

// A driven motor's moving bit is set when the previous report's status bit 16 says moving, or when
// its position changed by more than the threshold in either direction. The previous fault bit 24
// clears it regardless. A change of exactly the threshold counts as not moving.
TEST(StatusMotors, MovingFlagRules) {
    struct Case {
        const char* name;
        uint32_t statusBefore, faultBefore;
        int32_t delta;
        uint16_t threshold;
        uint16_t movingBefore;
        bool moving;
    } cases[] = {
        {"board reported it moving", 1u << 16, 0, 0, 10, 0, true},
        {"board controls it, even while moving", 1u << 16, 1u << 24, 500, 10, 1, false},
        {"moved beyond the threshold", 0, 0, 11, 10, 0, true},
        {"moved backwards beyond the threshold", 0, 0, -11, 10, 0, true},
        {"moved exactly the threshold", 0, 0, 10, 10, 1, false},
        {"stood still", 0, 0, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusRig rig;
        rig.fields.outputEnableMask = 0x01;
        rig.thresholds[0] = c.threshold;
        // Bit 7 belongs to motor 7, which the 0x01 mask does not drive; the processor must leave
        // that bit set.
        rig.movingMotors.store(static_cast<uint16_t>(c.movingBefore | 0x80));
        StatusReport before = Report(true);
        before.statusWord = c.statusBefore;
        before.faultWord = c.faultBefore;
        before.position[0] = 1000;
        // `now` copies `before` and then clears both words, so the result depends only on the
        // previous report's words and the position change.
        StatusReport now = before;
        now.statusWord = 0;
        now.faultWord = 0;
        now.position[0] = 1000 + c.delta;
        rig.Pair(before, now);
        EXPECT_EQ((rig.movingMotors.load() & 1) != 0, c.moving);
        EXPECT_EQ(rig.movingMotors.load() & 0x80, 0x80) << "a motor not driven keeps its flag";
    }
}

// ---- Spindle, arm check, move id ----------------------------------------------------------

TEST(StatusReports, SpindleSpeedIsAveragedOverFiftyMillisecondsOfReports) {
    // The window is 50 ms divided by the tick interval, here 5 reports. The rpm stays 0 until five
    // reports have come, then becomes their mean (100 to 500 gives 300). The sixth report starts a
    // new window, so 300 holds rather than a sliding mean of 480.
    StatusRig rig;
    rig.fields.loopIntervalMs = 10;  // 50 ms worth of ticks: 5 reports
    const float speeds[] = {100, 200, 300, 400, 500, 1000};
    for (float s : speeds) {
        StatusReport r = Report(true);
        r.spindleSpeed = s;
        rig.Feed(r);
    }
    std::vector<double> given;
    for (const Call& c : rig.target.Of("rpm")) given.push_back(c.value);
    EXPECT_EQ(given, (std::vector<double>{0, 0, 0, 0, 300, 300}));
    EXPECT_EQ(rig.processor.SensorSpeed(), 300.0);
}

// The report rate is measured from the counter values the reports were read at: a second's
// worth of ticks of intervals, then reports per second of those intervals.
TEST(StatusReports, TheReportRateIsMeasuredOverASecondsWorthOfReportIntervals) {
    struct Case {
        const char* name;
        int loopIntervalMs;
        std::vector<int64_t> receivedAt;  // counter values at 1e9 per second
        double expected;
    };
    // One millisecond in counter units at the rig's 1e9 per second.
    const int64_t ms = 1000000;
    std::vector<int64_t> steady;     // 4 ms apart: 250 intervals make the span
    std::vector<int64_t> slow;       // 8 ms apart: the same 250 intervals take two seconds
    std::vector<int64_t> shortSpan;  // one interval too few
    // 251 reports make 250 intervals, which is the 1000 / 4 intervals a second of 4 ms ticks
    // needs. shortSpan's 250 reports make only 249.
    for (int n = 0; n <= 250; ++n) {
        steady.push_back(5 * ms + n * 4 * ms);
        slow.push_back(5 * ms + n * 8 * ms);
        if (n < 250) shortSpan.push_back(5 * ms + n * 4 * ms);
    }
    // Inserting a copy of entry 99 adds one zero interval, and dropping the last entry keeps 251
    // reports. So only 249 intervals count and the span never fills.
    std::vector<int64_t> stalled = steady;  // a counter that stands still adds no interval
    stalled.insert(stalled.begin() + 100, stalled[99]);
    stalled.pop_back();
    const Case cases[] = {
        {"steady 4 ms", 4, steady, 250.0},
        {"reports at half the tick rate", 4, slow, 125.0},
        {"the span not yet full", 4, shortSpan, 0.0},
        {"a counter that stands still", 4, stalled, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusRig rig;
        rig.fields.loopIntervalMs = c.loopIntervalMs;
        for (int64_t at : c.receivedAt) {
            rig.fields.receivedAt = at;
            rig.Feed(Report(true));
        }
        // steady is 250 intervals over 1 s, giving 250. slow is 250 over 2 s, giving 125. The
        // other two cases measure nothing and give 0.
        EXPECT_NEAR(rig.processor.ReportsPerSecond(), c.expected, 1e-9);
    }

    // 10 ms ticks: a report every 10 ms for 100 intervals is 100 per second; a counter of 0
    // (never read) measures nothing.
    StatusRig rig;
    // At 10 ms ticks, 1000 / 10 = 100 intervals fill the span. 101 reports 10 ms apart cover 1 s,
    // giving 100 per second.
    rig.fields.loopIntervalMs = 10;
    for (int n = 0; n <= 100; ++n) {
        rig.fields.receivedAt = (n + 1) * 10 * ms;
        rig.Feed(Report(true));
    }
    EXPECT_NEAR(rig.processor.ReportsPerSecond(), 100.0, 1e-9);
    // This rig never sets receivedAt, so all 301 reports carry the same counter value and no rate
    // is measured.
    StatusRig unread;
    for (int n = 0; n <= 300; ++n) unread.Feed(Report(true));
    EXPECT_EQ(unread.processor.ReportsPerSecond(), 0.0);
}

// The arm check ends only on a disarmed-to-armed transition; a report that stays armed leaves the
// count at 20.
TEST(StatusReports, TheBoardArmingEndsThePendingArmCheck) {
    StatusRig rig;
    rig.armCheckTicks.store(20);
    rig.Pair(Report(true), Report(true));
    EXPECT_EQ(rig.armCheckTicks.load(), 20u) << "already armed before: the check goes on";
    rig.Pair(Report(false), Report(true));
    EXPECT_EQ(rig.armCheckTicks.load(), 0u);
}

TEST(StatusReports, ReportIsKeptWithItsMoveIdAndLongerDatagramsAreCutTo404Bytes) {
    StatusRig rig;
    StatusReport r = Report(true);
    r.moveId = 31337;
    r.ledWord = 0xCAFE;
    std::vector<uint8_t> bytes = Bytes(&r, sizeof r);
    // The datagram is padded to MaxDatagram with 0xEE. The kept report matching r byte for byte
    // shows that only sizeof r bytes are stored and the padding is ignored.
    bytes.resize(ostrel::MaxDatagram, 0xEE);
    EXPECT_EQ(rig.Feed(bytes), Outcome::Handled);
    EXPECT_EQ(rig.target.Of("move").at(0).value, 31337.0);
    const StatusReport kept = rig.lastReport.Load();
    EXPECT_EQ(std::memcmp(&kept, &r, sizeof r), 0);
    EXPECT_TRUE(rig.reportReceived);
}

// ---- Datagrams of every kind ---------------------------------------------------------------

TEST(StatusDatagrams, EveryKindAndLengthIsTakenOrDroppedWithoutReadingPastIt) {
    StatusReport report = Report(true);
    std::vector<uint8_t> full = Bytes(&report, sizeof report);
    std::vector<uint8_t> shortReport(full.begin(), full.end() - 1);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        Outcome outcome;
        bool aliveAgain;  // the silence count restarts
    };
    // Fewer than 8 bytes is TooShort and does not restart the silence count, while any full header
    // does. A short report, a 39-byte probe packet and a 9-byte message are TooShort and counted.
    // Unknown and ignored codes are Ignored. Neither dropped nor ignored datagrams reach the
    // target.
    const std::vector<Case> cases = {
        {"no header", std::vector<uint8_t>(7, 0), Outcome::TooShort, false},
        {"report header only", Header(ostrel::STATUS_REPORT, 8), Outcome::TooShort, true},
        {"report one byte short", shortReport, Outcome::TooShort, true},
        {"whole report", full, Outcome::Handled, true},
        {"ignored code 0xD050", Header(ostrel::IGNORED_BOARD_CODE, 12), Outcome::Ignored, true},
        {"unknown code", Header(0xBEEF, 64), Outcome::Ignored, true},
        {"probe positions cut short", Header(ostrel::PROBE_TRIGGERED, 39), Outcome::TooShort, true},
        {"message without its length", Header(ostrel::BOARD_MESSAGE, 9), Outcome::TooShort, true},
        {"force sync, header only", Header(ostrel::FORCE_SYNC, 8), Outcome::Handled, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusRig rig;
        // An exact-size copy on the heap: a read past its end shows under the sanitizers.
        auto* exact = new uint8_t[c.bytes.size()];
        std::memcpy(exact, c.bytes.data(), c.bytes.size());
        const Outcome outcome =
            rig.processor.ProcessDatagram(exact, c.bytes.size(), rig.fields, rig.target);
        delete[] exact;
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(rig.silenceTicks.load() == 0, c.aliveAgain);
        // Only a Handled datagram at least a whole report long marks a report received; the
        // FORCE_SYNC case is Handled at 8 bytes and does not.
        EXPECT_EQ(rig.reportReceived, c.outcome == Outcome::Handled && c.bytes.size() >= 404);
        EXPECT_EQ(rig.processor.ShortDatagrams(), c.outcome == Outcome::TooShort ? 1u : 0u);
        if (c.outcome != Outcome::Handled) {
            EXPECT_TRUE(rig.target.calls.empty());
        }
    }
}

// The hold-off is 50 ms in ticks by integer division: 50 / 4 = 12, and 50 / 333 = 0.
TEST(StatusDatagrams, ForceSyncHoldsMotionForFiftyMillisecondsOfTicks) {
    StatusRig rig;
    rig.fields.loopIntervalMs = 4;
    rig.Feed(Header(ostrel::FORCE_SYNC, 12));
    EXPECT_EQ(rig.motionHoldOff.load(), 12);  // 50 / 4, truncated
    rig.fields.loopIntervalMs = 333;
    rig.Feed(Header(ostrel::FORCE_SYNC, 12));
    EXPECT_EQ(rig.motionHoldOff.load(), 0);
}

TEST(StatusDatagrams, ProbeTriggeredHandsOnTheEightPositions) {
    StatusRig rig;
    // Zero-initialised, so the magic is 0; the expected Handled shows this packet is taken by its
    // command.
    ostrel::ProbeTriggeredPacket packet{};
    packet.header.command = ostrel::PROBE_TRIGGERED;
    // -1 - 1000 * m gives eight distinct negative values, so a swapped, shifted or truncated copy
    // would show in the comparison.
    for (int m = 0; m < 8; ++m) packet.position[m] = -1000 * m - 1;
    EXPECT_EQ(rig.Feed(Bytes(&packet, sizeof packet)), Outcome::Handled);
    EXPECT_EQ(rig.target.probe,
              (std::vector<int32_t>{-1, -1001, -2001, -3001, -4001, -5001, -6001, -7001}));
}

TEST(StatusDatagrams, BoardMessagesAreTracedAndCutAtTheDatagramsEnd) {
    ConsoleFile& console = ConsoleFile::Get();
    const size_t mark = console.Mark();
    StatusRig rig;
    // The header, the declared length at offset 8, the text from offset 10: the datagram is
    // sized once and filled in place.
    auto message = [](uint16_t declared, const std::string& text) {
        std::vector<uint8_t> bytes = Header(ostrel::BOARD_MESSAGE, 10 + text.size());
        std::memcpy(bytes.data() + 8, &declared, 2);
        if (!text.empty()) std::memcpy(bytes.data() + 10, text.data(), text.size());
        return bytes;
    };
    // Declared length 5 cuts "hello world" to "hello". 60000 exceeds the 8 bytes present, so all
    // of "cut here" is traced and nothing past the datagram is read. Length 3 with no text gives
    // an empty message.
    EXPECT_EQ(rig.Feed(message(5, "hello world")), Outcome::Handled);
    EXPECT_EQ(rig.Feed(message(60000, "cut here")), Outcome::Handled);
    EXPECT_EQ(rig.Feed(message(3, "")), Outcome::Handled);
    const std::string text = console.Since(mark);
    EXPECT_NE(text.find("] Message from OSTREL: hello\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] Message from OSTREL: cut here\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] Message from OSTREL: \r\n"), std::string::npos) << text;
    // Board messages go only to the console; the target sees no call for any of them.
    EXPECT_TRUE(rig.target.calls.empty());
}

}  // namespace
