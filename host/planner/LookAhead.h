// LookAhead: how fast the path may pass each junction between segments.
//
// A junction is an exact stop (speed 0), a bend small enough to pass at a speed whose change of
// direction stays within the acceleration in one planner cycle, or a corner rounded by a blend
// arc whose distance from the programmed corner stays within the path tolerance. The backward
// pass then lowers every junction speed so that each later segment can still brake to the next
// limit, down to a stop at the end of what is queued: whatever the program does next, the
// machine can always stop in time.
#pragma once

#include "host/planner/PathGeometry.h"

namespace korvo {

// Speed at which a path may change direction by `angle` (radians) in one cycle of `dt` seconds
// while the change of velocity spends at most `accel` (units/s^2).
double BendSpeed(double angle, double accel, double dt);

// A blend arc for the corner between directions u1 and u2 (unit vectors) whose largest
// distance from the corner is at most `tolerance`, trimming at most maxTrimIn of the incoming
// and maxTrimOut of the outgoing line. False when no useful blend exists (straight on,
// reversal, no room). Gives the radius and the length trimmed from each line.
bool PlanBlend(const AxisVector& u1, const AxisVector& u2, double tolerance, double maxTrimIn,
               double maxTrimOut, double& radius, double& trim);

struct LookAheadEntry {
    double length;    // units
    double cap;       // highest speed inside the segment (target and geometry), units/s
    double accel;     // tangential acceleration, units/s^2
    double junction;  // highest speed at its end, toward the next entry
};

// Exit speed limit of each of n entries; the last one ends at rest.
void ExitSpeeds(const LookAheadEntry* entries, int n, double* exit);

}  // namespace korvo
