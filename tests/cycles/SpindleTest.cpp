// The spindle output against a recording target: the DAC volts of the analog types, the
// board velocity move of a motor spindle with its hand-over between host axis and board, and
// the values that must never turn the spindle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cycles/Spindle.h"

namespace {

// Stands in for the board and host behind the spindle control and keeps a record of every call.
// DAC volts are kept in order, and motor actions become short strings such as "move 5" or "map 3
// 5". Traces are joined into one string and errors go into a list. MoveVelocity answers with
// `answer` and `status`, so a test can make the board refuse or stay silent.
class RecordingSpindle final : public SpindleTarget {
public:
    // The range is always 0, which is why the resend test expects its trace to read "Pulley: 0".
    int SpindleRange() override { return 0; }
    // The range argument is ignored and `maxRpm` is returned as it is. A case sets it to 0 to show
    // that a speed with no range to scale against sends nothing.
    double MaxRpm(int) override { return maxRpm; }
    void SetDirection(int d) override { direction = d; }
    void SetDacVolts(float volts) override { dac.push_back(volts); }
    void StopMotor(int motor) override { Log("stop " + std::to_string(motor)); }
    // The move is logged before the answer is built, so a refused or unanswered move still shows
    // as "move 5", which the refusal test checks.
    CommandResult MoveVelocity(int motor, float dir, float acc, float vel) override {
        Log("move " + std::to_string(motor));
        moveDirection = dir;
        moveAccel = acc;
        moveVelocity = vel;
        CommandResult r;
        r.outcome = answer;
        r.status = status;
        return r;
    }
    void MapMotor(int axis, int motor) override {
        Log("map " + std::to_string(axis) + " " + std::to_string(motor));
    }
    void UnmapMotor(int axis, int motor) override {
        Log("unmap " + std::to_string(axis) + " " + std::to_string(motor));
    }
    void ResyncPositions() override { Log("resync"); }
    void Trace(const char* text) override { traces += text; }
    void ReportError(const char* text) override { errors.push_back(text); }
    void Log(const std::string& s) { actions.push_back(s); }

    // The default of 2400 rpm makes 1200 rpm half the range. The DAC cases show full scale as 10
    // V, so 1200 rpm gives 5 V, and 600 rpm reversed gives 600 / 2400 x 10 = 2.5 V, negated to
    // -2.5 V.
    double maxRpm = 2400.0;
    int direction = 0;
    std::vector<float> dac;
    std::vector<std::string> actions;
    std::string traces;
    std::vector<std::string> errors;
    // The board accepts every move unless a test changes these two fields.
    CommandOutcome answer = CommandOutcome::Accepted;
    uint32_t status = 0;
    float moveDirection = 0, moveAccel = 0, moveVelocity = 0;
};

// Builds fields with link, host arm and board arm all set, so each DAC case can clear exactly one
// condition and show that it alone stops the output.
SpindleFields Running(int32_t type, double rpm, bool on = true, int direction = 1) {
    SpindleFields f;
    f.linked = f.armed = f.boardArmed = true;
    f.spindleOn = on;
    f.direction = direction;
    f.commandRpm = rpm;
    f.settings.spindleType = type;
    return f;
}

// `volts` is only compared when `applied` is true; otherwise the case requires that the DAC list
// stays empty.
struct DacCase {
    const char* name;
    SpindleFields fields;
    double maxRpm;
    bool applied;
    float volts;  // when applied
};

TEST(SpindleDac, EachCaseGivesItsVoltageOrNothing) {
    SpindleFields notArmed = Running(2, 1200);
    notArmed.armed = false;
    SpindleFields boardDisarmed = Running(2, 1200);
    boardDisarmed.boardArmed = false;
    SpindleFields unlinked = Running(2, 1200);
    unlinked.linked = false;
    const DacCase cases[] = {
        {"type 1 runs with the spindle signal off and ignores reverse", Running(1, 1200, false, -1),
         2400, true, 5.0f},
        {"type 2 reverse gives a negative voltage", Running(2, 600, true, -1), 2400, true, -2.5f},
        {"type 2 with the spindle off stays at 0", Running(2, 600, false), 2400, false, 0},
        {"a speed above the range saturates at full scale", Running(2, 4800), 2400, true, 10.0f},
        {"a negative speed stops the spindle", Running(1, -1200), 2400, false, 0},
        {"no range information sends nothing", Running(2, 1200), 0, false, 0},
        {"a host that does not want the drives armed keeps 0 V", notArmed, 2400, false, 0},
        {"a board that is not armed keeps 0 V", boardDisarmed, 2400, false, 0},
        {"no board sends nothing", unlinked, 2400, false, 0},
    };
    // Each case gets a fresh control and target, because an earlier case's speed would otherwise
    // suppress the same value being sent again.
    for (const DacCase& c : cases) {
        SCOPED_TRACE(c.name);
        SpindleControl spindle;
        RecordingSpindle target;
        target.maxRpm = c.maxRpm;
        // Update returns whether a value went out, and then exactly one DAC value, or none, must
        // have been recorded.
        EXPECT_EQ(spindle.Update(c.fields, target), c.applied);
        if (c.applied) {
            ASSERT_EQ(target.dac.size(), 1u);
            EXPECT_FLOAT_EQ(target.dac[0], c.volts);
        } else {
            EXPECT_TRUE(target.dac.empty());
        }
    }
}

TEST(SpindleDac, Type1ForcesForwardAndTurningOffType2GoesTo0) {
    SpindleControl spindle;
    RecordingSpindle target;
    // Type 1 is asked for reverse with the spindle signal off, yet it must set the direction to
    // forward.
    spindle.Update(Running(1, 1200, false, -1), target);
    EXPECT_EQ(target.direction, 1);

    SpindleControl bipolar;
    RecordingSpindle t2;
    ASSERT_TRUE(bipolar.Update(Running(2, 600, true, -1), t2));
    // Turning a type 2 spindle off after a run must send a second DAC value of 0 V rather than
    // nothing.
    ASSERT_TRUE(bipolar.Update(Running(2, 600, false, -1), t2));
    ASSERT_EQ(t2.dac.size(), 2u);
    EXPECT_FLOAT_EQ(t2.dac[1], 0.0f);
    EXPECT_EQ(t2.direction, 0);  // type 2 keeps the host's direction
}

TEST(SpindleDac, TheSameSpeedTwiceIsSentOnceUnlessARigidTapForcesIt) {
    SpindleControl spindle;
    RecordingSpindle target;
    EXPECT_TRUE(spindle.Update(Running(2, 1200), target));
    // The repeated speed returns false and adds no DAC value. ForceResend is what lets the third
    // call send 5 V again and write both traces.
    EXPECT_FALSE(spindle.Update(Running(2, 1200), target));
    EXPECT_EQ(target.dac.size(), 1u);
    spindle.ForceResend();
    EXPECT_TRUE(spindle.Update(Running(2, 1200), target));
    EXPECT_EQ(target.dac.size(), 2u);
    EXPECT_NE(target.traces.find("Pulley: 0, new RPM: 1200\n"), std::string::npos);
    EXPECT_NE(target.traces.find("New Spindle DAC Voltage Transmitted 5.000000\n"),
              std::string::npos);
}

// Builds a type 3 spindle driven by motor 5, which belongs to host axis 3. At 100 counts per unit,
// 50000 counts/s is 500 units/s and 20000 counts/s^2 is 200 units/s^2, so 1200 of 2400 rpm gives a
// move at 250 units/s.
SpindleFields MotorSpindle(double rpm, bool on, int direction) {
    SpindleFields f = Running(3, rpm, on, direction);
    f.settings.spindleAxis = 5;
    f.settings.hostAxis = 3;
    f.settings.configuredInput = {0, 5, 1.5f};
    f.countsPerUnit = 100.0;
    f.maxVelocity = 50000.0;  // 500 units/s
    f.maxAccel = 20000.0;     // 200 units/s^2
    return f;
}

// Collects the control inputs the spindle hands over through its callback. A second call coming
// back empty shows each hand-over is given out only once.
std::vector<std::pair<int, ControlInput>> TakeInputs(SpindleControl& spindle) {
    std::vector<std::pair<int, ControlInput>> taken;
    spindle.TakeControlInput([&](int m, const ControlInput& in) { taken.push_back({m, in}); });
    return taken;
}

TEST(SpindleMotor, StartingTakesTheMotorFromItsAxisAndStoppingGivesItBack) {
    SpindleControl spindle;
    RecordingSpindle target;
    ASSERT_TRUE(spindle.Update(MotorSpindle(1200, true, -1), target));
    // Starting sends the velocity move before unmapping the motor from its host axis. While it
    // runs, motor 5 is fed from source 1 with the configured index and gain.
    EXPECT_EQ(target.actions, (std::vector<std::string>{"move 5", "unmap 3 5"}));
    EXPECT_FLOAT_EQ(target.moveDirection, -1.0f);
    EXPECT_FLOAT_EQ(target.moveAccel, 200.0f);
    // Half the range: half the motor's 500 units/s.
    EXPECT_FLOAT_EQ(target.moveVelocity, 250.0f);
    auto inputs = TakeInputs(spindle);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].first, 5);
    EXPECT_EQ(inputs[0].second.source, 1);  // the board's own planner
    EXPECT_EQ(inputs[0].second.index, 5);
    EXPECT_FLOAT_EQ(inputs[0].second.gain, 1.5f);
    EXPECT_TRUE(TakeInputs(spindle).empty());  // taken once

    target.actions.clear();
    ASSERT_TRUE(spindle.Update(MotorSpindle(1200, false, -1), target));
    // Stopping reverses the order: stop the motor, map it back to axis 3, then resync positions,
    // and motor 5 gets its configured input (source 0) back.
    EXPECT_EQ(target.actions, (std::vector<std::string>{"stop 5", "map 3 5", "resync"}));
    inputs = TakeInputs(spindle);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].second.source, 0);  // configured again
    EXPECT_NE(target.traces.find("Spindle Axis Motion Stopped. Sync on Spindle Stopped\n"),
              std::string::npos);
}

TEST(SpindleMotor, AMoveRefusedOrUnansweredStopsTheProgramAndTheNextUpdateTriesAgain) {
    struct Case {
        CommandOutcome answer;
        uint32_t status;
        const char* error;
    } cases[] = {
        {CommandOutcome::Refused, 4,
         "Spindle Start Failed. Velocity move refused by controller (CODE = 4)."},
        {CommandOutcome::NoAnswer, 0, "Spindle Start Failed. No response from controller"},
    };
    // A refusal with status 4 and a silent board each give one trace, one operator error and no
    // control input. The next Update tries the move again and succeeds without adding an error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        SpindleControl spindle;
        RecordingSpindle target;
        target.answer = c.answer;
        target.status = c.status;
        EXPECT_FALSE(spindle.Update(MotorSpindle(1200, true, 1), target));
        EXPECT_EQ(target.actions, (std::vector<std::string>{"move 5"}));
        EXPECT_NE(target.traces.find("Spindle Axis move Error\n"), std::string::npos);
        EXPECT_EQ(target.errors, (std::vector<std::string>{c.error}));
        EXPECT_TRUE(TakeInputs(spindle).empty());
        target.answer = CommandOutcome::Accepted;
        EXPECT_TRUE(spindle.Update(MotorSpindle(1200, true, 1), target));
        EXPECT_EQ(target.errors.size(), 1u);
    }
}

// A spindle motor numbered 8, or one with 0 counts per unit, is neither moved nor taken from its
// axis, but each case still reports one error.
TEST(SpindleMotor, AMotorOutsideTheBoardOrWithoutScaleIsNeverMoved) {
    SpindleFields outside = MotorSpindle(1200, true, 1);
    outside.settings.spindleAxis = 8;
    SpindleFields unscaled = MotorSpindle(1200, true, 1);
    unscaled.countsPerUnit = 0.0;
    for (const SpindleFields& f : {outside, unscaled}) {
        SpindleControl spindle;
        RecordingSpindle target;
        EXPECT_FALSE(spindle.Update(f, target));
        EXPECT_TRUE(target.actions.empty());
        EXPECT_TRUE(TakeInputs(spindle).empty());
        // Asked to turn, it cannot: the operator is told rather than the program cutting on.
        EXPECT_EQ(target.errors.size(), 1u);
    }
}

// With host axis 0 the motor is moved, stopped and resynced, but no map or unmap is issued at any
// point.
TEST(SpindleMotor, AMotorWithoutHostAxisIsNeitherUnmappedNorMapped) {
    SpindleControl spindle;
    RecordingSpindle target;
    SpindleFields on = MotorSpindle(600, true, 1);
    on.settings.hostAxis = 0;
    SpindleFields off = on;
    off.spindleOn = false;
    spindle.Update(on, target);
    spindle.Update(off, target);
    EXPECT_EQ(target.actions, (std::vector<std::string>{"move 5", "stop 5", "resync"}));
}

}  // namespace
