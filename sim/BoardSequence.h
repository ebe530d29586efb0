// A motion the board runs by itself on one motor: a homing move, a velocity or test move, a
// rigid-tap stroke, or the hold of a torch-height set-up.
//
// While a sequence runs, the motor is under the board's own control (fault word bits 24..31):
// the sequence, not the motion stream, sets the motor's target once per millisecond. Each kind
// is a few lines of kinematics with speeds in counts per millisecond and accelerations in
// counts per millisecond squared; the servo model of BoardMachine then follows the target as
// it follows the stream. One class with a kind rather than a hierarchy: the kinds share their
// state (target, velocity) and the machine keeps one sequence slot per motor by value.
#pragma once

#include <cstdint>

#include "sim/SimTypes.h"

namespace sim {

class BoardSequence {
public:
    enum class Kind { None, Homing, Velocity, Position, RigidTap, Hold };

    struct StepResult {
        double target = 0.0;
        bool finished = false;   // the sequence ended in this step
        bool homeFound = false;  // homing ended at home
    };

    Kind GetKind() const { return kind; }
    bool Active() const { return kind != Kind::None; }
    double Target() const { return target; }
    // Signed velocity of the target in counts per millisecond.
    double Velocity() const { return velocity; }

    // Homing: travel in `direction` (+1/-1), ramping up with `accel` (counts/ms^2; 0: at once)
    // to `speed`, until the home switch (or, for indexOnly, the next index pulse; with useIndex,
    // the first index pulse after the switch). The motor's homing fault (MotorModel) decides
    // what happens at home.
    void StartHoming(double from, int direction, double speed, double accel, bool indexOnly,
                     bool useIndex);
    // True while a homing move has stopped at home and hangs there (HomingFault::Hang).
    bool Hung() const { return hung; }
    // Continuous velocity move, ramped with `accel`, until Stop.
    void StartVelocity(double from, int direction, double speed, double accel);
    // Point-to-point move with a trapezoidal profile.
    void StartPosition(double from, double to, double speed, double accel);
    // Rigid tap: down by `depth` at cutSpeed, wait retractDelayMs, back at retractSpeed.
    void StartRigidTap(double from, double depth, double cutSpeed, double retractSpeed,
                       uint32_t retractDelayMs);
    // Keeps the motor where it is for durationMs (torch height set-up).
    void StartHold(double at, uint32_t durationMs);

    // Velocity and position moves decelerate to rest; every other kind ends at once.
    void Stop();
    // Ends at once, wherever the target is.
    void End() {
        kind = Kind::None;
        velocity = 0.0;
    }

    // One millisecond.
    StepResult Step(const MotorModel& model);

    // True while the home switch of `model` is active at `position`.
    static bool HomeSwitchActive(const MotorModel& model, double position);

private:
    bool StepToward(double goal, double maxSpeed);  // true on arrival
    bool IndexCrossed(const MotorModel& model, double before, double* at) const;

    Kind kind = Kind::None;
    double target = 0.0;
    double velocity = 0.0;
    double maxSpeed = 0.0;
    double accel = 0.0;
    int direction = 1;
    double origin = 0.0;
    double goal = 0.0;
    double returnSpeed = 0.0;
    double travel = 0.0;
    uint32_t waitMs = 0;
    int phase = 0;
    bool stopping = false;
    bool indexOnly = false;
    bool useIndex = false;
    bool switchSeen = false;
    bool hung = false;
};

}  // namespace sim
