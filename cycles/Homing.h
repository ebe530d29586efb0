// HomingCycle: homing of the host's axes, one object per instance.
//
// The host asks for one axis at a time (host message 1010). The board runs the homing move of
// each motor by itself: the cycle switches the slaves of the axis to follow its master (unless
// the axis homes each motor independently), waits until the board's motion buffer is empty,
// and sends START_HOMING for the master (for every motor when independent). A motor with
// neither a home input nor index-pulse homing is homed in place: RESET_MOTOR_POSITION, home
// position 0, at once. Then, each tick, the homing word of the status report is watched until
// every started motor has finished; the home positions go to the host, the axis is completed
// (or, when a motor did not find home, completed and released), the slaves are synchronised
// to their masters and, once no axis is homing, the host's positions are re-synchronised.
//
// Like MotionStreamer and StatusProcessor, the cycle owns only its own state: the axes and
// motors homing, the wait before supervision and the control-input changes it asks the tick to
// put into the output packet. The instance's values come in HomingFields; everything done
// outside goes through a HomingTarget, so every decision runs in unit tests without a host, a
// board or a timer.
//
// Threads: HomeAxisRequest and StartHoming run on a host thread (or the GUI thread) and block it
// while the motion buffer drains; Tick and TakeControlInputs run on the timer thread; Reset runs
// on the thread that disarms. Every hand-off between them is an atomic: the masks, the wait
// countdown, the count of starts in progress (supervision keeps away from an axis being
// started) and one control-input slot per motor. Tick allocates nothing and never blocks.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/KorvoCore.h"
#include "link/BoardCommands.h"
#include "link/Packets.h"

// One motor's homing settings, as the configuration holds them.
struct HomingMotorSettings {
    uint16_t homeInput = 0xFFFF;  // input behind the motor's home signal; 0xFFFF = none
    int32_t homingType = 20;      // 20 home sensor, 40 index pulse only
    bool useIndexPulse = false;
    double homingOffset = 0.0;  // the offset of a slave at home
    bool independentHome = false;
    int32_t controlInputSource = 0;
    int32_t controlInputIndex = 0;
    float controlInputGain = 0.0f;
    int32_t controlOutputSource = 0;
};

// The instance's values the cycle reads. The caller fills one per call.
struct HomingFields {
    bool connected = false;
    int loopIntervalMs = 10;  // "N ms of ticks" = N / this (integer division)
    // The eight motors' settings; nullptr without a configuration.
    const HomingMotorSettings* motors = nullptr;
    // Tick only: the last status report and the motors the board reports moving.
    ostrel::StatusReport report{};
    uint16_t movingMotors = 0;
};

// Everything the cycle does outside its own state, in the order the host and the board see it.
class HomingTarget {
public:
    // ---- Host ----
    // koAxisGetInfoStruct / koMotorGetInfoStruct; false when the host has no such record.
    virtual bool AxisRecord(int axis, KoAxisInfo& info) = 0;
    virtual bool MotorRecord(int motor, KoMotorInfo& info) = 0;
    // koAxisGetMotorId: motor of slot s (0 = master); false for an empty slot.
    virtual bool AxisMotor(int axis, int slot, int& motor) = 0;
    // koAxisGetHomeDir.
    virtual int HomeDirection(int axis) = 0;
    virtual void AxisHomeComplete(int axis) = 0;
    virtual void AxisDeref(int axis) = 0;
    // koMotorSetHomePos and koMotionSetPos of motor m, counts.
    virtual void SetHomePosition(int motor, double counts) = 0;
    // ReportError (host disabled, latch set) and a debug-console trace.
    virtual void ReportError(const char* text) = 0;
    virtual void Trace(const char* text) = 0;

    // ---- Board ----
    // START_HOMING on the command link, awaited.
    virtual CommandResult StartHoming(uint8_t motor, float homeOffset, float velocity,
                                      float acceleration, uint32_t flags) = 0;
    // RESET_MOTOR_POSITION of motor m on the stream link.
    virtual void ResetMotorPosition(int motor) = 0;
    // SYNC_SLAVE_POSITION for every slave motor.
    virtual void SyncSlavePositions() = 0;

    // ---- Instance ----
    // The vector level of the latest status report (the starting thread polls it).
    virtual uint32_t VectorLevel() = 0;
    // A fixed pause (the starting thread only).
    virtual void Pause(uint32_t ms) = 0;
    // motionHoldOff = ticks: the host's positions are re-synchronised when it runs out.
    virtual void SetMotionHoldOff(int32_t ticks) = 0;

protected:
    ~HomingTarget() = default;
};

// A motor's control input as the output packet carries it.
struct ControlInput {
    uint16_t source = 0;
    uint16_t index = 0;
    float gain = 0.0f;
};

class HomingCycle {
public:
    static constexpr int kAxes = 8;
    static constexpr int kMotors = 8;
    static constexpr int kSlots = KO_AXIS_MOTOR_SLOTS;
    static constexpr uint16_t kNoInput = 0xFFFF;
    // The control-input source of the board's own motion planner.
    static constexpr uint16_t kPlannerSource = 1;
    static constexpr uint32_t kStartWait = 999999;  // homingWaitTicks while a start runs
    static constexpr uint32_t kWaitMs = 500;
    static constexpr uint32_t kDrainPauseMs = 100;
    // The board's buffer holds about a tenth of a second of motion; one that has not emptied
    // after this long is not executing it, and the homing is not started.
    static constexpr uint32_t kDrainLimitMs = 5000;
    static constexpr uint32_t kFinishHoldOffMs = 2000;
    // The longest a motor's homing may run on the board: a board that never reports it
    // finished (a lost sequence, a firmware fault) fails it then, rather than leaving the axis
    // homing and the host's motion held until the operator disables.
    static constexpr uint32_t kHomingLimitMs = 120000;
    static constexpr uint32_t kAllDoneHoldOffMs = 100;

    // Host message 1010 (host thread): preconditions, then StartHoming; the host is told the
    // axis is complete and released when the start fails.
    void HomeAxisRequest(int axis, const HomingFields& fields, HomingTarget& target);
    // The start of one axis (host or GUI thread; blocks while the motion buffer drains). False
    // when a precondition fails or the board refused or did not answer a START_HOMING.
    bool StartHoming(int axis, bool independent, const HomingFields& fields, HomingTarget& target);
    // Steps 7 and 9 of the tick: the wait countdown, then the supervision while axes are
    // homing, no wait runs and no start is in progress. Timer thread.
    void Tick(const HomingFields& fields, HomingTarget& target);
    // The tick takes the control inputs asked for since its last call; `apply(motor, input)` is
    // called for each. Timer thread.
    template <class Apply>
    void TakeControlInputs(Apply&& apply) {
        for (int m = 0; m < kMotors; ++m) {
            const uint64_t slot = controlRequests[m].exchange(0);
            if ((slot & kRequestPending) != 0) apply(m, Unpack(slot));
        }
    }
    // The disarm's clean-up: every axis still homing is completed and released in the host
    // ("Homing flag cleared for Axis %d\n"), both masks and the pending control inputs are
    // cleared (the disarm writes the configured ones itself). Any thread.
    void Reset(HomingTarget& target);

    // ---- State (any thread) ----
    uint16_t Axes() const { return axes.load(); }
    uint16_t Motors() const { return motors.load(); }
    uint32_t WaitTicks() const { return waitTicks.load(); }
    // The motion planner's control input for motor m as last asked for and not yet taken.
    bool ControlInputPending(int motor) const {
        return (controlRequests[motor].load() & kRequestPending) != 0;
    }

private:
    static constexpr uint64_t kRequestPending = 1ull << 63;
    static uint64_t Pack(const ControlInput& input);
    static ControlInput Unpack(uint64_t slot);
    void RequestControlInput(int motor, const ControlInput& input) {
        controlRequests[motor].store(Pack(input));
    }
    static ControlInput Configured(const HomingMotorSettings& settings);
    static uint32_t Ticks(uint32_t ms, int loopIntervalMs) {
        return loopIntervalMs > 0 ? ms / static_cast<uint32_t>(loopIntervalMs) : ms;
    }
    // The body of StartHoming once the axis is claimed; `restoreSlaves` are the motors switched
    // to follow the master.
    bool StartClaimed(int axis, bool independent, const HomingFields& fields, HomingTarget& target,
                      const KoAxisInfo& axisRecord, uint16_t& slaves);
    void Supervise(const HomingFields& fields, HomingTarget& target);

    std::atomic<uint16_t> axes{0};
    std::atomic<uint16_t> motors{0};
    std::atomic<uint32_t> waitTicks{0};
    std::atomic<int> startsInProgress{0};
    // Axes of which a motor ended its homing without finding home: the axis is released when
    // it completes, which may be a pass later.
    std::atomic<uint16_t> failedAxes{0};
    // Per motor: bit 63 pending, source in bits 48..62, index in 32..47, the gain's bits below.
    std::atomic<uint64_t> controlRequests[kMotors] = {};
    // Supervised ticks each homing motor has been running on the board (timer thread; the
    // disarm's Reset clears them).
    std::atomic<uint32_t> runningTicks[kMotors] = {};
};
