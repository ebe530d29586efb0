// Torch height control's decisions: the enable form built from the host's axes, inputs and
// registers; the texts of every refusal; the set-up's holds, its wait and its end once Z is
// idle; and the disable form giving Z back to the host.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cycles/TorchHeight.h"
#include "runtime/ControllerInstance.h"

namespace {

// Holds the fake machine: the host's X, Y and Z axes with their enabled flags and master motors, a
// signal-to-input map, register values and the board's answers. The fields below the marker record
// what the torch set-up did to it.
struct Machine {
    // Host axes: enabled and master motor (-1: none).
    bool axisEnabled[3] = {true, true, true};
    int master[3] = {0, 1, 2};
    // Signal 167 is left out on purpose, so it maps to -1. Signal 161 maps to input 0, which the
    // enable form carries as its probe input.
    std::map<int, int> inputs = {{166, 0x8000 | 7}, {165, 4}, {161, 0}};
    // A pierce delay of 250.9 ms must arrive as 250, showing the value is truncated to whole
    // milliseconds.
    std::map<NamedRegister, double> registers = {
        {NamedRegister::ThcPierceDelay, 250.9},        {NamedRegister::ThcControlDelay, 1000.0},
        {NamedRegister::ThcProbeLimit, -2.5},          {NamedRegister::ThcMaxHeightCorrection, 0.5},
        {NamedRegister::ThcMinHeightCorrection, 0.25}, {NamedRegister::ThcIgnitionHeight, 0.15},
        {NamedRegister::ThcPierceHeight, 0.2},         {NamedRegister::ThcAntiDive, 60.0}};
    CommandResult enableAnswer{CommandOutcome::Accepted, 0};
    CommandResult disableAnswer{CommandOutcome::Accepted, 0};
    // These are bit masks by motor: bit 2 is Z's default master motor, both for moving and for the
    // board's running sequence.
    uint16_t moving = 0;
    uint16_t homingWord = 0;

    // What happened.
    std::vector<ostrel::ThcControlPacket> enables;
    int disables = 0;
    std::vector<std::string> errors;
    std::vector<std::string> traces;
    bool sequenceHold = false;
    int pauses = 0;
    int zToBoard = -1;
    int zRestored = -1;
    int spindleZeroed = 0;
    int positionsChanged = 0;
    uint32_t holdOffMs = 0;

    // A trace counts only when it equals `text` as a whole line, trailing newline included.
    bool Traced(const std::string& text) const {
        for (const std::string& t : traces)
            if (t == text) return true;
        return false;
    }
};

// Forwards each target call to the shared Machine, so a test can set answers beforehand and read
// the results afterwards.
class FakeThcTarget final : public ThcTarget {
public:
    explicit FakeThcTarget(Machine& machine) : m(machine) {}
    // Only axes 0 to 2 exist. Each of them reports its enabled flag and its master in the first
    // motor slot.
    bool AxisRecord(int axis, KoAxisInfo& info) override {
        if (axis < 0 || axis > 2) return false;
        info = KoAxisInfo{};
        info.enabled = m.axisEnabled[axis] ? 1 : 0;
        info.motorIds[0] = m.master[axis];
        return true;
    }
    // An unmapped signal gives -1, the value that reaches the enable form unchanged.
    int InputForSignal(int signal) override {
        const auto it = m.inputs.find(signal);
        return it == m.inputs.end() ? -1 : it->second;
    }
    // The handle is set before the lookup, so even a register that cannot be read has a handle
    // (900 plus its enum value) for the failure trace to name.
    bool ReadRegister(NamedRegister which, double& value, int& handle) override {
        handle = 900 + static_cast<int>(which);
        const auto it = m.registers.find(which);
        if (it == m.registers.end()) return false;
        value = it->second;
        return true;
    }
    void ReportError(const char* text) override { m.errors.push_back(text); }
    void Trace(const char* text) override { m.traces.push_back(text); }
    CommandResult ThcEnable(const ostrel::ThcControlPacket& packet) override {
        m.enables.push_back(packet);
        return m.enableAnswer;
    }
    CommandResult ThcDisable() override {
        ++m.disables;
        return m.disableAnswer;
    }
    void SetSequenceHold(bool hold) override { m.sequenceHold = hold; }
    void PauseMotion() override { ++m.pauses; }
    void HandZToBoard(int motor) override { m.zToBoard = motor; }
    void RestoreControlInput(int motor) override { m.zRestored = motor; }
    void ZeroSpindleCommand() override { ++m.spindleZeroed; }
    void MarkPositionsChanged() override { ++m.positionsChanged; }
    void SetMotionHoldOff(uint32_t ms) override { m.holdOffMs = ms; }
    uint16_t MovingMotors() override { return m.moving; }
    uint16_t HomingWord() override { return m.homingWord; }
    // Works at 100 ms a tick with integer division, so 500 ms is 5 ticks.
    int32_t TicksFor(uint32_t ms) override { return static_cast<int32_t>(ms / 100); }

private:
    Machine& m;
};

// Building the set-up already sets the sequence hold and pauses motion once, as the hold test
// checks right after construction.
std::unique_ptr<OLTTHCSetup> MakeSetup(ControllerInstance& instance, Machine& m,
                                       bool modeOn = true) {
    return std::make_unique<OLTTHCSetup>(instance, modeOn, std::make_unique<FakeThcTarget>(m));
}

// X on motor 3 and Y on motor 1 give an xyMask with bits 3 and 1, while Z's master, motor 5,
// becomes zMotor and is handed to the board.
TEST(TorchHeightTest, TheEnableFormCarriesTheMachinesMotorsInputsAndRegisters) {
    ControllerInstance instance(0, 1);
    Machine m;
    m.master[0] = 3;  // X on motor 3, Y on motor 1, Z on motor 5
    m.master[2] = 5;
    m.registers.erase(NamedRegister::ThcAntiDive);  // cannot be read
    auto setup = MakeSetup(instance, m);
    ASSERT_TRUE(setup->Start());
    ASSERT_EQ(m.enables.size(), 1u);
    const ostrel::ThcControlPacket& p = m.enables[0];
    EXPECT_EQ(p.enable, 1);
    EXPECT_EQ(p.zMotor, 5);
    EXPECT_EQ(p.xyMask, (1u << 3) | (1u << 1));
    EXPECT_EQ(p.inputSignal166, 0x8000 | 7);
    EXPECT_EQ(p.inputSignal167, -1) << "a signal not mapped to this board";
    EXPECT_EQ(p.inputSignal165, 4);
    EXPECT_EQ(p.probeInput, 0);
    EXPECT_EQ(p.pierceDelay, 250) << "whole milliseconds, truncated";
    EXPECT_EQ(p.controlDelay, 1000);
    EXPECT_FLOAT_EQ(p.probeLimit, -2.5f);
    EXPECT_FLOAT_EQ(p.maxHeightCorrection, 0.5f);
    EXPECT_FLOAT_EQ(p.minHeightCorrection, 0.25f);
    EXPECT_FLOAT_EQ(p.ignitionHeight, 0.15f);
    EXPECT_FLOAT_EQ(p.pierceHeight, 0.2f);
    EXPECT_FLOAT_EQ(p.antiDive, 0.0f) << "a register that cannot be read counts as 0";
    EXPECT_TRUE(m.Traced("Could not read register handle " +
                         std::to_string(900 + static_cast<int>(NamedRegister::ThcAntiDive)) +
                         "\n"));
    EXPECT_EQ(m.zToBoard, 5);
    EXPECT_EQ(m.spindleZeroed, 1);
    EXPECT_TRUE(m.Traced("Torch ENABLE Setup started.\n"));
    EXPECT_TRUE(m.errors.empty());
}

// Mode off and a Z axis without a master are found by the constructor (codes 1 and 2) and send no
// form. Disabled X and Y leave code 0 but still send nothing. Board refusals and no answer send
// exactly one form.
TEST(TorchHeightTest, EveryFailedEnableNamesItsCauseAndSendsNothingItShouldNot) {
    struct Case {
        const char* name;
        bool modeOn;
        bool xEnabled, yEnabled;
        int zMaster;
        CommandResult answer;
        const char* error;
        int errorCode;  // the constructor's
        size_t sent;    // enable forms sent
    };
    const Case cases[] = {
        {"mode off",
         false,
         true,
         true,
         2,
         {},
         "Cannot enable plasma torch while not in THC mode",
         1,
         0},
        {"Z without a motor",
         true,
         true,
         true,
         -1,
         {},
         "Torch Enable failed. Z axis has an invalid master motor",
         2,
         0},
        {"X and Y disabled",
         true,
         false,
         false,
         2,
         {},
         "Torch Enable failed. X and Y axes are disabled or have no mapped motors",
         0,
         0},
        {"refused 1",
         true,
         true,
         true,
         2,
         {CommandOutcome::Refused, 1},
         "Torch Enable Failed. Invalid Configuration Parameter detected.",
         0,
         1},
        {"refused 2",
         true,
         true,
         true,
         2,
         {CommandOutcome::Refused, 2},
         "Torch Enable Failed. Switch motor control failed.",
         0,
         1},
        {"refused 3",
         true,
         true,
         true,
         2,
         {CommandOutcome::Refused, 3},
         "Torch Enable Failed. [ArcOK] and [DIGITIZE] signal must be deactivated first.",
         0,
         1},
        {"refused 7",
         true,
         true,
         true,
         2,
         {CommandOutcome::Refused, 7},
         "Torch Enable Failed.",
         0,
         1},
        {"no answer",
         true,
         true,
         true,
         2,
         {CommandOutcome::NoAnswer, 0},
         "Torch Enable Failed.",
         0,
         1},
    };
    // One controller instance serves every case, and each case gets its own Machine.
    ControllerInstance instance(0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.axisEnabled[0] = c.xEnabled;
        m.axisEnabled[1] = c.yEnabled;
        m.master[2] = c.zMaster;
        m.enableAnswer = c.answer;
        {
            auto setup = MakeSetup(instance, m, c.modeOn);
            EXPECT_EQ(setup->errorCode, c.errorCode);
            EXPECT_FALSE(setup->Start());
            EXPECT_EQ(m.enables.size(), c.sent);
            EXPECT_EQ(m.zToBoard, -1) << "Z stays with the host";
        }
        EXPECT_EQ(m.errors, std::vector<std::string>{c.error});
        EXPECT_FALSE(m.sequenceHold) << "the destroyed set-up releases its hold";
    }
}

// Start sets a wait of 5 ticks and four polls bring it down to 1. The fifth poll ends the wait,
// but Z moving (bit 2) keeps the set-up running. Z's bit in the homing word does the same, and
// only a homing bit for motor 3 lets it finish, releasing the hold and marking positions changed
// once.
TEST(TorchHeightTest, TheSetUpHoldsMotionUntilItsWaitIsOverAndZIsIdle) {
    ControllerInstance instance(0, 1);
    Machine m;
    auto setup = MakeSetup(instance, m);
    EXPECT_TRUE(m.sequenceHold);
    EXPECT_EQ(m.pauses, 1);
    EXPECT_FALSE(setup->done.load());
    ASSERT_TRUE(setup->Start());
    EXPECT_EQ(setup->WaitTicks(), 5);  // 500 ms at 100 ms a tick

    m.moving = 1u << 2;
    for (int tick = 0; tick < 4; ++tick) EXPECT_TRUE(setup->Poll());
    EXPECT_EQ(setup->WaitTicks(), 1);
    // The wait runs out while Z still moves, then while the board still runs Z's sequence.
    EXPECT_TRUE(setup->Poll());
    EXPECT_FALSE(setup->done.load());
    m.moving = 0;
    m.homingWord = 1u << 2;
    EXPECT_TRUE(setup->Poll());
    EXPECT_FALSE(setup->done.load());
    EXPECT_TRUE(m.sequenceHold);
    m.homingWord = 1u << 3;  // another motor's sequence is not Z's
    EXPECT_TRUE(setup->Poll());
    EXPECT_TRUE(setup->done.load());
    EXPECT_FALSE(m.sequenceHold);
    EXPECT_EQ(m.positionsChanged, 1);
    EXPECT_TRUE(m.Traced("THC Setup Sequence ended\n"));
    EXPECT_EQ(m.disables, 0) << "the set-up ends; torch height control stays on";
}

// Each case sends one disable and traces the request. Only acceptance hands Z's master (motor 6
// here) its control input back and sets a 200 ms hold-off. A refusal reports its status, and no
// answer reports -1.
TEST(TorchHeightTest, DisableGivesZBackOnlyWhenTheBoardAccepts) {
    struct Case {
        CommandResult answer;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {{CommandOutcome::Accepted, 0}, nullptr},
        {{CommandOutcome::Refused, 9}, "Torch Disable Failed (CODE = 9)."},
        {{CommandOutcome::NoAnswer, 0}, "Torch Disable Failed (CODE = -1)."},
    };
    for (const Case& c : cases) {
        Machine m;
        m.master[2] = 6;
        m.disableAnswer = c.answer;
        FakeThcTarget target(m);
        EXPECT_EQ(DisableTorchHeightControl(target), c.error == nullptr);
        EXPECT_EQ(m.disables, 1);
        EXPECT_TRUE(m.Traced("Torch DISABLE Requested\n"));
        if (c.error == nullptr) {
            EXPECT_EQ(m.zRestored, 6);
            EXPECT_EQ(m.holdOffMs, 200u);
            EXPECT_TRUE(m.Traced("Torch DISABLED!!\n"));
        } else {
            EXPECT_EQ(m.errors, std::vector<std::string>{c.error});
            EXPECT_EQ(m.zRestored, -1);
            EXPECT_EQ(m.holdOffMs, 0u);
        }
    }
}

}  // namespace
