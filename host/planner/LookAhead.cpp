// LookAhead: junction speeds, blend arcs and the backward pass (see the header).
#include "host/planner/LookAhead.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvo {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kStraight = 1e-9;                 // radians: straight on, no blend needed
constexpr double kReversal = kPi * 179.0 / 180.0;  // beyond: the path turns back, stop

}  // namespace

double BendSpeed(double angle, double accel, double dt) {
    if (angle <= kStraight) return std::numeric_limits<double>::infinity();
    // The velocity vector turns by `angle` within one cycle: |dv| = 2 v sin(angle / 2).
    return accel * dt / (2.0 * std::sin(0.5 * std::min(angle, kPi)));
}

bool PlanBlend(const AxisVector& u1, const AxisVector& u2, double tolerance, double maxTrimIn,
               double maxTrimOut, double& radius, double& trim) {
    const double angle = AngleBetween(u1, u2);
    if (angle <= kStraight || angle >= kReversal || !(tolerance > 0.0)) return false;
    const double half = 0.5 * angle;
    // Corner to arc midpoint: r / cos(half) - r.
    double r = tolerance / (1.0 / std::cos(half) - 1.0);
    double d = r * std::tan(half);
    const double room = std::min(maxTrimIn, maxTrimOut);
    if (d > room) {
        d = room;
        r = d / std::tan(half);
    }
    if (!(d > 1e-9) || !(r > 1e-9)) return false;
    radius = r;
    trim = d;
    return true;
}

void ExitSpeeds(const LookAheadEntry* e, int n, double* exit) {
    if (n <= 0) return;
    exit[n - 1] = 0.0;
    for (int k = n - 2; k >= 0; --k) {
        const LookAheadEntry& next = e[k + 1];
        const double reach = std::sqrt(exit[k + 1] * exit[k + 1] + 2.0 * next.accel * next.length);
        exit[k] = std::min({e[k].junction, e[k].cap, next.cap, reach});
    }
}

}  // namespace korvo
