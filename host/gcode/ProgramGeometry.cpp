// ProgramGeometry: the programmed path of a read program (see the header).
#include "host/gcode/ProgramGeometry.h"

#include <algorithm>
#include <cmath>

namespace gcode {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Maps a plane number to axis indices: 18 gives first 2, second 0, normal 1; 19 gives 1, 2, normal
// 0; 17 and any other value fall to 0, 1, normal 2. ProgramListing's StepText uses the same
// mapping.
void PlaneAxes(int plane, int* first, int* second, int* normal) {
    if (plane == 18) {
        *first = 2, *second = 0, *normal = 1;
    } else if (plane == 19) {
        *first = 1, *second = 2, *normal = 0;
    } else {
        *first = 0, *second = 1, *normal = 2;
    }
}

}  // namespace

// Walks the steps in program order, with `at` holding where the last piece ended, so each piece
// starts where the motion before it stopped.
ProgramGeometry::ProgramGeometry(const Program& program, const double start[kAxes]) {
    double at[kAxes];
    std::copy(start, start + kAxes, at);
    for (const Step& step : program.steps) {
        if (!step.isMove) continue;
        const KcPathMove& m = step.move;
        // Grows the table to cover every move id seen, filling with -1, so ids of dwells and other
        // skipped kinds answer -1 from PieceOfMove.
        if (m.moveId >= static_cast<int>(pieceOfMove.size())) pieceOfMove.resize(m.moveId + 1, -1);
        // Dwell time is added here, before the kind test below drops dwells from the pieces.
        if (m.kind == KC_PATH_DWELL) dwellSeconds += m.dwellSeconds;
        // A rigid tap leaves the axes where it began: no piece of path.
        if (m.kind != KC_PATH_RAPID && m.kind != KC_PATH_LINE && m.kind != KC_PATH_ARC_CW &&
            m.kind != KC_PATH_ARC_CCW && m.kind != KC_PATH_THREAD) {
            continue;
        }
        Piece p;
        // A thread is a straight piece at its feed.
        p.kind = m.kind == KC_PATH_THREAD ? KC_PATH_LINE : m.kind;
        p.line = m.line;
        p.moveId = m.moveId;
        p.feed = m.kind == KC_PATH_RAPID ? 0.0 : m.feed;
        std::copy(at, at + kAxes, p.start);
        std::copy(m.end, m.end + kAxes, p.end);
        double rest2 = 0.0;  // squared travel outside the arc's plane (all of a line's)
        if (m.kind == KC_PATH_ARC_CW || m.kind == KC_PATH_ARC_CCW) {
            PlaneAxes(m.plane, &p.first, &p.second, &p.normal);
            p.centre[0] = m.centre[p.first];
            p.centre[1] = m.centre[p.second];
            // The radius is measured from the start point; the end point's distance from the
            // centre is not compared with it.
            p.radius = std::hypot(at[p.first] - p.centre[0], at[p.second] - p.centre[1]);
            const double as = std::atan2(at[p.second] - p.centre[1], at[p.first] - p.centre[0]);
            const double ae =
                std::atan2(m.end[p.second] - p.centre[1], m.end[p.first] - p.centre[0]);
            double sweep = m.kind == KC_PATH_ARC_CW ? as - ae : ae - as;
            // Brings the sweep into [0, 2π): a CCW arc from 170° to -170° gives -340°, fmod leaves
            // -340°, adding 360° and taking fmod again gives 20°.
            sweep = std::fmod(std::fmod(sweep, 2.0 * kPi) + 2.0 * kPi, 2.0 * kPi);
            const double chord =
                std::hypot(m.end[p.first] - at[p.first], m.end[p.second] - at[p.second]);
            // An arc whose end meets its start would otherwise sweep 0; it is taken as a full
            // circle.
            if (chord < 1e-9) sweep = 2.0 * kPi;
            p.sweep = sweep + 2.0 * kPi * m.turns;
            for (int a = 0; a < kAxes; ++a) {
                if (a != p.first && a != p.second) rest2 += (m.end[a] - at[a]) * (m.end[a] - at[a]);
            }
            // A helix's length is the hypotenuse of its arc length and its off-plane travel:
            // radius 10, sweep π and 5 along the normal give hypot(31.42, 5) ≈ 31.81.
            p.length = std::hypot(p.radius * p.sweep, std::sqrt(rest2));
        } else {
            for (int a = 0; a < kAxes; ++a) rest2 += (m.end[a] - at[a]) * (m.end[a] - at[a]);
            p.length = std::sqrt(rest2);
        }
        // Recorded before push_back, so the stored index is the new piece's position.
        pieceOfMove[m.moveId] = static_cast<int>(pieces.size());
        pieces.push_back(p);
        std::copy(m.end, m.end + kAxes, at);
    }
}

// An arc's distance combines the radial gap to its circle with how far each other axis lies
// outside the start..end range. The angle is not checked, so a point on the circle but outside the
// swept part still scores a radial distance of 0.
double ProgramGeometry::Distance(size_t i, const double q[kAxes]) const {
    const Piece& p = pieces[i];
    if (p.kind == KC_PATH_ARC_CW || p.kind == KC_PATH_ARC_CCW) {
        const double radial =
            std::hypot(q[p.first] - p.centre[0], q[p.second] - p.centre[1]) - p.radius;
        double d2 = radial * radial;
        for (int a = 0; a < kAxes; ++a) {
            if (a == p.first || a == p.second) continue;
            const double lo = std::min(p.start[a], p.end[a]), hi = std::max(p.start[a], p.end[a]);
            const double out = q[a] < lo ? lo - q[a] : q[a] > hi ? q[a] - hi : 0.0;
            d2 += out * out;
        }
        return std::sqrt(d2);
    }
    double l2 = 0.0, dot = 0.0;
    for (int a = 0; a < kAxes; ++a) {
        const double d = p.end[a] - p.start[a];
        l2 += d * d;
        dot += (q[a] - p.start[a]) * d;
    }
    // Projects q onto the segment and clamps t to [0, 1]: a segment from X0 to X10 with q at X15
    // gives t = 1.5, clamped to 1, so the distance is 5. A zero-length piece measures from its
    // start.
    const double t = l2 > 0.0 ? std::clamp(dot / l2, 0.0, 1.0) : 0.0;
    double d2 = 0.0;
    for (int a = 0; a < kAxes; ++a) {
        const double e = q[a] - (p.start[a] + t * (p.end[a] - p.start[a]));
        d2 += e * e;
    }
    return std::sqrt(d2);
}

int ProgramGeometry::PieceOfMove(int moveId) const {
    if (moveId < 0 || moveId >= static_cast<int>(pieceOfMove.size())) return -1;
    return pieceOfMove[moveId];
}

// Feeds are per minute, hence /60: a length of 10 at F600 takes 10 / 10 = 1 s.
double ProgramGeometry::Seconds(const double axisVelocity[kAxes]) const {
    double seconds = dwellSeconds;
    for (const Piece& p : pieces) {
        // Zero-length pieces add nothing, which also keeps the share division below away from
        // zero.
        if (p.length <= 0.0) continue;
        if (p.feed > 0.0) {
            seconds += p.length / (p.feed / 60.0);
            continue;
        }
        // A rapid: as fast as the slowest axis's share of the straight line allows.
        double speed = 1e300;
        // Each moving axis caps the path speed at its velocity over its share. With X moving 3 and
        // Y 4 on a length of 5 (shares 0.6 and 0.8) and both at 100, the caps are 166.7 and 125;
        // 125 wins, giving 0.04 s. When no axis limits, the rapid adds no time.
        for (int a = 0; a < kAxes; ++a) {
            const double share = std::fabs(p.end[a] - p.start[a]) / p.length;
            if (share > 1e-12 && axisVelocity[a] > 0.0)
                speed = std::min(speed, axisVelocity[a] / share);
        }
        if (speed < 1e300) seconds += p.length / speed;
    }
    return seconds;
}

}  // namespace gcode
