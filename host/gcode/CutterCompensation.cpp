// CutterCompensation: the tool's offset path in XY (see the header).
#include "host/gcode/CutterCompensation.h"

#include <algorithm>
#include <cmath>

#include "host/gcode/BlockWords.h"
#include "host/gcode/GcodeInterpreter.h"

namespace gcode {

namespace {

// Also the slack when a trimmed extent is judged a reversal, and the bound below which a
// discriminant in Meet counts as no crossing.
constexpr double kEps = 1e-7;  // machine units: a length left over by rounding

// The z part of the 2-D cross product: positive when b points counter-clockwise of a. Take uses
// its sign to tell a left turn from a right one.
double Cross(const double a[2], const double b[2]) { return a[0] * b[1] - a[1] * b[0]; }
double Dot(const double a[2], const double b[2]) { return a[0] * b[0] + a[1] * b[1]; }

// Angle swept from a to b about c in the arc's direction, in [0, 2 pi).
double SweepBetween(const double c[2], const double a[2], const double b[2], bool clockwise) {
    // atan2 gives angles in (-pi, pi]. The difference is then brought into [0, 2 pi) by two fmod
    // calls, because fmod keeps the sign of its first argument. Example: counter-clockwise with a
    // at 0.1 and b at -0.1 gives s = -0.2, which becomes 2 pi - 0.2.
    const double aa = std::atan2(a[1] - c[1], a[0] - c[0]);
    const double ab = std::atan2(b[1] - c[1], b[0] - c[0]);
    double s = clockwise ? aa - ab : ab - aa;
    s = std::fmod(std::fmod(s, 2.0 * kPi) + 2.0 * kPi, 2.0 * kPi);
    // A sweep within 1e-9 of a whole turn means b lies just behind a, so it counts as no sweep at
    // all rather than nearly a full circle.
    return s > 2.0 * kPi - 1e-9 ? 0.0 : s;  // a hair behind is the same point
}

}  // namespace

// Nothing is held after this, so the next XY move that Take sees becomes the lead-in.
void CutterCompensation::Start(int s, double r) {
    side = s;
    radius = r;
    holding = false;
    behind.clear();
}

// Gives the unit direction of travel. For a line it is the same at both ends, so atEnd only
// matters for arcs. A line must have nonzero length here; Take only builds segments from lines
// longer than 1e-9.
void CutterCompensation::Tangent(const Segment& g, bool atEnd, double t[2]) const {
    if (!g.arc) {
        const double dx = g.p1[0] - g.p0[0], dy = g.p1[1] - g.p0[1];
        const double len = std::hypot(dx, dy);
        t[0] = dx / len;
        t[1] = dy / len;
        return;
    }
    const double* q = atEnd ? g.p1 : g.p0;
    const double ux = q[0] - g.c[0], uy = q[1] - g.c[1];
    const double len = std::hypot(ux, uy);
    // Counter-clockwise: the radius turned a quarter left; clockwise: right.
    t[0] = (g.clockwise ? uy : -uy) / len;
    t[1] = (g.clockwise ? -ux : ux) / len;
}

// Example: t = (1, 0) with side 1 gives n = (0, 1), to the left; side -1 gives (0, -1), to the
// right.
void CutterCompensation::Normal(const double t[2], double n[2]) const {
    // The tool's side: left of the direction for G41, right for G42.
    n[0] = -t[1] * side;
    n[1] = t[0] * side;
}

// A line is offset at both ends by radius along its normal. A lead-in keeps its unoffset start, so
// it runs from where the tool stands. An arc keeps its centre and changes only its radius, and its
// end is assumed to lie on the programmed circle.
bool CutterCompensation::MakeSegment(const Step& step, const double from[kAxes], bool leadIn,
                                     Segment* g, GcodeInterpreter* in) const {
    const KcPathMove& m = step.move;
    g->step = step;
    g->arc = m.kind == KC_PATH_ARC_CW || m.kind == KC_PATH_ARC_CCW;
    g->clockwise = m.kind == KC_PATH_ARC_CW;
    g->p0[0] = from[0], g->p0[1] = from[1];
    g->p1[0] = m.end[0], g->p1[1] = m.end[1];
    if (!g->arc) {
        double t[2], n[2];
        Tangent(*g, true, t);
        Normal(t, n);
        g->e[0] = g->p1[0] + radius * n[0];
        g->e[1] = g->p1[1] + radius * n[1];
        if (leadIn) {
            g->s[0] = g->p0[0], g->s[1] = g->p0[1];
        } else {
            g->s[0] = g->p0[0] + radius * n[0];
            g->s[1] = g->p0[1] + radius * n[1];
        }
        const double dx = g->e[0] - g->s[0], dy = g->e[1] - g->s[1];
        g->extent = std::hypot(dx, dy);
        // The tool's line must keep a length. A lead-in whose start already is its offset end has
        // nothing to run.
        if (g->extent < kEps) {
            return in->Fail("the lead-in of cutter compensation ends where it starts");
        }
        g->dir[0] = dx / g->extent;
        g->dir[1] = dy / g->extent;
        return true;
    }
    if (leadIn) {
        return in->Fail(
            "the first move with cutter compensation on (the lead-in) must be a straight line");
    }
    g->c[0] = m.centre[0], g->c[1] = m.centre[1];
    const double programmed = std::hypot(g->p0[0] - g->c[0], g->p0[1] - g->c[1]);
    // The tool's side lies towards the centre for G41 on a counter-clockwise arc and for G42 on a
    // clockwise one.
    const bool inside = (side > 0) != g->clockwise;
    // Example: a programmed radius of 10 and a tool radius of 3 give 7 inside or 13 outside.
    g->radius = inside ? programmed - radius : programmed + radius;
    if (g->radius < kEps) {
        return in->Fail("the arc's radius " + NumberText(programmed) +
                        " is not larger than the tool's radius " + NumberText(radius) +
                        ": the tool cannot follow it inside");
    }
    // k scales the start and end radially about the centre. Example: radius 10 to 7 gives k = 0.7,
    // so a start 10 right of the centre moves to 7 right of it.
    const double k = g->radius / programmed;
    for (int i = 0; i < 2; ++i) {
        g->s[i] = g->c[i] + (g->p0[i] - g->c[i]) * k;
        g->e[i] = g->c[i] + (g->p1[i] - g->c[i]) * k;
    }
    // When start and end coincide the arc is a full circle: 2 pi. The programmed extra whole turns
    // are added in either case.
    const bool closed = std::hypot(g->p1[0] - g->p0[0], g->p1[1] - g->p0[1]) < 1e-9;
    g->extent =
        (closed ? 2.0 * kPi : SweepBetween(g->c, g->p0, g->p1, g->clockwise)) + 2.0 * kPi * m.turns;
    return true;
}

bool CutterCompensation::Meet(const Segment& a, const Segment& b, const double near[2],
                              double out[2]) const {
    // Candidates: where the two paths' full lines or circles cross.
    double cand[2][2];
    int count = 0;
    if (!a.arc && !b.arc) {
        // Lines that are parallel within 1e-12, or run in the same or opposite direction, have no
        // single crossing. Two lines give one point, so near is not used.
        const double den = Cross(a.dir, b.dir);
        if (std::fabs(den) < 1e-12) return false;
        const double d[2] = {b.s[0] - a.s[0], b.s[1] - a.s[1]};
        const double t = Cross(d, b.dir) / den;
        out[0] = a.s[0] + t * a.dir[0];
        out[1] = a.s[1] + t * a.dir[1];
        return true;
    }
    if (a.arc != b.arc) {
        const Segment& l = a.arc ? b : a;
        const Segment& c = a.arc ? a : b;
        // |s + t dir - centre| = radius
        const double f[2] = {l.s[0] - c.c[0], l.s[1] - c.c[1]};
        const double pb = Dot(f, l.dir);
        // The direction is a unit vector, so t^2 + 2 pb t + (f.f - r^2) = 0 and t = -pb +-
        // sqrt(pb^2 - (f.f - r^2)). A slightly negative disc is clamped to 0 and treated as a
        // touch.
        const double disc = pb * pb - (Dot(f, f) - c.radius * c.radius);
        if (disc < -kEps) return false;
        const double root = std::sqrt(std::max(0.0, disc));
        for (double t : {-pb - root, -pb + root}) {
            cand[count][0] = l.s[0] + t * l.dir[0];
            cand[count][1] = l.s[1] + t * l.dir[1];
            ++count;
        }
    } else {
        const double dx = b.c[0] - a.c[0], dy = b.c[1] - a.c[1];
        const double d = std::hypot(dx, dy);
        // Concentric circles have no crossing point.
        if (d < 1e-12) return false;
        // along is the distance from a's centre to the midpoint of the common chord; h is half the
        // chord's length.
        const double along = (a.radius * a.radius - b.radius * b.radius + d * d) / (2.0 * d);
        const double h2 = a.radius * a.radius - along * along;
        if (h2 < -kEps) return false;
        const double h = std::sqrt(std::max(0.0, h2));
        const double mx = a.c[0] + along * dx / d, my = a.c[1] + along * dy / d;
        for (double sgn : {-1.0, 1.0}) {
            cand[count][0] = mx - sgn * h * dy / d;
            cand[count][1] = my + sgn * h * dx / d;
            ++count;
        }
    }
    // The candidate nearest the programmed corner is chosen, because the other crossing lies on
    // the far side of one of the paths.
    int best = 0;
    for (int i = 1; i < count; ++i) {
        if (std::hypot(cand[i][0] - near[0], cand[i][1] - near[1]) <
            std::hypot(cand[best][0] - near[0], cand[best][1] - near[1])) {
            best = i;
        }
    }
    out[0] = cand[best][0];
    out[1] = cand[best][1];
    return true;
}

// For a line, the part of e - x along dir is subtracted from the extent. An x past the end makes
// that negative and lengthens the line. For an arc, a point just past the end sweeps almost 2 pi,
// so the extent drops below zero and the trim is refused as a reversal.
bool CutterCompensation::TrimEnd(Segment* g, const double x[2]) const {
    if (!g->arc) {
        const double d[2] = {g->e[0] - x[0], g->e[1] - x[1]};
        g->extent -= Dot(d, g->dir);
    } else {
        // How far back from the end x lies; more than what is left is a reversal.
        g->extent -= SweepBetween(g->c, x, g->e, g->clockwise);
    }
    g->e[0] = x[0], g->e[1] = x[1];
    return g->extent > -kEps;
}

// Same as TrimEnd, but the start moves forward; the end stays put. An x before the start lengthens
// a line.
bool CutterCompensation::TrimStart(Segment* g, const double x[2]) const {
    if (!g->arc) {
        const double d[2] = {x[0] - g->s[0], x[1] - g->s[1]};
        g->extent -= Dot(d, g->dir);
    } else {
        g->extent -= SweepBetween(g->c, g->s, x, g->clockwise);
    }
    g->s[0] = x[0], g->s[1] = x[1];
    return g->extent > -kEps;
}

// Only the end of the copied step is rewritten. An arc keeps its programmed centre, which is also
// the tool's.
bool CutterCompensation::Send(const Segment& g, GcodeInterpreter* in) {
    Step step = g.step;
    KcPathMove& m = step.move;
    m.end[0] = g.e[0];
    m.end[1] = g.e[1];
    if (g.arc) {
        // The planner's turns are the whole turns beyond the sweep from start to end.
        const bool closed = std::hypot(g.e[0] - g.s[0], g.e[1] - g.s[1]) < 1e-9;
        const double base = closed ? 2.0 * kPi : SweepBetween(g.c, g.s, g.e, g.clockwise);
        // Example: an extent of 2 pi + 1.0 over a base sweep of 1.0 gives 1 turn. Rounding absorbs
        // small drift from trims.
        m.turns = std::max(0, static_cast<int>(std::lround((g.extent - base) / (2.0 * kPi))));
    } else if (g.extent < kEps) {
        // A line trimmed to nothing is dropped without output. An arc always goes out.
        return true;  // the corners took the whole of it: the tool touches both walls
    }
    return in->CheckLimits(m.end) && in->Output(step);
}

// Called only after the held move has gone out. A waiting move (such as a Z move) is given the
// tool's XY end, so it does not pull the tool back to the programmed XY. Actions go out unchanged.
bool CutterCompensation::SendBehind(GcodeInterpreter* in) {
    for (Step& s : behind) {
        if (s.isMove) {
            s.move.end[0] = held.e[0];
            s.move.end[1] = held.e[1];
        }
        if (!in->Output(s)) return false;
    }
    behind.clear();
    return true;
}

bool CutterCompensation::Take(const Step& step, const double from[kAxes], GcodeInterpreter* in) {
    const KcPathMove& m = step.move;
    const bool arc = step.isMove && (m.kind == KC_PATH_ARC_CW || m.kind == KC_PATH_ARC_CCW);
    // A dwell or a Z-only move has the same XY as from, so it is not in the plane. It waits behind
    // the held move, or goes straight out when nothing is held.
    const bool inPlane =
        step.isMove && (arc || std::hypot(m.end[0] - from[0], m.end[1] - from[1]) > 1e-9);
    if (!inPlane) {
        if (holding) {
            behind.push_back(step);
            return true;
        }
        return in->Output(step);
    }
    Segment next;
    // The lead-in flag is set exactly when nothing is held.
    if (!MakeSegment(step, from, !holding, &next, in)) return false;
    if (!holding) {
        held = next;
        holding = true;
        return true;
    }
    // The corner at the programmed point where the held move ends and the next begins.
    double ta[2], tb[2];
    Tangent(held, true, ta);
    Tangent(next, false, tb);
    // turn is the sine of the angle between the directions, along its cosine. Example: heading +X
    // then +Y gives turn 1, a left turn. That is inside for G41 (side 1) and outside for G42.
    const double turn = Cross(ta, tb);
    const double along = Dot(ta, tb);
    const double* corner = held.p1;
    const bool tangent = std::fabs(turn) < 1e-9 && along > 0.0;
    // A reversal (turn near 0 with along negative) is handled as an outside corner, so the tool
    // goes round the end point.
    const bool outside = !tangent && (turn * side < 0.0 || (std::fabs(turn) < 1e-9 && along < 0));
    const std::string gouge = "cutter compensation: the tool (radius " + NumberText(radius) +
                              ") cannot reach the inside corner with line " +
                              std::to_string(held.step.Line()) +
                              " without cutting into the part (a gouge)";
    if (tangent) {
        // Going straight on, next only has to start where held ends; any mismatch is absorbed by
        // the trim.
        if (!TrimStart(&next, held.e)) return in->Fail(gouge);
        if (!Send(held, in) || !SendBehind(in)) return false;
    } else if (outside) {
        // held and what waits behind go out first, so a waiting Z move happens at held's end
        // before the rounding arc.
        if (!Send(held, in) || !SendBehind(in)) return false;
        // held has already been sent, so next simply becomes the held move.
        if (radius < kEps) {  // a tool of no radius follows the path's own corner
            held = next;
            return true;
        }
        // Round the corner on the tool's radius: the path turns the way the tool goes round.
        Step round;
        round.isMove = true;
        KcPathMove& r = round.move;
        r = next.step.move;
        r.kind = side > 0 ? KC_PATH_ARC_CW : KC_PATH_ARC_CCW;
        // The arc carries no sync group, so an M62/M63 attached to next still switches with next.
        r.syncLine = -1;
        r.turns = 0;
        // The other axes stand where the next move starts (a Z move may have waited behind).
        std::copy(from, from + kAxes, r.end);
        r.end[0] = next.s[0];
        r.end[1] = next.s[1];
        r.centre[0] = corner[0];
        r.centre[1] = corner[1];
        r.centre[2] = from[2];
        r.plane = 17;
        // The arc takes next's feed, or else held's. Rapids carry no feed, so a corner between two
        // rapids is refused.
        if (!(r.feed > 0.0)) r.feed = held.step.move.feed;
        if (!(r.feed > 0.0)) {
            return in->Fail("cutter compensation: a corner between rapid moves needs a feed (F)");
        }
        if (!in->CheckLimits(r.end) || !in->Output(round)) return false;
    } else {
        double x[2];
        // These run in order and stop at the first failure. No crossing, or a crossing that
        // reverses either move, is a gouge.
        if (!Meet(held, next, corner, x) || !TrimEnd(&held, x) || !TrimStart(&next, x)) {
            return in->Fail(gouge);
        }
        if (!Send(held, in) || !SendBehind(in)) return false;
    }
    // next now waits for the corner that follows it.
    held = next;
    return true;
}

bool CutterCompensation::Stop(GcodeInterpreter* in) {
    // The held move keeps the offset end computed in MakeSegment, square to its own direction.
    // State is reset even when sending fails.
    const bool ok = !holding || (Send(held, in) && SendBehind(in));
    side = 0;
    holding = false;
    behind.clear();
    return ok;
}

}  // namespace gcode
