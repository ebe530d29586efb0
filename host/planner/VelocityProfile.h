// VelocityProfile: the path speed, one planner cycle at a time (an online trapezoid).
//
// Each cycle the stepper picks the speed at the end of the cycle: toward the target speed at no
// more than the acceleration, and never above the speed from which it can still brake to the
// limit of a point ahead. Speeds change linearly within a cycle, so the distance of a cycle is
// the mean of its two speeds times the cycle; braking on the same rule lands on a stop point
// with zero speed. Because every cycle recomputes from the present speed, a changed target
// (feed override, a stop request) takes effect at once and smoothly.
#pragma once

namespace korvo {

// The speed after one cycle of `dt` seconds heading for `target` from `speed`.
double ReachSpeed(double speed, double target, double accel, double dt);

// The highest speed at the end of a cycle that starts at `speed`, such that braking at `accel`
// still reaches `limit` at `distance` ahead (distance measured from the cycle's start).
double BrakeSpeed(double speed, double accel, double limit, double distance, double dt);

// Distance to brake from `from` to `to` at `accel` (0 when to >= from).
double BrakeDistance(double from, double to, double accel);

}  // namespace korvo
