// The spindle output and its hand-over of a type-3 motor (see Spindle.h).
#include "cycles/Spindle.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int kMotors = 8;

template <typename... Args>
void Tracef(SpindleTarget& target, const char* format, Args... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    target.Trace(text);
}

}  // namespace

bool SpindleControl::Update(const SpindleFields& fields, SpindleTarget& target) {
    const int range = target.SpindleRange();
    const double max = target.MaxRpm(range);
    // No range information (or a nonsensical one): nothing can be scaled, nothing is sent.
    if (!fields.linked || !(max > 0.0)) return false;

    const int32_t type = fields.settings.spindleType;
    int direction = fields.direction < 0 ? -1 : 1;
    double rpm = fields.commandRpm;
    // A negative or undefined speed would turn a 0..10 V spindle's DAC negative or spin the
    // motor backwards: the spindle stops instead.
    if (!(rpm >= 0.0)) {
        Tracef(target, "Spindle speed %g refused: the spindle is stopped\n", rpm);
        rpm = 0.0;
    }
    float value = 0.0f;
    if (fields.armed && fields.boardArmed && (fields.spindleOn || type == kTypeAnalogUnipolar)) {
        if (type == kTypeAnalogUnipolar) {
            direction = 1;
            target.SetDirection(1);
        }
        // The DAC cannot go beyond full scale; a speed above the range's maximum saturates.
        const double volts = std::fmin(rpm / max * kFullScaleVolts, kFullScaleVolts);
        value = static_cast<float>(volts) * static_cast<float>(direction);
    }
    Tracef(target, "Pulley: %d, new RPM: %g\n", range, fields.commandRpm);
    if (static_cast<double>(value) == lastOutput) return false;

    switch (type) {
        case kTypeAnalogUnipolar:
        case kTypeAnalogBipolar:
            target.SetDacVolts(value);
            Tracef(target, "New Spindle DAC Voltage Transmitted %f\n", static_cast<double>(value));
            lastOutput = value;
            return true;
        case kTypeMotor:
            return UpdateMotor(value, fields, target);
        default:
            lastOutput = value;
            return true;
    }
}

bool SpindleControl::UpdateMotor(double value, const SpindleFields& fields, SpindleTarget& target) {
    const int motor = fields.settings.spindleAxis;
    if (motor < 0 || motor >= kMotors) {
        Tracef(target, "Spindle Axis %d is not one of the board's motors: spindle not moved\n",
               motor);
        if (value != 0.0) target.ReportError("Spindle Start Failed. Invalid spindle motor.");
        return false;
    }
    const int hostAxis = fields.settings.hostAxis;
    if (value == 0.0) {
        target.StopMotor(motor);
        target.Trace("Spindle Axis Motion Stopped. Sync on Spindle Stopped\n");
        RequestControlInput(motor, fields.settings.configuredInput);
        if (hostAxis > 0) target.MapMotor(hostAxis, motor);
        target.ResyncPositions();
        lastOutput = 0.0;
        return true;
    }
    if (!(fields.countsPerUnit > 0.0)) {
        Tracef(target, "Spindle Axis %d has no counts per unit: spindle not moved\n", motor);
        target.Trace("Spindle Axis move Error\n");
        target.ReportError("Spindle Start Failed. The spindle motor has no counts per unit.");
        return false;
    }
    const int direction = fields.direction < 0 ? -1 : 1;
    const double acceleration = fields.maxAccel / fields.countsPerUnit;
    // The motor's own top speed, scaled by commandRPM / max (value is that ratio times 10).
    const double velocity = std::fabs(value) * (fields.maxVelocity / fields.countsPerUnit) / 10.0;
    Tracef(target, "Motor[%d] new Spindle Speed: %g, Accel %g, Direction %d\n--------------\n",
           motor, velocity, acceleration, direction);
    const CommandResult result =
        target.MoveVelocity(motor, static_cast<float>(direction), static_cast<float>(acceleration),
                            static_cast<float>(velocity));
    if (!result.Accepted()) {
        // lastOutput stays as it was, so the next update tries again. The program must not
        // go on cutting with a spindle that did not take the new speed: the host is disabled.
        target.Trace("Spindle Axis move Error\n");
        if (result.outcome == CommandOutcome::Refused) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "Spindle Start Failed. Velocity move refused by controller (CODE = %u).",
                          static_cast<unsigned>(result.status));
            target.ReportError(text);
        } else {
            target.ReportError("Spindle Start Failed. No response from controller");
        }
        return false;
    }
    ControlInput planner = fields.settings.configuredInput;
    planner.source = HomingCycle::kPlannerSource;
    RequestControlInput(motor, planner);
    if (hostAxis > 0) target.UnmapMotor(hostAxis, motor);
    lastOutput = value;
    return true;
}

void SpindleControl::RequestControlInput(int motor, const ControlInput& input) {
    uint32_t gainBits = 0;
    std::memcpy(&gainBits, &input.gain, sizeof gainBits);
    const uint64_t request = kPending | (uint64_t{input.index} << 48) |
                             (uint64_t{static_cast<uint8_t>(input.source)} << 40) |
                             (uint64_t{static_cast<uint32_t>(motor) & 0x7u} << 32) | gainBits;
    controlInputRequest.store(request);
}
