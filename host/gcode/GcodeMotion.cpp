// GcodeMotion: the interpreter's arcs (centre or radius, helices, full turns), threading (G33)
// and the canned cycles (G73, G81..G84), each expanded into the plain moves the planner takes.
#include <algorithm>
#include <cmath>

#include "host/gcode/BlockWords.h"
#include "host/gcode/GcodeInterpreter.h"

namespace gcode {

bool GcodeInterpreter::AddArc(const Words& w, bool clockwise, const double end[kAxes]) {
    const char* code = clockwise ? "G2" : "G3";
    if (!(modal.feed > 0.0)) return Fail(std::string(code) + " without a feed (F)");
    int a0, a1, n;
    PlaneAxes(modal.plane, &a0, &a1, &n);
    if (!machine.axisPresent[a0] || !machine.axisPresent[a1]) {
        return Fail("the arc's plane G" + std::to_string(modal.plane) +
                    " has an axis without motors");
    }
    const double s0 = position[a0], s1 = position[a1];
    const double e0 = end[a0], e1 = end[a1];
    // Slack for a centre or radius that does not quite fit, for the rounding of the program's
    // numbers (CAM writes 3 decimals in millimetres, 4 in inches, centre words included): 0.002 mm
    // or 0.0005 inch in the program's units, and 0.1 % of the radius.
    const double absSlack = Units(modal.inch ? 0.0005 : 0.002);
    double c0, c1;
    int turns = 0;
    if (w.Has('P')) {
        const double p = w.Value('P');
        if (p < 1 || std::fabs(p - std::round(p)) > 1e-9) {
            return Fail("P on an arc counts its turns: a whole number of 1 or more");
        }
        turns = static_cast<int>(std::round(p)) - 1;
    }
    const double chord = std::hypot(e0 - s0, e1 - s1);
    if (w.Has('R')) {
        if (w.Has('I') || w.Has('J') || w.Has('K'))
            return Fail("an arc takes R or I/J/K, not both");
        const double r = Units(w.Value('R'));
        if (std::fabs(r) < 1e-12) return Fail("an arc radius of zero");
        if (chord < 1e-9) return Fail("a radius arc cannot end where it starts (use I J K)");
        const double half = chord / 2.0;
        double h2 = r * r - half * half;
        if (h2 < 0.0) {
            const double excess = half - std::fabs(r);
            if (excess > absSlack + 0.001 * std::fabs(r)) {
                return Fail("the arc radius R" + NumberText(w.Value('R')) +
                            " does not reach its end point (half the chord is " +
                            NumberText(half / modal.unitScale) + ")");
            }
            h2 = 0.0;  // a rounding hair: the centre sits on the chord's middle
        }
        const double h = std::sqrt(h2);
        const double u0 = (e0 - s0) / chord, u1 = (e1 - s1) / chord;
        // Left of the chord for a counter-clockwise arc of less than half a turn; a negative
        // radius asks for the longer arc.
        const double side = (clockwise ? -1.0 : 1.0) * (r > 0 ? 1.0 : -1.0);
        c0 = (s0 + e0) / 2.0 - side * h * u1;
        c1 = (s1 + e1) / 2.0 + side * h * u0;
    } else {
        const char l0 = CentreLetter(a0), l1 = CentreLetter(a1);
        if (w.Has(CentreLetter(n))) {
            return Fail(std::string(1, CentreLetter(n)) + " is not in the arc's plane (G" +
                        std::to_string(modal.plane) + ")");
        }
        if (!w.Has(l0) && !w.Has(l1)) {
            return Fail(std::string("an arc in G") + std::to_string(modal.plane) + " needs " + l0 +
                        " or " + l1 + " (or R)");
        }
        if (modal.arcAbsolute) {
            if (!w.Has(l0) || !w.Has(l1)) {
                return Fail(std::string("with G90.1 an arc needs both ") + l0 + " and " + l1);
            }
            c0 = ToMachine(a0, w.Value(l0));
            c1 = ToMachine(a1, w.Value(l1));
        } else {
            c0 = s0 + Units(w.Has(l0) ? w.Value(l0) : 0.0);
            c1 = s1 + Units(w.Has(l1) ? w.Value(l1) : 0.0);
        }
        const double r1 = std::hypot(s0 - c0, s1 - c1);
        const double r2 = std::hypot(e0 - c0, e1 - c1);
        if (r1 < 1e-9) return Fail("the arc's centre is its start point");
        if (std::fabs(r1 - r2) > absSlack + 0.001 * r1) {
            return Fail("the arc's end point is not on its circle (radius " +
                        NumberText(r1 / modal.unitScale) + " at the start, " +
                        NumberText(r2 / modal.unitScale) + " at the end)");
        }
        if (chord > 1e-9) {
            // Within the slack: the centre moves onto the chord's perpendicular bisector, so
            // both ends lie on one circle exactly.
            const double m0 = (s0 + e0) / 2.0, m1 = (s1 + e1) / 2.0;
            const double u0 = (e0 - s0) / chord, u1 = (e1 - s1) / chord;
            const double along = (c0 - m0) * u0 + (c1 - m1) * u1;
            c0 -= along * u0;
            c1 -= along * u1;
        }
    }
    // The swept extremes of the circle must stay inside the soft limits.
    const double radius = std::hypot(s0 - c0, s1 - c1);
    const double as = std::atan2(s1 - c1, s0 - c0);
    const double ae = std::atan2(e1 - c1, e0 - c0);
    // The planner's arc: the sweep from start to end (under one turn; a whole turn when the end
    // is on the start) plus `turns` full turns. Here a closed circle counts its first turn too.
    const bool closed = chord < 1e-9;
    if (closed) turns += 1;
    double sweep = clockwise ? as - ae : ae - as;
    sweep = std::fmod(std::fmod(sweep, 2.0 * kPi) + 2.0 * kPi, 2.0 * kPi);
    if (chord < 1e-9) sweep = 0.0;
    sweep += 2.0 * kPi * turns;
    for (int k = 0; k < 4; ++k) {
        const double angle = k * kPi / 2.0;
        double from = clockwise ? as - angle : angle - as;
        from = std::fmod(std::fmod(from, 2.0 * kPi) + 2.0 * kPi, 2.0 * kPi);
        if (from > sweep) continue;
        double p[kAxes];
        std::copy(position, position + kAxes, p);
        p[a0] = c0 + radius * std::cos(angle);
        p[a1] = c1 + radius * std::sin(angle);
        if (!CheckLimits(p)) return false;
    }
    const int kind = clockwise ? KC_PATH_ARC_CW : KC_PATH_ARC_CCW;
    const double normalStart = position[n];
    // The helix's length, for G93's time.
    const double along = sweep * radius;
    const double rise = end[n] - normalStart;
    Step s;
    s.isMove = true;
    if (!MakeMove(kind, end, std::sqrt(along * along + rise * rise), &s.move)) return false;
    KcPathMove& m = s.move;
    m.centre[a0] = c0;
    m.centre[a1] = c1;
    m.centre[n] = normalStart;
    m.turns = closed ? turns - 1 : turns;
    return Emit(s);
}

// G33: a straight move whose feed is the pitch K per spindle revolution, synchronised by the
// board with the spindle's measured speed; the spindle must turn.
bool GcodeInterpreter::AddThread(const Words& w, const double end[kAxes]) {
    if (!w.Has('K')) return Fail("G33 needs the pitch K, the distance per spindle revolution");
    const double pitch = w.Value('K');
    if (!(pitch > 0.0)) return Fail("G33 needs a pitch K above 0");
    if (!(modal.spindleDirection != 0 && modal.spindleRpm > 0.0)) {
        return Fail("G33 needs the spindle turning: M3 or M4 with S above 0");
    }
    if (!CheckLimits(end)) return false;
    const double saved = modal.feed;
    modal.feed = pitch * modal.spindleRpm;  // program units per minute
    const bool added = AddMove(KC_PATH_THREAD, end);
    modal.feed = saved;
    return added;
}

// G84's stroke: one rigid tap from the R plane (where Z stands) to `bottom`; the board brings Z
// back to the R plane.
bool GcodeInterpreter::AddRigidTap(double bottom) {
    double p[kAxes];
    std::copy(position, position + kAxes, p);
    p[2] = bottom;
    if (!CheckLimits(p)) return false;
    const double rPlane = position[2];
    if (!AddMove(KC_PATH_RIGID_TAP, p)) return false;
    position[2] = rPlane;
    return true;
}

bool GcodeInterpreter::RunCycle(const Words& w) {
    const std::string code = CodeText('G', modal.motion);
    if (modal.plane != 17) return Fail(code + " needs the XY plane (G17)");
    if (w.axis[3] || w.axis[4] || w.axis[5]) return Fail(code + " moves X, Y and Z only");
    if (w.axis[2]) {
        modal.cycle.z = w.axisValue[2];
        modal.cycle.hasZ = true;
    }
    if (w.Has('R')) {
        modal.cycle.r = w.Value('R');
        modal.cycle.hasR = true;
    }
    if (w.Has('Q')) modal.cycle.q = w.Value('Q');
    if (w.Has('P')) modal.cycle.p = DwellSeconds(w);
    if (!modal.cycle.hasZ || !modal.cycle.hasR) return Fail(code + " needs Z and R");
    const bool pecks = modal.motion == 830 || modal.motion == 730;
    if (pecks && !(modal.cycle.q > 0.0)) return Fail(code + " needs a peck depth Q above 0");
    if (modal.motion == 820 && modal.cycle.p < 0.0) return Fail("G82 needs a dwell P of 0 or more");
    if (!(modal.feed > 0.0)) return Fail(code + " without a feed (F)");
    if (modal.motion == 840 && !(modal.spindleDirection != 0 && modal.spindleRpm > 0.0)) {
        return Fail("G84 needs the spindle turning: M3 or M4 with S above 0");
    }
    int repeats = 1;
    if (w.Has('L') && w.Has('K')) return Fail("a cycle takes L or K repeats, not both");
    for (char letter : {'L', 'K'}) {
        if (!w.Has(letter)) continue;
        const double l = w.Value(letter);
        if (l < 1 || std::fabs(l - std::round(l)) > 1e-9) {
            return Fail(std::string(1, letter) + " must be 1 or more");
        }
        repeats = static_cast<int>(std::round(l));
    }
    // The initial level G98 returns to is where Z stood when this series of cycle blocks began,
    // however the holes in between returned (a G99 row, then G98 to clear a clamp).
    if (!modal.cycle.inSeries) {
        modal.cycle.initialZ = position[2];
        modal.cycle.inSeries = true;
    }
    const double oldZ = modal.cycle.initialZ;
    const double rPlane =
        modal.absolute ? ToMachine(2, modal.cycle.r) : oldZ + Units(modal.cycle.r);
    const double bottom =
        modal.absolute ? ToMachine(2, modal.cycle.z) : rPlane + Units(modal.cycle.z);
    if (bottom > rPlane) return Fail(code + ": the bottom Z lies above the R plane");
    const double clearZ = modal.retractToOld ? std::max(oldZ, rPlane) : rPlane;
    const double clearance = machine.inchMachine ? 0.01 : 0.254;
    const double peck = Units(modal.cycle.q);
    auto moveZ = [&](int kind, double z) {
        double p[kAxes];
        std::copy(position, position + kAxes, p);
        p[2] = z;
        return kind == KC_PATH_LINE ? AddStraight(kind, p) : AddMove(kind, p);
    };
    for (int k = 0; k < repeats; ++k) {
        double hole[kAxes];
        std::copy(position, position + kAxes, hole);
        for (int a = 0; a < 2; ++a) {
            if (!w.axis[a]) continue;
            hole[a] =
                modal.absolute ? ToMachine(a, w.axisValue[a]) : position[a] + Units(w.axisValue[a]);
        }
        if (position[2] < rPlane && !moveZ(KC_PATH_RAPID, rPlane)) return false;
        if ((hole[0] != position[0] || hole[1] != position[1])) {
            double p[kAxes];
            std::copy(position, position + kAxes, p);
            p[0] = hole[0];
            p[1] = hole[1];
            if (!AddMove(KC_PATH_RAPID, p)) return false;
        }
        if (position[2] != rPlane && !moveZ(KC_PATH_RAPID, rPlane)) return false;
        if (modal.motion == 840) {
            // The board taps down and back to the R plane in step with the spindle.
            if (!AddRigidTap(bottom)) return false;
        } else if (!pecks) {
            if (!moveZ(KC_PATH_LINE, bottom)) return false;
            if (modal.motion == 820 && !AddDwell(modal.cycle.p)) return false;
        } else {
            double depth = rPlane;
            while (depth > bottom) {
                const double next = std::max(depth - peck, bottom);
                if (position[2] > depth + clearance && depth < rPlane &&
                    !moveZ(KC_PATH_RAPID, std::min(depth + clearance, rPlane))) {
                    return false;
                }
                if (!moveZ(KC_PATH_LINE, next)) return false;
                depth = next;
                if (depth <= bottom) break;
                const double up =
                    modal.motion == 830 ? rPlane : std::min(depth + clearance, rPlane);
                if (!moveZ(KC_PATH_RAPID, up)) return false;
            }
        }
        if (!moveZ(KC_PATH_RAPID, clearZ)) return false;
    }
    return true;
}

}  // namespace gcode
