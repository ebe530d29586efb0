// PathGeometry: the shapes a part program's moves trace through machine space, one per path
// segment: straight lines and circular arcs (helical when other axes move along with the arc,
// spiral when start and end radius differ slightly). A segment is walked by its path length s
// from 0 to Length(); PointAt(Length()) is the stored end point exactly, so a program ends where
// it was told to, bit for bit. Corner blends are arcs too (MakeBlend), in the plane of the two
// lines they join, in any number of axes.
//
// Plain values, no allocation; used by the planner at queue time (building) and on the tick
// thread (PointAt).
#pragma once

#include <array>

#include "host/KorvoCore.h"

namespace korvo {

constexpr int kPathAxes = KO_MAX_AXES;
using AxisVector = std::array<double, kPathAxes>;

double Dot(const AxisVector& a, const AxisVector& b);
double Norm(const AxisVector& a);
// a - b
AxisVector Minus(const AxisVector& a, const AxisVector& b);
// The angle between two unit vectors, 0 .. pi.
double AngleBetween(const AxisVector& u, const AxisVector& v);

struct PathGeometry {
    enum class Kind { LINE, ARC };
    Kind kind = Kind::LINE;
    AxisVector start{};
    AxisVector end{};
    double length = 0.0;
    // Line: unit direction.
    AxisVector unit{};
    // Arc: P(t) = centre + r(t) (cos t e1 + sin t e2) + t helix, t = 0 .. sweep, where
    // r(t) = r0 + (r1 - r0) t / sweep; e1 points from the centre to the start, e2 along the travel.
    AxisVector centre{};
    AxisVector e1{};
    AxisVector e2{};
    AxisVector helix{};
    double r0 = 0.0;
    double r1 = 0.0;
    double sweep = 0.0;

    void PointAt(double s, AxisVector& out) const;
    AxisVector StartTangent() const;
    AxisVector EndTangent() const;
    double Radius() const;  // smaller of the two radii; 0 for a line
    // Fraction of the path speed that lies in the arc's plane (1 for a flat arc).
    double PlaneFraction() const;

private:
    AxisVector TangentAt(double t) const;
};

PathGeometry MakeLine(const AxisVector& from, const AxisVector& to);

// An arc of a program from `from` to `to` around `centre` (X, Y, Z) in plane 17 (XY), 18 (ZX)
// or 19 (YZ), clockwise or counter-clockwise seen from the positive third axis, with `turns`
// extra full turns; every axis outside the plane moves linearly along it. Start and end equal:
// a full circle. False for a bad plane, a zero radius, or start and end not on one circle
// (radii differ by more than 0.001 units and 0.05 %).
bool MakeArc(const AxisVector& from, const AxisVector& to, const double centre[3], int plane,
             bool clockwise, int turns, PathGeometry& out);

// The arc of radius `radius` that leaves a line with direction u1 at `from` and turns toward
// direction u2 (both unit vectors, not parallel), sweeping the angle between them.
PathGeometry MakeBlend(const AxisVector& from, const AxisVector& u1, const AxisVector& u2,
                       double radius);

// Axes of plane 17/18/19: first, second, and the third (helical) axis; false for another value.
bool PlaneAxes(int plane, int& p, int& q, int& h);

}  // namespace korvo
