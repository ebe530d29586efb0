// SpindleControl: the spindle output of one board, and the board's threading mode.
//
// The host commands a speed (host message 1023) and switches its spindle-on, forward and
// reverse signals (message 1018). Update turns them into the output of the configured spindle
// type: a DAC voltage in the output packet (0..10 V always forward for type 1, -10..+10 V with
// the sign as direction for type 2), or for type 3 a continuous velocity move of the spindle
// motor on the board, during which the motor is taken from its host axis and given back when the
// spindle stops. A value equal to the one last applied is not applied again; a rigid tap forces
// the next one out (ForceResend).
//
// Like HomingCycle, the object owns only its own state (the value last applied, the control
// input it asks the tick to send); the instance's values come in SpindleFields and everything
// done outside goes through a SpindleTarget, so every decision runs in unit tests.
//
// Threads: Update runs on host threads (messages 1023 and 1018, a disarm) and on the timer
// thread (the end of a rigid tap). Callers serialise it with Hold(), taken before the fields
// are read, so two updates never interleave and the later one always sees the later command.
// The type-3 velocity move is awaited under that lock (the spindle's own, not a link's); the
// periodic tick never takes it. TakeControlInput runs in the tick and only exchanges an atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "cycles/Homing.h"  // ControlInput
#include "link/BoardCommands.h"

// The spindle settings of the configuration.
struct SpindleSettings {
    int32_t spindleType = 0;  // 0 none, 1 analog 0..10 V, 2 analog +-10 V, 3 board motor
    int32_t spindleAxis = 0;  // the motor of a type-3 spindle
    // Type 3: the host axis the motor was mapped on when the configuration was prepared;
    // 0 or below: none.
    int32_t hostAxis = -1;
    ControlInput configuredInput;  // the motor's own control input
};

// The instance's values Update reads, taken under Hold().
struct SpindleFields {
    bool linked = false;      // a command link and a connected board
    bool armed = false;       // the host wants the drives armed
    bool boardArmed = false;  // the last report shows them armed
    bool spindleOn = false;
    int direction = 1;  // +1 forward, -1 reverse
    double commandRpm = 0.0;
    SpindleSettings settings;
    // The host's motor record of the spindle motor (type 3).
    double countsPerUnit = 0.0;
    double maxVelocity = 0.0;  // counts per second
    double maxAccel = 0.0;     // counts per second squared
};

class SpindleTarget {
public:
    // koSpindleGetCurrentRange; koSpindleGetMaxRPM of that range (1.0 when the host has none).
    virtual int SpindleRange() = 0;
    virtual double MaxRpm(int range) = 0;
    // spindleDirection (type 1 is always forward).
    virtual void SetDirection(int direction) = 0;
    // The output packet's spindle voltage (offset 68), from the next tick on.
    virtual void SetDacVolts(float volts) = 0;
    // STOP_MOTOR_MOTION, not awaited; MOVE_MOTOR_VELOCITY mode 8, awaited.
    virtual void StopMotor(int motor) = 0;
    virtual CommandResult MoveVelocity(int motor, float direction, float acceleration,
                                       float velocity) = 0;
    // koAxisMapMotor / koAxisUnmapMotor.
    virtual void MapMotor(int axis, int motor) = 0;
    virtual void UnmapMotor(int axis, int motor) = 0;
    // motionHoldOff = 1: the host's positions are re-synchronised at the next tick.
    virtual void ResyncPositions() = 0;
    virtual void Trace(const char* text) = 0;
    // The operator's error: the host is disabled, so no program cuts with a spindle that
    // never started.
    virtual void ReportError(const char* text) = 0;

protected:
    ~SpindleTarget() = default;
};

class SpindleControl {
public:
    static constexpr int32_t kTypeNone = 0;
    static constexpr int32_t kTypeAnalogUnipolar = 1;
    static constexpr int32_t kTypeAnalogBipolar = 2;
    static constexpr int32_t kTypeMotor = 3;
    static constexpr uint16_t kContinuousVelocity = 8;
    static constexpr uint32_t kVelocityTag = 470;
    // The largest magnitude the DAC puts out.
    static constexpr double kFullScaleVolts = 10.0;
    // lastSpindleOutput after a rigid tap: no real value equals it, so the next is sent.
    static constexpr double kForceResend = 9999.0;
    // The host's threading rate and the factor of the board's threading target.
    static constexpr double kThreadingFactor = 1.2;

    // Serialises Update (and ForceResend with it). Take before reading SpindleFields.
    std::unique_lock<std::mutex> Hold() { return std::unique_lock<std::mutex>(lock); }

    // SpindleUpdate: true when a new value was applied. Caller holds Hold().
    bool Update(const SpindleFields& fields, SpindleTarget& target);
    // lastSpindleOutput = 9999. Caller holds Hold().
    void ForceResend() { lastOutput = kForceResend; }
    // The value (volts, signed) last applied. Caller holds Hold(), or reads a snapshot.
    double LastOutput() const { return lastOutput; }

    // commandRPM: the speed the host last commanded; 0 at creation and after a disarm.
    std::atomic<double> commandRpm{0.0};

    // Tick (timer thread): the control input Update asked for, if any, as (motor, input).
    template <class Fn>
    void TakeControlInput(Fn&& apply) {
        const uint64_t request = controlInputRequest.exchange(0);
        if ((request & kPending) == 0) return;
        ControlInput input;
        input.source = static_cast<uint16_t>((request >> 40) & 0xFFu);
        input.index = static_cast<uint16_t>(request >> 48);
        const uint32_t gainBits = static_cast<uint32_t>(request);
        static_assert(sizeof input.gain == sizeof gainBits);
        std::memcpy(&input.gain, &gainBits, sizeof gainBits);
        apply(static_cast<int>((request >> 32) & 0x7u), input);
    }

private:
    void RequestControlInput(int motor, const ControlInput& input);
    bool UpdateMotor(double value, const SpindleFields& fields, SpindleTarget& target);

    static constexpr uint64_t kPending = uint64_t{1} << 39;

    std::mutex lock;
    double lastOutput = 0.0;  // under lock
    // bits 0..31 gain, 32..34 motor, 39 pending, 40..47 source, 48..63 index.
    std::atomic<uint64_t> controlInputRequest{0};
};

// THREADING_SYNC's target RPM for the host's commanded speed.
inline float ThreadingTargetRpm(double commandRpm) {
    return static_cast<float>(commandRpm * SpindleControl::kThreadingFactor);
}
