// VelocityProfile: the online trapezoid (see the header).
#include "host/planner/VelocityProfile.h"

#include <algorithm>
#include <cmath>

namespace korvo {

double ReachSpeed(double speed, double target, double accel, double dt) {
    const double step = accel * dt;
    return speed < target ? std::min(speed + step, target) : std::max(speed - step, target);
}

double BrakeSpeed(double speed, double accel, double limit, double distance, double dt) {
    // v^2 = limit^2 + 2 a (distance - (speed + v) dt / 2), solved for v >= 0.
    const double adt = accel * dt;
    const double c = limit * limit + 2.0 * accel * distance - adt * speed;
    const double disc = adt * adt + 4.0 * c;
    if (disc <= 0.0) return 0.0;
    return std::max(0.0, 0.5 * (-adt + std::sqrt(disc)));
}

double BrakeDistance(double from, double to, double accel) {
    if (to >= from || accel <= 0.0) return 0.0;
    return (from * from - to * to) / (2.0 * accel);
}

}  // namespace korvo
