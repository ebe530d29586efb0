// PathGeometry: lines, program arcs and corner blends (see the header).
#include "host/planner/PathGeometry.h"

#include <algorithm>
#include <cmath>

namespace korvo {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

}  // namespace

double Dot(const AxisVector& a, const AxisVector& b) {
    double sum = 0.0;
    for (int i = 0; i < kPathAxes; ++i) sum += a[i] * b[i];
    return sum;
}

double Norm(const AxisVector& a) { return std::sqrt(Dot(a, a)); }

AxisVector Minus(const AxisVector& a, const AxisVector& b) {
    AxisVector d;
    for (int i = 0; i < kPathAxes; ++i) d[i] = a[i] - b[i];
    return d;
}

double AngleBetween(const AxisVector& u, const AxisVector& v) {
    // atan2 of the cross and dot parts stays accurate for nearly parallel vectors.
    const double c = Dot(u, v);
    AxisVector w;
    // For unit vectors Norm(w) is the sine and c the cosine of the angle: u = (1, 0), v = (0, 1)
    // gives c = 0, Norm(w) = 1, so pi / 2.
    for (int i = 0; i < kPathAxes; ++i) w[i] = v[i] - c * u[i];
    return std::atan2(Norm(w), c);
}

// p, q, h follow X, Y, Z cyclically, so turning from p toward q is counter-clockwise seen from
// positive h.
bool PlaneAxes(int plane, int& p, int& q, int& h) {
    switch (plane) {
        case 17:
            p = 0, q = 1, h = 2;
            return true;
        case 18:
            p = 2, q = 0, h = 1;
            return true;
        case 19:
            p = 1, q = 2, h = 0;
            return true;
        default:
            return false;
    }
}

void PathGeometry::PointAt(double s, AxisVector& out) const {
    if (s <= 0.0) {
        out = start;
        return;
    }
    if (s >= length) {
        out = end;
        return;
    }
    if (kind == Kind::LINE) {
        for (int i = 0; i < kPathAxes; ++i) out[i] = start[i] + unit[i] * s;
        return;
    }
    // t grows in proportion to s: length 10 and sweep pi put s = 5 at t = pi / 2.
    const double t = sweep * s / length;
    const double r = r0 + (r1 - r0) * (t / sweep);
    const double c = std::cos(t), sn = std::sin(t);
    for (int i = 0; i < kPathAxes; ++i)
        out[i] = centre[i] + r * (c * e1[i] + sn * e2[i]) + t * helix[i];
}

// Takes the derivative of P(t) term by term (radius change, rotation, helix) and scales it to unit
// length; a zero derivative stays zero.
AxisVector PathGeometry::TangentAt(double t) const {
    const double r = r0 + (r1 - r0) * (t / sweep);
    const double dr = (r1 - r0) / sweep;
    const double c = std::cos(t), sn = std::sin(t);
    AxisVector d;
    for (int i = 0; i < kPathAxes; ++i) {
        d[i] = dr * (c * e1[i] + sn * e2[i]) + r * (-sn * e1[i] + c * e2[i]) + helix[i];
    }
    const double n = Norm(d);
    if (n > 0.0)
        for (double& v : d) v /= n;
    return d;
}

AxisVector PathGeometry::StartTangent() const { return kind == Kind::LINE ? unit : TangentAt(0.0); }

AxisVector PathGeometry::EndTangent() const { return kind == Kind::LINE ? unit : TangentAt(sweep); }

double PathGeometry::Radius() const { return kind == Kind::LINE ? 0.0 : std::min(r0, r1); }

// Ratio of in-plane to total speed per radian: mean radius 3 and helix length 4 give 3 / 5 = 0.6.
double PathGeometry::PlaneFraction() const {
    if (kind == Kind::LINE) return 1.0;
    const double r = 0.5 * (r0 + r1);
    const double h = Norm(helix);
    return r / std::sqrt(r * r + h * h);
}

PathGeometry MakeLine(const AxisVector& from, const AxisVector& to) {
    PathGeometry g;
    g.kind = PathGeometry::Kind::LINE;
    g.start = from;
    g.end = to;
    const AxisVector d = Minus(to, from);
    g.length = Norm(d);
    // A zero-length line keeps unit at zero.
    if (g.length > 0.0)
        for (int i = 0; i < kPathAxes; ++i) g.unit[i] = d[i] / g.length;
    return g;
}

bool MakeArc(const AxisVector& from, const AxisVector& to, const double centre[3], int plane,
             bool clockwise, int turns, PathGeometry& out) {
    int p, q, h;
    if (!PlaneAxes(plane, p, q, h) || turns < 0) return false;
    const double cp = centre[p], cq = centre[q];
    const double sp = from[p] - cp, sq = from[q] - cq;
    const double ep = to[p] - cp, eq = to[q] - cq;
    const double r0 = std::hypot(sp, sq), r1 = std::hypot(ep, eq);
    if (!(r0 > 1e-9) || !(r1 > 1e-9)) return false;
    const double diff = std::fabs(r0 - r1);
    // Both limits must be exceeded to reject: radii 10 and 10.004 differ by 0.004, under 0.05 % of
    // the larger (0.005002), so they pass.
    if (diff > 0.001 && diff > 0.0005 * std::max(r0, r1)) return false;

    const double a0 = std::atan2(sq, sp), a1 = std::atan2(eq, ep);
    // Angle from start to end in the travel direction, wrapped into 0 .. 2 pi: counter-clockwise
    // from 0 to -pi / 2 gives 3 pi / 2.
    double sweep = clockwise ? a0 - a1 : a1 - a0;
    while (sweep < 0.0) sweep += kTwoPi;
    while (sweep >= kTwoPi) sweep -= kTwoPi;
    if (sweep < 1e-12) sweep = kTwoPi;  // start and end on one spot: a full circle
    sweep += kTwoPi * turns;

    PathGeometry& g = out;
    g = PathGeometry{};
    g.kind = PathGeometry::Kind::ARC;
    g.start = from;
    g.end = to;
    g.r0 = r0;
    g.r1 = r1;
    g.sweep = sweep;
    // e1 points from the centre toward the start; e2 is e1 turned a quarter turn toward the
    // travel, dir flipping it for clockwise.
    const double dir = clockwise ? -1.0 : 1.0;
    // Axes outside the plane start at their `from` values, so P(0) is the start point.
    g.centre = from;
    g.centre[p] = cp;
    g.centre[q] = cq;
    g.e1[p] = std::cos(a0);
    g.e1[q] = std::sin(a0);
    g.e2[p] = -dir * std::sin(a0);
    g.e2[q] = dir * std::cos(a0);
    for (int i = 0; i < kPathAxes; ++i) {
        // Out-of-plane travel per radian, for every axis but p and q, so all of them reach `to` at
        // t = sweep.
        if (i != p && i != q) g.helix[i] = (to[i] - from[i]) / sweep;
    }
    const double r = 0.5 * (r0 + r1);
    // Uses the mean radius: radius 10, no helix and sweep pi give about 31.42.
    g.length = sweep * std::sqrt(r * r + Dot(g.helix, g.helix));
    return true;
}

PathGeometry MakeBlend(const AxisVector& from, const AxisVector& u1, const AxisVector& u2,
                       double radius) {
    PathGeometry g;
    g.kind = PathGeometry::Kind::ARC;
    const double c = Dot(u1, u2);
    AxisVector n;
    // n is the part of u2 perpendicular to u1; normalized, it is the turn direction, and the
    // centre lies `radius` along it from the start.
    for (int i = 0; i < kPathAxes; ++i) n[i] = u2[i] - c * u1[i];
    const double nn = Norm(n);
    for (double& v : n) v /= nn;
    g.start = from;
    g.r0 = g.r1 = radius;
    g.sweep = AngleBetween(u1, u2);
    for (int i = 0; i < kPathAxes; ++i) {
        g.centre[i] = from[i] + radius * n[i];
        // With e1 = -n and e2 = u1, the arc starts at `from` heading along u1 and ends heading
        // along u2.
        g.e1[i] = -n[i];
        g.e2[i] = u1[i];
    }
    const double cs = std::cos(g.sweep), sn = std::sin(g.sweep);
    for (int i = 0; i < kPathAxes; ++i)
        g.end[i] = g.centre[i] + radius * (cs * g.e1[i] + sn * g.e2[i]);
    // A quarter turn of radius 2 gives length pi.
    g.length = radius * g.sweep;
    return g;
}

}  // namespace korvo
