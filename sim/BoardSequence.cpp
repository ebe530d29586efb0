// Board-run motions of one motor; see BoardSequence.h.
#include "sim/BoardSequence.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// A ramp for the kinds whose packets give no acceleration (rigid tap): full speed in 50 ms.
constexpr double RampMs = 50.0;

}  // namespace

// Active only when the switch is enabled and the position lies within homeSwitchWidth of
// homeSwitchPosition, bounds included: position 100 and width 5 is active from 95 through 105.
bool BoardSequence::HomeSwitchActive(const MotorModel& model, double position) {
    return model.homeSwitchEnabled &&
           std::fabs(position - model.homeSwitchPosition) <= model.homeSwitchWidth;
}

// With an acceleration the move starts at rest; with none it starts at full speed in the chosen
// direction. travel restarts at zero so homingMaxTravel counts from here, and switchSeen is
// cleared so a useIndex homing must meet the switch again.
void BoardSequence::StartHoming(double from, int dir, double speed, double acceleration,
                                bool onlyIndex, bool withIndex) {
    kind = Kind::Homing;
    target = origin = from;
    direction = dir < 0 ? -1 : 1;
    maxSpeed = speed;
    accel = acceleration;
    velocity = accel > 0.0 ? 0.0 : direction * speed;
    hung = false;
    indexOnly = onlyIndex;
    useIndex = withIndex;
    switchSeen = false;
    travel = 0.0;
}

// Starts at rest whatever the speed; Step adds accel each millisecond until maxSpeed.
void BoardSequence::StartVelocity(double from, int dir, double speed, double acceleration) {
    kind = Kind::Velocity;
    target = from;
    direction = dir < 0 ? -1 : 1;
    maxSpeed = speed;
    accel = acceleration;
    velocity = 0.0;
    stopping = false;
}

// The trapezoid comes from StepToward, which accelerates, cruises and brakes toward goal.
void BoardSequence::StartPosition(double from, double to, double speed, double acceleration) {
    kind = Kind::Position;
    target = from;
    goal = to;
    maxSpeed = speed;
    accel = acceleration;
    velocity = 0.0;
    stopping = false;
}

void BoardSequence::StartRigidTap(double from, double depth, double cutSpeed, double retractSpeed,
                                  uint32_t retractDelayMs) {
    kind = Kind::RigidTap;
    target = origin = from;
    goal = from + depth;
    maxSpeed = cutSpeed;
    returnSpeed = retractSpeed;
    // Neither speed comes with an acceleration, so the ramp reaches full speed in RampMs: a cut
    // speed of 2 counts/ms gives 0.04 counts/ms^2.
    accel = cutSpeed / RampMs;
    waitMs = retractDelayMs;
    velocity = 0.0;
    phase = 0;
}

// target stays fixed; Step counts waitMs down and ends the hold when it reaches zero.
void BoardSequence::StartHold(double at, uint32_t durationMs) {
    kind = Kind::Hold;
    target = at;
    velocity = 0.0;
    waitMs = durationMs;
}

void BoardSequence::Stop() {
    if (kind == Kind::Velocity || kind == Kind::Position) {
        stopping = true;
    } else {
        End();
    }
}

// Braking starts once the distance left is no more than the stopping distance v^2/(2a). At 2
// counts/ms and 0.04 counts/ms^2 that distance is 50 counts.
bool BoardSequence::StepToward(double to, double topSpeed) {
    const double remaining = to - target;
    const double distance = std::fabs(remaining);
    double speed = std::fabs(velocity);
    if (distance < 1e-9) {
        target = to;
        velocity = 0.0;
        return true;
    }
    // Brake when the distance left is what braking from this speed takes.
    if (distance <= speed * speed / (2.0 * accel)) {
        // Braking never drops below one acceleration step per millisecond, so the target cannot
        // stall short of the goal.
        speed = std::max(accel, speed - accel);
    } else {
        speed = std::min(topSpeed, speed + accel);
    }
    // Clipping the step to the distance left means the goal is never overshot; arrival snaps
    // target to the goal exactly.
    const double step = std::min(speed, distance);
    const double sign = remaining > 0 ? 1.0 : -1.0;
    target += sign * step;
    velocity = sign * step;
    if (step >= distance) {
        target = to;
        velocity = 0.0;
        return true;
    }
    return false;
}

bool BoardSequence::IndexCrossed(const MotorModel& model, double before, double* at) const {
    if (model.indexSpacing <= 0) return false;
    const double spacing = model.indexSpacing;
    const double phase = model.indexPhase;
    const double low = std::min(before, target) - phase;
    const double high = std::max(before, target) - phase;
    // The pulse nearest the start of the step in the direction of travel.
    const double k = direction > 0 ? std::floor(high / spacing) : std::ceil(low / spacing);
    const double pulse = k * spacing + phase;
    // The interval is open at `before`, so a pulse under the starting point does not count again.
    // Example: spacing 1000, phase 0, moving up from 1990 to 2010 gives k = 2 and pulse 2000,
    // which is crossed.
    if (direction > 0 ? (pulse > before && pulse <= target) : (pulse < before && pulse >= target)) {
        *at = pulse;
        return true;
    }
    return false;
}

BoardSequence::StepResult BoardSequence::Step(const MotorModel& model) {
    StepResult result;
    switch (kind) {
        case Kind::None:
            break;
        case Kind::Homing: {
            result.target = target;
            // A hung homing keeps reporting its target and never moves or finishes again; only End
            // or Stop clears it.
            if (hung) break;
            const double speed =
                accel > 0.0 ? std::min(maxSpeed, std::fabs(velocity) + accel) : maxSpeed;
            velocity = direction * speed;
            const double before = target;
            target += velocity;
            travel += speed;
            double pulse = 0.0;
            if (indexOnly || switchSeen) {
                if (IndexCrossed(model, before, &pulse)) {
                    target = pulse;
                    result.finished = result.homeFound = true;
                }
            } else if (HomeSwitchActive(model, target)) {
                if (useIndex) {
                    switchSeen = true;
                } else {
                    result.finished = result.homeFound = true;
                }
            }
            // Any homing fault halts the motor at home. Hang keeps the sequence running without
            // success; any other fault ends the sequence with homeFound false.
            if (result.homeFound && model.homingFault != MotorModel::HomingFault::None) {
                velocity = 0.0;
                if (model.homingFault == MotorModel::HomingFault::Hang) {
                    hung = true;
                    result.finished = result.homeFound = false;
                } else {
                    result.homeFound = false;
                }
            }
            // A homing that runs past homingMaxTravel ends with homeFound false.
            if (!result.finished && !hung && travel > model.homingMaxTravel) result.finished = true;
            break;
        }
        case Kind::Velocity: {
            double speed = std::fabs(velocity);
            speed = stopping ? std::max(0.0, speed - accel) : std::min(maxSpeed, speed + accel);
            velocity = direction * speed;
            target += velocity;
            // The move ends only after a Stop has brought the speed down to zero.
            if (stopping && speed == 0.0) result.finished = true;
            break;
        }
        case Kind::Position:
            if (stopping) {
                const double speed = std::max(0.0, std::fabs(velocity) - accel);
                velocity = velocity > 0 ? speed : -speed;
                target += velocity;
                if (speed == 0.0) result.finished = true;
            } else if (StepToward(goal, maxSpeed)) {
                result.finished = true;
            }
            break;
        case Kind::RigidTap:
            // Phase 0 cuts down to the goal and phase 1 dwells. Phase 2 returns to origin, with
            // the acceleration rebuilt from the retract speed. The phase change takes a
            // millisecond of its own: a delay of 3 dwells for 4 steps.
            if (phase == 0) {
                if (StepToward(goal, maxSpeed)) phase = 1;
            } else if (phase == 1) {
                if (waitMs > 0) {
                    --waitMs;
                } else {
                    phase = 2;
                    accel = returnSpeed / RampMs;
                }
            } else if (StepToward(origin, returnSpeed)) {
                result.finished = true;
            }
            break;
        case Kind::Hold:
            if (waitMs > 0) --waitMs;
            // A hold of 300 ends on its 300th step; a hold of 0 ends on its first.
            if (waitMs == 0) result.finished = true;
            break;
    }
    result.target = target;
    // A finished sequence keeps its last target but reports inactive and at rest.
    if (result.finished) {
        kind = Kind::None;
        velocity = 0.0;
    }
    return result;
}

}  // namespace sim
