// The rigid tap cycle against a recording target: which spindles and Z axes it accepts, the
// set points of START_RIGID_TAP from the host's move and the registers, the depth check, the
// board's refusals, and the supervision until the spindle has stopped.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cycles/RigidTap.h"
#include "link/Protocol.h"

namespace {

// Serves one fixed tapping move and a register table, returns a settable board answer, and records
// every sent packet, error, trace and side effect for the tests to inspect.
class RecordingRigidTap final : public RigidTapTarget {
public:
    RecordingRigidTap() {
        // Default move: 1000 RPM in direction 1 at feed 100, Z from 0 to -2500 counts, which at
        // the 1000 counts per unit of Fields is a tap 2.5 units deep.
        move.spindleRPM = 1000.0;
        move.feedRate = 100.0;
        move.spindleDirection = 1;
        move.start[2].position = 0.0;
        move.end[2].position = -2500.0;
        // Register returns false for any register missing from this map; tests that replace or
        // shrink the map check what the cycle uses when a register cannot be read.
        registers = {{NamedRegister::RTapDeccelTime, 2.0},   {NamedRegister::RTapMinTapRPM, 100.0},
                     {NamedRegister::RTapMinTapTime, 1.0},   {NamedRegister::RTapDriftRevs, 2.0},
                     {NamedRegister::RTapRetractDelay, 250}, {NamedRegister::RTapRetractRatio, 1.5},
                     {NamedRegister::RTapUseIndexPulse, 0}};
    }
    bool ReadMove(KoRigidTapRecord& record) override {
        record = move;
        return true;
    }
    int SpindleRange() override { return 0; }
    // Ignores the range argument, so one maxRpm applies whatever SpindleRange returns.
    double MaxRpm(int) override { return maxRpm; }
    bool Register(NamedRegister which, double& value) override {
        const auto it = registers.find(which);
        if (it == registers.end()) return false;
        value = it->second;
        return true;
    }
    // The feed mode is a G code number: 94 is read as units per minute and 95 as units per
    // revolution, per the pitch cases below.
    double FeedMode() override { return feedMode; }
    CommandResult SendStart(const ostrel::StartRigidTapPacket& p) override {
        sent.push_back(p);
        return answer;
    }
    void SetSequenceHold(bool hold) override { sequenceHold = hold; }
    void PauseMotion() override { ++pauses; }
    void ReleaseSpindle() override { ++released; }
    // Requests accumulate by OR, so the final value is the union of every bit asked for.
    void RequestControlBits(uint32_t bits) override { controlBits |= bits; }
    void ResendSpindle() override { ++resends; }
    void ReportError(const char* text) override { errors.push_back(text); }
    // Traces are appended to one string and searched with find, so trace order is never checked.
    void Trace(const char* text) override { traces += text; }

    KoRigidTapRecord move{};
    double maxRpm = 1000.0;
    double feedMode = 94.0;
    std::map<NamedRegister, double> registers;
    std::vector<ostrel::StartRigidTapPacket> sent;
    // Accepted by default; the refusal tests overwrite it before Start.
    CommandResult answer{CommandOutcome::Accepted, 0};
    bool sequenceHold = false;
    int pauses = 0;
    int released = 0;
    uint32_t controlBits = 0;
    int resends = 0;
    std::vector<std::string> errors;
    std::string traces;
};

// An analog spindle with an encoder; Z = motor 2 with slaves 3 and 0.
RigidTapSetup Mill() {
    // Spindle type 2 with sync source 1 is a combination Prepare accepts, per the first test's
    // cases.
    RigidTapSetup s;
    s.spindleType = 2;
    s.rpmSyncSource = 1;
    s.zMotor = 2;
    // zAxisMotors lists the Z master first; the packet's slave mask gets only bit 3, so neither
    // the master nor motor 0 is counted.
    s.zAxisMotors[0] = 2;
    s.zAxisMotors[1] = 3;
    s.zAxisMotors[2] = 0;
    s.spindleMotor = 6;
    return s;
}

// 1000 counts per unit converts the move's counts to units; the 10 ms loop interval turns the
// start's 500 ms wait into 50 polls.
RigidTapStartFields Fields() {
    RigidTapStartFields f;
    f.countsPerUnit = 1000.0;
    f.loopIntervalMs = 10;
    return f;
}

TEST(RigidTapPrepare, OnlyAnAnalogSpindleWithEncoderAndARealZHoldTheMotion) {
    struct Case {
        int32_t type, sync;
        int z;
        const char* error;  // nullptr: prepared
    } cases[] = {
        {1, 1, 2, nullptr},
        {2, 1, 0, nullptr},
        {3, 1, 2,
         "Rigid Tap Failed. Either (+/- 10V), or (0-10V) spindle and spindle encoder required."},
        {2, 0, 2,
         "Rigid Tap Failed. Either (+/- 10V), or (0-10V) spindle and spindle encoder required."},
        {2, 1, -1, "Rigid Tap Failed. Invalid Z master motor."},
        {1, 1, 8, "Rigid Tap Failed. Invalid Z master motor."},
    };
    // Types 1 and 2 pass with sync 1, while type 3 or sync 0 fails with the spindle message; Z
    // motors 0 and 2 pass while -1 and 8 fail. Each failure ends the cycle at once with error code
    // 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.sync) + "/" +
                     std::to_string(c.z));
        RigidTapSetup setup = Mill();
        setup.spindleType = c.type;
        setup.rpmSyncSource = c.sync;
        setup.zMotor = c.z;
        RigidTapCycle cycle;
        RecordingRigidTap target;
        cycle.Prepare(setup, target);
        if (c.error == nullptr) {
            // A prepared cycle is not done; only Start and the polls that follow can finish it.
            EXPECT_FALSE(cycle.Done());
            EXPECT_TRUE(target.sequenceHold);
            // Streaming waits until the board is empty and still before the tap goes out.
            EXPECT_EQ(target.pauses, 1);
            EXPECT_TRUE(target.errors.empty());
        } else {
            EXPECT_TRUE(cycle.Done());
            EXPECT_EQ(cycle.ErrorCode(), 1);
            EXPECT_FALSE(target.sequenceHold);
            EXPECT_EQ(target.pauses, 0);
            ASSERT_EQ(target.errors.size(), 1u);
            EXPECT_EQ(target.errors[0], c.error);
            // Nothing is started for a cycle that could not be prepared.
            EXPECT_FALSE(cycle.Start(Fields(), target));
            EXPECT_TRUE(target.sent.empty());
        }
    }
}

TEST(RigidTapStart, TheSetPointsOfADeepEnoughTap) {
    RigidTapCycle cycle;
    RecordingRigidTap target;
    cycle.Prepare(Mill(), target);
    ASSERT_TRUE(cycle.Start(Fields(), target));
    ASSERT_EQ(target.sent.size(), 1u);
    const ostrel::StartRigidTapPacket& p = target.sent[0];
    EXPECT_EQ(p.slaveMask, 0x08u);  // motor 3; motor 0 is not counted
    EXPECT_EQ(p.retractDelay, 250);
    // -2500 counts / 1000 counts per unit = -2.5 units.
    EXPECT_FLOAT_EQ(p.depth, -2.5f);
    EXPECT_FLOAT_EQ(p.startPosition, 0.0f);
    // Feed 100 units/min at 1000 RPM is 0.1 units per revolution, sent as 10 threads per unit.
    EXPECT_FLOAT_EQ(p.pitch, 10.0f);
    // Stopping distance 2.2 units: slowing starts 2.2 above the bottom (-0.3), drifting 0.2.
    EXPECT_NEAR(p.decelFraction, 0.3 / 2.5, 1e-6);
    // Both fractions are measured from the start along the 2.5-unit depth: drifting starts 0.2
    // above the bottom, at 2.3, and 2.3 / 2.5 = 0.92.
    EXPECT_NEAR(p.driftFraction, 2.3 / 2.5, 1e-6);
    EXPECT_FLOAT_EQ(p.cutRpm, 1000.0f);
    // The retract RPM is the cut RPM times RTapRetractRatio: 1000 × 1.5 = 1500.
    EXPECT_FLOAT_EQ(p.retractRpm, 1500.0f);
    EXPECT_FLOAT_EQ(p.minTapRpm, 100.0f);
    EXPECT_FLOAT_EQ(p.maxRpm, 1000.0f);
    EXPECT_EQ(p.zMotor, 2);
    EXPECT_EQ(p.spindleMotor, 6);
    EXPECT_EQ(p.spindleDirection, 1);
    EXPECT_EQ(p.waitIndexPulse, 0);
    EXPECT_TRUE(target.errors.empty());
    // The spindle is handed over exactly once, and only after an accepted start; every refusal
    // test expects 0.
    EXPECT_EQ(target.released, 1);
    // The hold stays on while the board runs the tap; only the end of supervision in Poll releases
    // it.
    EXPECT_TRUE(target.sequenceHold);
    EXPECT_EQ(cycle.WaitTicks(), 50);  // 500 ms at 10 ms
    EXPECT_NE(target.traces.find("RigidTap MODE[94] inches/min pitch calculation set. "
                                 "Pitch(TPI)=10)\n"),
              std::string::npos);
    EXPECT_NE(target.traces.find("Rigid Tap Starting...\n"), std::string::npos);
}

TEST(RigidTapStart, ATapShorterThanTheStoppingDistanceIsRefusedWithBothDistances) {
    RigidTapCycle cycle;
    RecordingRigidTap target;
    // -2000 counts is 2.0 units, shorter than the 2.2-unit stopping distance of the default move,
    // so the error quotes 2.2 against -2.0.
    target.move.end[2].position = -2000.0;
    cycle.Prepare(Mill(), target);
    EXPECT_FALSE(cycle.Start(Fields(), target));
    EXPECT_TRUE(target.sent.empty());
    // The host gets its motion back at once, not at the next disarm.
    EXPECT_FALSE(target.sequenceHold);
    ASSERT_EQ(target.errors.size(), 1u);
    EXPECT_EQ(target.errors[0],
              "ERROR: The specified RPM or Feedrate was too much for the current cycle "
              "(CutDistance=2.200000, DepthDistance=-2.000000)");
}

TEST(RigidTapStart, PitchFromEitherFeedModeAndTheRpmCappedToTheRange) {
    struct Case {
        double feedMode, feed, rpm, max;
        float pitch, cut, decelFraction;
    } cases[] = {
        // G94 100 units/min at 1000 RPM and G95 0.1 units/rev: both 10 threads per unit.
        {94, 100.0, 1000, 1000, 10.0f, 1000.0f, 0.0f},
        {95, 0.1, 1000, 1000, 10.0f, 1000.0f, 0.0f},
        // 3000 RPM on a 2000 RPM range: capped, and the deceleration time is the register's
        // own (2000 / 2000): 1 s from 2000 RPM at 10 threads per unit = 1.667 units of 5.
        {95, 0.1, 3000, 2000, 10.0f, 2000.0f, static_cast<float>(1.0 - 1.0 / 6.0 / 5.0 * 10.0)},
    };
    // In the capped case 3000 RPM is cut to 2000, and the 1.667-unit stopping distance on a 5-unit
    // tap gives decelFraction 1 - 1.667 / 5 ≈ 0.667.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feedMode);
        RigidTapCycle cycle;
        RecordingRigidTap target;
        // Only the deceleration time stays readable; the retract ratio and index pulse then fall
        // back to 1 and 0, as the checks below expect.
        target.registers = {{NamedRegister::RTapDeccelTime, 1.0}};
        target.feedMode = c.feedMode;
        target.move.feedRate = c.feed;
        target.move.spindleRPM = c.rpm;
        // -5000 counts makes a 5-unit tap, deep enough for every case here.
        target.move.end[2].position = -5000.0;
        target.maxRpm = c.max;
        cycle.Prepare(Mill(), target);
        ASSERT_TRUE(cycle.Start(Fields(), target));
        const ostrel::StartRigidTapPacket& p = target.sent.at(0);
        EXPECT_FLOAT_EQ(p.pitch, c.pitch);
        EXPECT_FLOAT_EQ(p.cutRpm, c.cut);
        // A decelFraction of 0 in the table means it is not checked; only the capped case checks
        // it and the cap trace.
        if (c.decelFraction != 0.0f) {
            EXPECT_NEAR(p.decelFraction, c.decelFraction, 1e-5);
            EXPECT_NE(target.traces.find("Capping value to maxRPM"), std::string::npos);
        }
        // Registers the host cannot read: ratio 1, no index pulse.
        EXPECT_FLOAT_EQ(p.retractRpm, c.cut);
        EXPECT_EQ(p.waitIndexPulse, 0);
    }
}

TEST(RigidTapStart, AnyIndexPulseSettingButZeroWaitsForTheIndex) {
    // Values 1, 7 and -1 all send waitIndexPulse 1; only a register value of exactly 0, the
    // default map's, sends 0.
    for (double setting : {1.0, 7.0, -1.0}) {
        RigidTapCycle cycle;
        RecordingRigidTap target;
        target.registers[NamedRegister::RTapUseIndexPulse] = setting;
        cycle.Prepare(Mill(), target);
        ASSERT_TRUE(cycle.Start(Fields(), target));
        EXPECT_EQ(target.sent.at(0).waitIndexPulse, 1);
    }
}

TEST(RigidTapStart, BadMovesAreRefusedBeforeAnythingIsSentAndReleaseTheHold) {
    struct Case {
        const char* name;
        double feed, rpm;
        int32_t direction;
        double retractRatio;
        const char* error;
    } cases[] = {
        {"zero feed", 0.0, 1000, 1, 1.5, "Rigid tap feedrate cannot be zero."},
        {"negative feed", -100.0, 1000, 1, 1.5,
         "Rigid Tap Failed. The thread pitch must be above zero."},
        {"zero rpm", 100.0, 0, 1, 1.5, "Rigid Tap Failed. The spindle RPM must be above zero."},
        {"negative rpm", 100.0, -500, 1, 1.5,
         "Rigid Tap Failed. The spindle RPM must be above zero."},
        {"no direction", 100.0, 1000, 0, 1.5, "Invalid Rigid Tap spindle direction"},
        // The register keeps 0 for any ratio below 1: a retract at 0 RPM never backs out.
        {"retract ratio 0", 100.0, 1000, 1, 0.0,
         "Rigid Tap Failed. The retract ratio must be 1 or above (RTapRetractRatio=0.000000)."},
        {"retract ratio 0.5", 100.0, 1000, 1, 0.5,
         "Rigid Tap Failed. The retract ratio must be 1 or above (RTapRetractRatio=0.500000)."},
    };
    // Each case breaks one field of an otherwise valid move: a zero feed has its own message while
    // a negative feed fails the pitch check; the RPM must be positive, the direction nonzero and
    // the retract ratio at least 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigidTapCycle cycle;
        RecordingRigidTap target;
        target.move.feedRate = c.feed;
        target.move.spindleRPM = c.rpm;
        target.move.spindleDirection = c.direction;
        target.registers[NamedRegister::RTapRetractRatio] = c.retractRatio;
        cycle.Prepare(Mill(), target);
        // Prepare must have taken the hold first, so the later check that Start dropped it tests
        // the refusal path.
        ASSERT_TRUE(target.sequenceHold);
        EXPECT_FALSE(cycle.Start(Fields(), target));
        EXPECT_TRUE(target.sent.empty());
        ASSERT_EQ(target.errors.size(), 1u);
        EXPECT_EQ(target.errors[0], c.error);
        // No spindle hand-over happens for a move refused before anything was sent.
        EXPECT_EQ(target.released, 0);
        EXPECT_FALSE(target.sequenceHold);
    }
}

TEST(RigidTapStart, TheBoardsRefusalsReleaseTheHoldWithTheirTexts) {
    struct Case {
        CommandResult answer;
        const char* error;
    } cases[] = {
        {{CommandOutcome::Refused, 1}, "Rigid Tap Failed. Invalid motor selected"},
        {{CommandOutcome::Refused, 2}, "Rigid Tap Failed. Switch motor control failed."},
        {{CommandOutcome::Refused, 3}, "Rigid Tap Failed. The selected spindle type is not valid"},
        {{CommandOutcome::Refused, 97}, "Rigid Tap Failed. Index pulse must first be deactivated"},
        {{CommandOutcome::Refused, 98}, "Rigid Tap Failed. Rigid Tap motion already in process"},
        {{CommandOutcome::Refused, 42}, ""},
        {{CommandOutcome::NoAnswer, 0}, ""},
    };
    // Statuses 1, 2, 3, 97 and 98 each map to their own text; any other status such as 42, and a
    // missing answer, still report exactly one error, with empty text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.status);
        RigidTapCycle cycle;
        RecordingRigidTap target;
        target.answer = c.answer;
        cycle.Prepare(Mill(), target);
        ASSERT_TRUE(target.sequenceHold);
        EXPECT_FALSE(cycle.Start(Fields(), target));
        EXPECT_FALSE(target.sequenceHold);
        ASSERT_EQ(target.errors.size(), 1u);
        EXPECT_EQ(target.errors[0], c.error);
        EXPECT_EQ(target.released, 0);
    }
}

TEST(RigidTapPoll, FinishesOnlyAfterTheWaitOnceTheSpindleStoppedAndZIsStill) {
    RigidTapCycle cycle;
    RecordingRigidTap target;
    cycle.Prepare(Mill(), target);
    ASSERT_TRUE(cycle.Start(Fields(), target));
    // All-zero poll fields: spindle at 0 RPM, no motor moving and no homing bit set.
    const RigidTapPollFields still{};
    // 49 polls stay inside the 50-tick wait set by Start, so even a still machine is not done yet.
    for (int i = 0; i < 49; ++i) ASSERT_TRUE(cycle.Poll(still, target));
    EXPECT_FALSE(cycle.Done());

    RigidTapPollFields turning;
    turning.spindleSpeed = 12.5;
    RigidTapPollFields moving;
    moving.movingMotors = 0x04;
    RigidTapPollFields zRunning;
    // homingWord has one bit per motor; bit 2 is the Z master, motor 2 in Mill.
    zRunning.homingWord = 1u << 2;
    RigidTapPollFields otherRunning;
    otherRunning.homingWord = 1u << 5;
    // Past the wait, a turning spindle, a moving Z and Z's homing bit each keep the cycle going,
    // and none resends the spindle.
    for (const RigidTapPollFields& busy : {turning, moving, zRunning}) {
        EXPECT_TRUE(cycle.Poll(busy, target));
        EXPECT_FALSE(cycle.Done());
    }
    EXPECT_EQ(target.resends, 0);
    EXPECT_TRUE(target.sequenceHold);

    // A homing bit on motor 5, which is not Z, does not hold the cycle, so this poll finishes it.
    EXPECT_TRUE(cycle.Poll(otherRunning, target));
    EXPECT_TRUE(cycle.Done());
    // Finishing drops the hold, resends the spindle once and requests abort and positions-changed
    // together.
    EXPECT_FALSE(target.sequenceHold);
    EXPECT_EQ(target.resends, 1);
    EXPECT_EQ(target.controlBits, ostrel::ControlAbort | ostrel::ControlPositionsChanged);
    EXPECT_NE(target.traces.find("Rigid Tap Sequence completed successfully\n"), std::string::npos);
}

TEST(RigidTapPoll, ASpindleThatDithersAroundZeroEndsTheCycleOnceZHasBeenStillASecond) {
    // An encoder one count off each way: the averaged speed never reads exactly 0.
    RigidTapCycle dither;
    RecordingRigidTap second;
    dither.Prepare(Mill(), second);
    ASSERT_TRUE(dither.Start(Fields(), second));
    RigidTapPollFields plus;
    plus.spindleSpeed = 7.5;
    RigidTapPollFields minus;
    minus.spindleSpeed = -7.5;
    RigidTapPollFields zMoving = plus;
    zMoving.movingMotors = 0x04;
    for (int i = 0; i < 49; ++i) dither.Poll(zMoving, second);  // the start's wait
    // Z still moving resets nothing but keeps the cycle going however long it takes.
    for (int i = 0; i < 500; ++i) dither.Poll(zMoving, second);
    EXPECT_FALSE(dither.Done());
    // Z still: 1000 ms at 10 ms per tick, then the cycle ends with its trace.
    for (int i = 0; i < 99; ++i) dither.Poll(i % 2 == 0 ? plus : minus, second);
    EXPECT_FALSE(dither.Done());
    // The hundredth Z-still poll ends the cycle despite the 7.5 RPM reading, with the same release
    // and spindle resend as a normal end.
    dither.Poll(plus, second);
    EXPECT_TRUE(dither.Done());
    EXPECT_FALSE(second.sequenceHold);
    EXPECT_EQ(second.resends, 1);
    // The trace quotes the last speed read and the time Z was still.
    EXPECT_NE(second.traces.find("Z is still but the spindle reads 7.5 RPM after 1000 ms"),
              std::string::npos);

    // Below 1 RPM the spindle counts as stopped.
    RigidTapCycle slow;
    RecordingRigidTap third;
    slow.Prepare(Mill(), third);
    ASSERT_TRUE(slow.Start(Fields(), third));
    RigidTapPollFields creeping;
    // The check uses the speed's magnitude, so a negative creep of 0.4 RPM also counts as stopped.
    creeping.spindleSpeed = -0.4;
    // The 50th poll completes the start's wait, and with Z still and the spindle counted as
    // stopped the cycle ends at once with the normal success trace.
    for (int i = 0; i < 50; ++i) slow.Poll(creeping, third);
    EXPECT_TRUE(slow.Done());
    EXPECT_NE(third.traces.find("Rigid Tap Sequence completed successfully\n"), std::string::npos);
}

}  // namespace
