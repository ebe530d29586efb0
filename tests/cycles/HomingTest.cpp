// Homing's decisions against a recording target: what is sent to the board, what the host is
// told and when, for the axis kinds and the bad requests.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cycles/Homing.h"

namespace {

// Holds the arguments of one StartHoming call, so a test can check which motor was started and
// with what offset, speed, acceleration and flags.
struct Started {
    int motor;
    float offset, velocity, acceleration;
    uint32_t flags;
};

// Fake HomingTarget. Each side effect is logged as a short string in events, in call order. Traces
// are kept apart, and records are served from arrays that each test edits before it makes a
// request.
class RecordingTarget final : public HomingTarget {
public:
    // Defaults: all eight axes are enabled with 50 % home speed and offset 1.5, and every motor
    // slot is -1, so an axis has no motors until a test assigns them. Motors get 1000 counts per
    // unit, so velocity is 20000 / 1000 * 0.5 = 10 and acceleration is 100000 / 1000 = 100.
    RecordingTarget() {
        for (int a = 0; a < 8; ++a) {
            axes[a].enabled = 1;
            axes[a].homeSpeedPercent = 50.0;
            axes[a].homeOffset = 1.5;
            for (int& id : axes[a].motorIds) id = -1;
        }
        for (auto& m : motors) {
            m.countsPerUnit = 1000.0;
            m.maxVelocity = 20000.0;
            m.maxAccel = 100000.0;
        }
    }
    // Always succeeds, and the index is not checked, so tests keep axes within 0 to 7.
    bool AxisRecord(int axis, KoAxisInfo& info) override {
        info = axes[axis];
        return true;
    }
    bool MotorRecord(int motor, KoMotorInfo& info) override {
        info = motors[motor];
        return true;
    }
    // A slot still holding -1 reports no motor. This is how the "no master" case leaves axis 0
    // without a master.
    bool AxisMotor(int axis, int slot, int& motor) override {
        motor = axes[axis].motorIds[slot];
        return motor >= 0;
    }
    // One direction serves every axis; a test sets -1 to see it in the request trace.
    int HomeDirection(int) override { return homeDirection; }
    void AxisHomeComplete(int axis) override { Log("complete " + std::to_string(axis)); }
    void AxisDeref(int axis) override { Log("deref " + std::to_string(axis)); }
    void SetHomePosition(int motor, double counts) override {
        Log("home " + std::to_string(motor) + " " + std::to_string(static_cast<int>(counts)));
    }
    void ReportError(const char* text) override { Log(std::string("error ") + text); }
    void Trace(const char* text) override { traces.push_back(text); }
    // Records the call and logs "start N", then replies with the outcome in answer, so a test can
    // make the board refuse or stay silent.
    CommandResult StartHoming(uint8_t motor, float offset, float velocity, float acceleration,
                              uint32_t flags) override {
        started.push_back({motor, offset, velocity, acceleration, flags});
        Log("start " + std::to_string(motor));
        CommandResult result;
        result.outcome = answer;
        return result;
    }
    void ResetMotorPosition(int motor) override { Log("reset " + std::to_string(motor)); }
    void SyncSlavePositions() override { Log("sync slaves"); }
    // The drain hook runs once, on the first level read, and is cleared before it runs, so a
    // nested call cannot run it again. Levels are then consumed from the front; an empty list
    // reads as 0. For example, {5, 2, 0} gives two busy reads and then an empty buffer.
    uint32_t VectorLevel() override {
        if (duringDrain) {
            auto action = duringDrain;
            duringDrain = nullptr;
            action();
        }
        if (levels.empty()) return 0;
        const uint32_t level = levels.front();
        levels.erase(levels.begin());
        return level;
    }
    void Pause(uint32_t ms) override { Log("pause " + std::to_string(ms)); }
    // Keeps only the last hold-off, in ticks, and does not log it, so the event order tests are
    // unaffected.
    void SetMotionHoldOff(int32_t ticks) override { holdOff = ticks; }

    void Log(const std::string& line) { events.push_back(line); }
    bool Traced(const std::string& text) const {
        for (const auto& t : traces) {
            if (t == text) return true;
        }
        return false;
    }
    // Counts exact matches only, so "complete 0" does not count "complete 03".
    int Count(const std::string& line) const {
        int n = 0;
        for (const auto& e : events) n += e == line;
        return n;
    }

    KoAxisInfo axes[8] = {};
    KoMotorInfo motors[8] = {};
    int homeDirection = 1;
    CommandOutcome answer = CommandOutcome::Accepted;
    std::vector<uint32_t> levels;
    std::function<void()> duringDrain;
    std::vector<Started> started;
    std::vector<std::string> events;
    std::vector<std::string> traces;
    int32_t holdOff = 0;
};

// Fixture: eight motors with distinct control-input settings, a connected board and a 10 ms loop.
// Each test drives a single HomingCycle through requests and ticks.
class HomingTest : public ::testing::Test {
public:
    HomingTest() {
        for (int m = 0; m < 8; ++m) {
            // A home input other than kNoInput sends the motor through a board sequence rather
            // than zeroing it on the spot.
            settings[m].homeInput = static_cast<uint16_t>(m);  // a home switch each
            settings[m].controlInputSource = 2;
            settings[m].controlInputIndex = 10 + m;
            // A gain of 1 + m lets a test tell which motor's gain a slave kept; motor 1 has 2.0.
            settings[m].controlInputGain = 1.0f + static_cast<float>(m);
            // A nonzero output source counts as configured; the "no control output" case sets it
            // to 0 to make the request fail.
            settings[m].controlOutputSource = 3;
        }
        fields.connected = true;
        // Converts ticks to time: 500 ms is 50 ticks, 2000 ms of hold-off is 200, and the homing
        // limit is kHomingLimitMs / 10 ticks.
        fields.loopIntervalMs = 10;
        fields.motors = settings;
    }
    // Axis 0 on motors 0 (master) and 1.
    void DualMotorAxis() {
        target.axes[0].motorIds[0] = 0;
        target.axes[0].motorIds[1] = 1;
    }
    // Runs ticks with the given homing word.
    void TickWith(uint16_t homingWord, int ticks = 1) {
        // The word stays in fields after the call, so later ticks and PassWait see the same word.
        fields.report.homingWord = homingWord;
        for (int i = 0; i < ticks; ++i) homing.Tick(fields, target);
    }
    // The 500 ms wait (50 ticks at 10 ms): the next tick is the first supervised one.
    void PassWait() { TickWith(fields.report.homingWord, 49); }
    // Drains the control-input changes homing has queued, as (motor, input) pairs in the order
    // they were handed over. A second call sees only later changes.
    std::vector<std::pair<int, ControlInput>> TakeInputs() {
        std::vector<std::pair<int, ControlInput>> out;
        homing.TakeControlInputs([&](int m, const ControlInput& in) { out.push_back({m, in}); });
        return out;
    }

    HomingMotorSettings settings[8];
    HomingFields fields;
    RecordingTarget target;
    HomingCycle homing;
};

// Index pulse on and direction -1: only the master is started, and the slave is tied to it through
// its control input.
TEST_F(HomingTest, DualMotorAxisHomesWithTheMastersStartAndTheSlaveFollowing) {
    DualMotorAxis();
    target.homeDirection = -1;
    settings[0].useIndexPulse = true;
    homing.HomeAxisRequest(0, fields, target);

    ASSERT_EQ(target.started.size(), 1u);
    const Started& s = target.started[0];
    EXPECT_EQ(s.motor, 0);
    EXPECT_FLOAT_EQ(s.offset, 1.5f);          // the axis record's offset for the master
    EXPECT_FLOAT_EQ(s.velocity, 10.0f);       // 20000 / 1000 * 50 %
    EXPECT_FLOAT_EQ(s.acceleration, 100.0f);  // 100000 / 1000
    EXPECT_EQ(s.flags, 20u | 0x200u | 0x400u);
    EXPECT_TRUE(target.Traced("MSG_HOME_AXIS axis=0\n"));
    EXPECT_TRUE(target.Traced("Homing Requested on Motor: 0, dir: -1\n"));
    // Axes() and Motors() are bit masks. Only the master's bit is set here, because the slave is
    // not started.
    EXPECT_EQ(homing.Axes(), 1u);
    EXPECT_EQ(homing.Motors(), 1u);
    EXPECT_EQ(target.Count("complete 0"), 0);

    // The slave follows the master's index with its own gain; the master runs on the planner.
    auto inputs = TakeInputs();
    // Both motors move to source 1 with the master's index 10. The slave keeps its own gain of
    // 2.0.
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].first, 0);
    EXPECT_EQ(inputs[0].second.source, 1);
    EXPECT_EQ(inputs[0].second.index, 10);
    EXPECT_EQ(inputs[1].first, 1);
    EXPECT_EQ(inputs[1].second.source, 1);
    EXPECT_EQ(inputs[1].second.index, 10);
    EXPECT_FLOAT_EQ(inputs[1].second.gain, 2.0f);

    // Nothing is judged during the 500 ms wait, even with the homing word already clear.
    TickWith(0x0000, 49);
    EXPECT_EQ(homing.Motors(), 1u);
    // Running: left alone.
    TickWith(0x0001, 3);
    EXPECT_EQ(homing.Motors(), 1u);
    // Finished with home found: the host gets the reported position; the master's own input
    // comes back; the axis completes one pass later.
    fields.report.position[0] = -1234;
    // 0x0100 means motor 0 found and none running. The reported -1234 is handed over as counts,
    // and the hold-off becomes 2000 ms.
    TickWith(0x0100);
    EXPECT_EQ(target.Count("home 0 -1234"), 1);
    EXPECT_EQ(target.holdOff, 200);  // 2000 ms
    EXPECT_EQ(homing.Axes(), 1u);
    inputs = TakeInputs();
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].second.source, 2);
    // A motor still moving keeps the axis open.
    fields.movingMotors = 1;
    TickWith(0x0100, 3);
    EXPECT_EQ(homing.Axes(), 1u);
    fields.movingMotors = 0;
    TickWith(0x0100);
    EXPECT_EQ(homing.Axes(), 0u);
    EXPECT_EQ(target.Count("complete 0"), 1);
    EXPECT_EQ(target.Count("deref 0"), 0);
    EXPECT_EQ(target.Count("sync slaves"), 1);
    EXPECT_TRUE(target.Traced("Home Found for Axis 0\n"));
    EXPECT_TRUE(target.Traced("Homing Complete for All Selected Axis. Sync on Home Complete\n"));
    // At completion the hold-off drops from 200 ticks to 10.
    EXPECT_EQ(target.holdOff, 10);  // 100 ms
}

// With independentHome every motor is started, even motor 5 with no home input. Slaves carry their
// own offset and the extra 0x800 flag, and motor 5's homingType 40 replaces the base 20.
TEST_F(HomingTest, IndependentAxisStartsEveryMotorTheSlavesWithTheirOwnOffset) {
    DualMotorAxis();
    target.axes[0].motorIds[2] = 5;
    settings[0].independentHome = true;
    settings[1].homingOffset = 0.25;
    settings[5].homingOffset = -0.5;
    settings[5].homingType = 40;
    settings[5].homeInput = HomingCycle::kNoInput;
    homing.HomeAxisRequest(0, fields, target);

    ASSERT_EQ(target.started.size(), 3u);
    EXPECT_EQ(target.started[0].flags, 20u);
    EXPECT_FLOAT_EQ(target.started[0].offset, 1.5f);
    EXPECT_EQ(target.started[1].motor, 1);
    EXPECT_EQ(target.started[1].flags, 20u | 0x800u);
    EXPECT_FLOAT_EQ(target.started[1].offset, 0.25f);
    EXPECT_EQ(target.started[2].motor, 5);
    EXPECT_EQ(target.started[2].flags, 40u | 0x800u);
    EXPECT_FLOAT_EQ(target.started[2].offset, -0.5f);
    // Bits 0, 1 and 5: every started motor is tracked.
    EXPECT_EQ(homing.Motors(), 0x23u);
    // No slave is switched to follow: each runs on the planner with its own index.
    for (const auto& [m, in] : TakeInputs()) EXPECT_EQ(in.index, 10 + m) << m;

    // One motor finishes early; the axis waits for the others.
    PassWait();
    // 0x0122 decodes as motor 0 found (high byte 0x01) and motors 1 and 5 running (low byte 0x22),
    // so only bit 0 leaves Motors.
    TickWith(0x0122);  // motors 1 and 5 running, motor 0 found
    EXPECT_EQ(homing.Motors(), 0x22u);
    // 0x2200 reports motors 1 and 5 found. The first tick settles them and the second completes
    // the axis. Motor 1's position is reported as 0.
    TickWith(0x2200);
    TickWith(0x2200);
    EXPECT_EQ(homing.Axes(), 0u);
    EXPECT_EQ(target.Count("home 1 0"), 1);
    EXPECT_EQ(target.Count("complete 0"), 1);
}

// Nothing is sent to the board. The whole sequence, from pause to completion, happens inside the
// request, so no tick is needed.
TEST_F(HomingTest, MotorWithoutHomeInputIsZeroedAtOnce) {
    target.axes[2].motorIds[0] = 2;
    settings[2].homeInput = HomingCycle::kNoInput;
    settings[2].homingType = 20;
    homing.HomeAxisRequest(2, fields, target);

    EXPECT_TRUE(target.started.empty());
    const std::vector<std::string> expected = {"pause 100", "reset 2", "home 2 0", "complete 2"};
    EXPECT_EQ(target.events, expected);
    EXPECT_EQ(homing.Axes(), 0u);
    EXPECT_EQ(homing.Motors(), 0u);
    EXPECT_TRUE(target.Traced("Home Found for Motor 2\n"));
    EXPECT_TRUE(target.Traced("Home Found for Axis 2\n"));
}

// Each motor is reset, but the axis completes once, not once per motor.
TEST_F(HomingTest, DualAxisWithoutHomeInputsZeroesBothAndCompletesOnce) {
    DualMotorAxis();
    settings[0].homeInput = settings[1].homeInput = HomingCycle::kNoInput;
    homing.HomeAxisRequest(0, fields, target);
    EXPECT_EQ(target.Count("reset 0"), 1);
    EXPECT_EQ(target.Count("reset 1"), 1);
    EXPECT_EQ(target.Count("complete 0"), 1);
    EXPECT_EQ(homing.Axes(), 0u);
}

// The refusal emits its own complete and deref while the first homing still runs. That homing
// later completes too, so "complete 0" is counted twice.
TEST_F(HomingTest, SecondRequestForAHomingAxisIsRefusedAndReleased) {
    DualMotorAxis();
    homing.HomeAxisRequest(0, fields, target);
    ASSERT_EQ(homing.Motors(), 1u);
    target.events.clear();

    homing.HomeAxisRequest(0, fields, target);
    EXPECT_TRUE(target.Traced("ERROR: Axis 0 is already homing\n"));
    const std::vector<std::string> expected = {"complete 0", "deref 0"};
    EXPECT_EQ(target.events, expected);
    EXPECT_EQ(target.started.size(), 1u);
    // The running homing goes on and completes as before.
    EXPECT_EQ(homing.Axes(), 1u);
    EXPECT_EQ(homing.Motors(), 1u);
    PassWait();
    // One tick records home found; the next completes the axis.
    TickWith(0x0100, 2);
    EXPECT_EQ(homing.Axes(), 0u);
    EXPECT_EQ(target.Count("complete 0"), 2);
}

// Each busy read costs a 10 ms pause. The empty read is followed by a 100 ms pause, and only then
// does the start go out.
TEST_F(HomingTest, MotionBufferDrainsBeforeTheStart) {
    DualMotorAxis();
    target.levels = {5, 2, 0};
    homing.HomeAxisRequest(0, fields, target);
    const std::vector<std::string> expected = {"pause 10", "pause 10", "pause 100", "start 0"};
    EXPECT_EQ(target.events, expected);
    // A tick while the start is in progress supervises nothing.
    EXPECT_EQ(homing.WaitTicks(), 50u);
}

// Reset is called from inside the drain loop. The request must see that it was reset and skip the
// start, which yields a second deref for the abandoned start.
TEST_F(HomingTest, DisarmWhileTheBufferDrainsStartsNothing) {
    DualMotorAxis();
    target.levels = {3, 0};
    target.duringDrain = [&] { homing.Reset(target); };
    homing.HomeAxisRequest(0, fields, target);
    EXPECT_TRUE(target.started.empty());
    EXPECT_EQ(homing.Axes(), 0u);
    EXPECT_EQ(homing.Motors(), 0u);
    // Released by the disarm, and once more for the failed start.
    EXPECT_EQ(target.Count("deref 0"), 2);
    // The slave does not stay on the master's channel.
    for (const auto& [m, in] : TakeInputs()) EXPECT_EQ(in.source, 2) << m;
}

// 1000 entries outlast 500 reads, so the list never runs dry; a dry list would read 0 and let the
// start go out.
TEST_F(HomingTest, ABufferThatNeverEmptiesEndsTheWaitWithTheOperatorsErrorAfterFiveSeconds) {
    DualMotorAxis();
    // The board reports 7 vectors for ever: 500 pauses of 10 ms, then the start is abandoned.
    target.levels.assign(1000, 7);
    homing.HomeAxisRequest(0, fields, target);
    EXPECT_TRUE(target.started.empty());
    EXPECT_EQ(target.Count("pause 10"), 500);
    EXPECT_EQ(homing.Axes(), 0u);
    EXPECT_EQ(homing.Motors(), 0u);
    EXPECT_EQ(target.Count("deref 0"), 1);
    EXPECT_EQ(target.Count("error Homing Failed. Axis 0: the controller's motion buffer did not "
                           "empty."),
              1);
    for (const auto& [m, in] : TakeInputs()) EXPECT_EQ(in.source, 2) << m;
}

// Requests that end without a board sequence: the text, the host released, no motor slaved.
TEST_F(HomingTest, BadRequestsEndReleased) {
    struct Case {
        const char* name;
        void (*arrange)(HomingTest&);
        std::string text;  // trace or error
        bool error;
    };
    // Cases flagged as errors reach ReportError, which logs them with the "error " prefix; the
    // others reach Trace and are matched there.
    const Case cases[] = {
        {"no master", [](HomingTest&) {},
         "error ERROR: Homing error. Axis 0 has no master motor.\n", true},
        {"no control output",
         [](HomingTest& t) {
             t.DualMotorAxis();
             t.settings[0].controlOutputSource = 0;
         },
         "ERROR: Axis 0 not enabled.  Check Config\n", false},
        {"no configuration",
         [](HomingTest& t) {
             t.DualMotorAxis();
             t.fields.motors = nullptr;
         },
         "ERROR: Axis 0 not enabled.  Check Config\n", false},
        {"not connected",
         [](HomingTest& t) {
             t.DualMotorAxis();
             t.fields.connected = false;
         },
         "ERROR: No TCP/IP Connection for axis 0\n", false},
        {"refused",
         [](HomingTest& t) {
             t.DualMotorAxis();
             t.target.answer = CommandOutcome::Refused;
         },
         "error ERROR: Failed to start Homing Sequence on Motor 0. Try homing again or Jog Axis "
         "to move away from Index pulse and/or home sensor",
         true},
        {"no answer",
         [](HomingTest& t) {
             t.DualMotorAxis();
             t.target.answer = CommandOutcome::NoAnswer;
         },
         "error ERROR Starting Homing for Motor 0. No Response", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reassigning the target also clears duringDrain, answer and every log.
        target = RecordingTarget();
        // Restores what earlier cases changed: output source 0, a null motors pointer and a
        // dropped connection.
        for (int m = 0; m < 8; ++m) settings[m].controlOutputSource = 3;
        fields.motors = settings;
        fields.connected = true;
        HomingCycle fresh;
        c.arrange(*this);
        fresh.HomeAxisRequest(0, fields, target);
        if (c.error) {
            EXPECT_EQ(target.Count(c.text), 1);
        } else {
            EXPECT_TRUE(target.Traced(c.text));
        }
        EXPECT_EQ(target.Count("complete 0"), 1);
        EXPECT_EQ(target.Count("deref 0"), 1);
        EXPECT_EQ(fresh.Axes(), 0u);
        EXPECT_EQ(fresh.Motors(), 0u);
        // Every motor's last control input is its configured one.
        fresh.TakeControlInputs([&](int m, const ControlInput& in) {
            EXPECT_EQ(in.source, settings[m].controlInputSource) << m;
            EXPECT_EQ(in.index, settings[m].controlInputIndex) << m;
        });
        // Nothing is left for supervision.
        fields.report.homingWord = 0;
        // Sixty ticks outlast the 50-tick wait, so a motor still tracked would be judged with word
        // 0 and complete the axis a second time.
        for (int i = 0; i < 60; ++i) fresh.Tick(fields, target);
        EXPECT_EQ(target.Count("complete 0"), 1);
    }
}

// Unlike a bad request, a disabled axis produces no completion, deref or trace at all.
TEST_F(HomingTest, DisabledAxisGetsNoReply) {
    DualMotorAxis();
    target.axes[0].enabled = 0;
    homing.HomeAxisRequest(0, fields, target);
    EXPECT_TRUE(target.events.empty());
    EXPECT_TRUE(target.traces.empty());
}

// With word 0 after the wait, the motor fails on that tick. The axis completes and is released on
// the next tick, with no "Home Found" trace.
TEST_F(HomingTest, HomeNotFoundFailsTheAxisWhenItCompletesAPassLater) {
    DualMotorAxis();
    homing.HomeAxisRequest(0, fields, target);
    PassWait();
    TickWith(0x0000);  // ended without home found
    EXPECT_EQ(target.Count("error Homing Failed for Motor 0"), 1);
    EXPECT_EQ(target.Count("complete 0"), 0);
    TickWith(0x0000);
    EXPECT_EQ(target.Count("complete 0"), 1);
    EXPECT_EQ(target.Count("deref 0"), 1);
    EXPECT_FALSE(target.Traced("Home Found for Axis 0\n"));
}

// A board that never reports a homing finished (its running bit stays set): the motor fails
// once the limit has passed, the axis is released, and the operator is told.
TEST_F(HomingTest, AHomingTheBoardNeverFinishesFailsAfterTheLimit) {
    DualMotorAxis();
    homing.HomeAxisRequest(0, fields, target);
    PassWait();
    // The limit counts from the first supervised tick: limitTicks - 1 running ticks pass quietly
    // and the next one fails the motor.
    const int limitTicks = static_cast<int>(HomingCycle::kHomingLimitMs) / fields.loopIntervalMs;
    TickWith(0x0001, limitTicks - 1);
    EXPECT_EQ(target.Count("error Homing Failed for Motor 0"), 0);
    EXPECT_EQ(homing.Motors(), 0x01u);
    TickWith(0x0001);
    EXPECT_EQ(target.Count("error Homing Failed for Motor 0"), 1);
    EXPECT_TRUE(target.Traced("Homing of Motor 0 not finished by the controller within 120 s\n"));
    EXPECT_EQ(homing.Motors(), 0u);
    // A "home found" the board might still show does not count.
    TickWith(0x0101);
    EXPECT_EQ(target.Count("complete 0"), 1);
    EXPECT_EQ(target.Count("deref 0"), 1);
    EXPECT_EQ(homing.Axes(), 0u);
    EXPECT_EQ(target.Count("error Homing Failed for Motor 0"), 1);

    // The next homing of the axis gets the whole limit again.
    homing.HomeAxisRequest(0, fields, target);
    PassWait();
    TickWith(0x0001, limitTicks - 1);
    EXPECT_EQ(target.Count("error Homing Failed for Motor 0"), 1);
}

TEST_F(HomingTest, MotorUnderBoardControlKeepsThePlannerSourceWhenItFinishes) {
    DualMotorAxis();
    homing.HomeAxisRequest(0, fields, target);
    // Discards the request's switches, so only the change made at the finish is examined.
    TakeInputs();
    PassWait();
    // With this fault-word bit set at the finish, the master keeps source 1 and index 10 rather
    // than returning to its configured source 2.
    fields.report.faultWord = 1u << 24;
    TickWith(0x0100);
    const auto inputs = TakeInputs();
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].second.source, 1);
    EXPECT_EQ(inputs[0].second.index, 10);
}

// Reset walks the homing axes in ascending order, completing and releasing each one. 0x09 covers
// axes 0 and 3.
TEST_F(HomingTest, DisarmCompletesAndReleasesEveryHomingAxis) {
    DualMotorAxis();
    target.axes[3].motorIds[0] = 3;
    homing.HomeAxisRequest(0, fields, target);
    homing.HomeAxisRequest(3, fields, target);
    ASSERT_EQ(homing.Axes(), 0x09u);
    target.events.clear();
    homing.Reset(target);
    const std::vector<std::string> expected = {"complete 0", "deref 0", "complete 3", "deref 3"};
    EXPECT_EQ(target.events, expected);
    EXPECT_TRUE(target.Traced("Homing flag cleared for Axis 3\n"));
    EXPECT_EQ(homing.Axes(), 0u);
    EXPECT_EQ(homing.Motors(), 0u);
    // The switches queued by the two requests were never taken, yet none remain after Reset.
    EXPECT_TRUE(TakeInputs().empty());
}

}  // namespace
