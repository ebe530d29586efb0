// GcodeInterpreter: the modal state machine of the G-code reader (see the header).
#include "host/gcode/GcodeInterpreter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace gcode {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMmPerInch = 25.4;

// Modal groups of the G codes the reader carries out, in tenths (G90.1 = 901).
enum Group {
    kNonModal,
    kMotion,
    kPlane,
    kDistance,
    kArcDistance,
    kFeedMode,
    kUnits,
    kCutter,
    kToolLength,
    kReturn,
    kWorkSystem,
    kPathMode,
    kGroupCount
};

int GroupOf(int code) {
    switch (code) {
        case 0:
        case 10:
        case 20:
        case 30:
        case 800:
        case 810:
        case 820:
        case 830:
        case 730:
        // Spindle-synchronised motion: threading (G33) and the rigid tap cycle (G84).
        case 330:
        case 840:
        case 382:
        case 383:
            return kMotion;
        case 170:
        case 180:
        case 190:
            return kPlane;
        case 900:
        case 910:
            return kDistance;
        case 901:
        case 911:
            return kArcDistance;
        case 930:
        case 940:
        case 950:
            return kFeedMode;
        case 200:
        case 210:
            return kUnits;
        case 400:
            return kCutter;
        case 430:
        case 490:
            return kToolLength;
        case 980:
        case 990:
            return kReturn;
        case 540:
        case 550:
        case 560:
        case 570:
        case 580:
        case 590:
            return kWorkSystem;
        case 610:
        case 611:
        case 640:
            return kPathMode;
        case 40:
        case 280:
        case 530:
        case 920:
        case 921:
        case 922:
            return kNonModal;
        default:
            return -1;
    }
}

std::string CodeText(char letter, int tenths) {
    char text[24];
    if (tenths % 10 == 0) {
        std::snprintf(text, sizeof text, "%c%d", letter, tenths / 10);
    } else {
        std::snprintf(text, sizeof text, "%c%d.%d", letter, tenths / 10, tenths % 10);
    }
    return text;
}

int AxisOfLetter(char letter) {
    for (int a = 0; a < kLetteredAxes; ++a)
        if (kAxisLetters[a] == letter) return a;
    return -1;
}

// The plane's two axes (first, second) and its normal.
void PlaneAxes(int plane, int* first, int* second, int* normal) {
    if (plane == 18) {
        *first = 2, *second = 0, *normal = 1;
    } else if (plane == 19) {
        *first = 1, *second = 2, *normal = 0;
    } else {
        *first = 0, *second = 1, *normal = 2;
    }
}

// Centre word of an axis: X -> I, Y -> J, Z -> K.
char CentreLetter(int axis) { return static_cast<char>('I' + axis); }

}  // namespace

struct GcodeInterpreter::Words {
    std::vector<int> g;
    std::vector<int> m;
    bool has[26] = {};
    double value[26] = {};
    bool point[26] = {};  // written with a decimal point
    bool axis[kAxes] = {};
    double axisValue[kAxes] = {};
    int gIn[kGroupCount];
    bool cancelCycle = false;  // G80 written beside another motion code
    bool Has(char c) const { return has[c - 'A']; }
    double Value(char c) const { return value[c - 'A']; }
    bool AnyAxis() const {
        for (bool b : axis)
            if (b) return true;
        return false;
    }
    bool HasG(int code) const { return std::find(g.begin(), g.end(), code) != g.end(); }
    bool HasM(int code) const { return std::find(m.begin(), m.end(), code) != m.end(); }
};

GcodeInterpreter::GcodeInterpreter(const Machine& description, Program* out)
    : machine(description), program(out) {
    std::copy(machine.start, machine.start + kAxes, position);
}

bool GcodeInterpreter::Fail(const std::string& what) {
    *error = "line " + std::to_string(line) + ": " + what;
    return false;
}

bool GcodeInterpreter::CollectWords(const Block& block, Words* w) {
    std::fill(std::begin(w->gIn), std::end(w->gIn), -1);
    bool stopGroup = false, spindleGroup = false, outputGroup = false, toolGroup = false;
    for (const Word& word : block.words) {
        const char c = word.letter;
        if (c == 'G') {
            const int code = CodeTenths(word.value);
            const int group = code < 0 ? -1 : GroupOf(code);
            if (code == 760)
                return Fail("G76 is a lathe's threading cycle: not supported on a mill");
            if (group < 0) return Fail(word.text + " is not supported");
            // G80 beside another motion code (a safety line "G0 G17 G40 G49 G80 G90"): the
            // cycle is cancelled and the other code is the motion mode from here on.
            const int other = code == 800 ? w->gIn[kMotion] : code;
            if (group == kMotion && w->gIn[group] >= 0 && (code == 800 || w->gIn[group] == 800) &&
                other >= 0 && other <= 30) {
                w->cancelCycle = true;
                if (code == 800) continue;
                w->g.erase(std::find(w->g.begin(), w->g.end(), 800));
                w->gIn[group] = code;
                w->g.push_back(code);
                continue;
            }
            if (group != kNonModal && w->gIn[group] >= 0) {
                return Fail(CodeText('G', w->gIn[group]) + " and " + word.text +
                            " are of one modal group");
            }
            if (group == kNonModal) {
                for (int other : w->g)
                    if (GroupOf(other) == kNonModal) {
                        return Fail(CodeText('G', other) + " and " + word.text +
                                    " cannot share a line");
                    }
            }
            w->gIn[group] = code;
            w->g.push_back(code);
            continue;
        }
        if (c == 'M') {
            const int code = CodeTenths(word.value);
            bool* group = nullptr;
            switch (code) {
                case 0:
                case 10:
                case 20:
                case 300:
                    group = &stopGroup;
                    break;
                case 30:
                case 40:
                case 50:
                    group = &spindleGroup;
                    break;
                case 60:
                    group = &toolGroup;
                    break;
                case 620:
                case 630:
                case 640:
                case 650:
                    group = &outputGroup;
                    break;
                case 70:
                case 80:
                case 90:
                    break;
                default:
                    if (machine.ignoredMCodes.count(code) != 0) {
                        program->notices.push_back("line " + std::to_string(line) + ": " +
                                                   word.text + " ignored on this machine");
                        continue;
                    }
                    return Fail(word.text + " is not supported");
            }
            if (group != nullptr) {
                if (*group) return Fail("two M codes of one group on a line (" + word.text + ")");
                *group = true;
            }
            if ((code == 90 && (w->HasM(70) || w->HasM(80))) ||
                ((code == 70 || code == 80) && w->HasM(90))) {
                return Fail("M9 and M7/M8 cannot share a line");
            }
            w->m.push_back(code);
            continue;
        }
        const int axis = AxisOfLetter(c);
        if (axis >= 0) {
            if (!machine.axisPresent[axis]) {
                return Fail(std::string("axis ") + c + " has no motors on this machine");
            }
            if (w->axis[axis]) return Fail(std::string(1, c) + " appears twice");
            w->axis[axis] = true;
            w->axisValue[axis] = word.value;
            continue;
        }
        switch (c) {
            case 'U':
            case 'V':
            case 'W':
                return Fail(std::string("axis ") + c + " is not supported");
            case 'N':
                continue;  // block number
            case 'O':
                return Fail("O-word control flow is not supported");
            case 'D':
                return Fail("cutter compensation (D) is not supported");
            case 'I':
            case 'J':
            case 'K':
            case 'R':
            case 'F':
            case 'S':
            case 'T':
            case 'H':
            case 'P':
            case 'Q':
            case 'L':
                break;
            default:
                return Fail("the word " + word.text + " is not understood");
        }
        if (w->has[c - 'A']) return Fail(std::string(1, c) + " appears twice");
        w->has[c - 'A'] = true;
        w->value[c - 'A'] = word.value;
        w->point[c - 'A'] = word.point;
    }
    return true;
}

double GcodeInterpreter::Offset(int a) const {
    return machine.workOffsets[workSystem][a] + g92[a] + (a == 2 ? toolLength : 0.0);
}

double GcodeInterpreter::ToMachine(int a, double programValue) const {
    return Units(programValue) + Offset(a);
}

bool GcodeInterpreter::Target(const Words& w, bool machineCoordinates, double out[kAxes]) {
    std::copy(position, position + kAxes, out);
    for (int a = 0; a < kAxes; ++a) {
        if (!w.axis[a]) continue;
        if (machineCoordinates) {
            out[a] = Units(w.axisValue[a]);
        } else if (absolute) {
            out[a] = ToMachine(a, w.axisValue[a]);
        } else {
            out[a] = position[a] + Units(w.axisValue[a]);
        }
    }
    return true;
}

bool GcodeInterpreter::CheckLimits(const double p[kAxes]) {
    for (int a = 0; a < kAxes; ++a) {
        if (!machine.axisPresent[a] || machine.softMin[a] >= machine.softMax[a]) continue;
        const double slack = 1e-9 * std::max(1.0, std::fabs(p[a]));
        if (p[a] < machine.softMin[a] - slack || p[a] > machine.softMax[a] + slack) {
            const char letter = a < kLetteredAxes ? kAxisLetters[a] : '?';
            return Fail(
                std::string("the move reaches ") + letter + NumberText(p[a]) +
                " (machine), beyond the soft limit " +
                NumberText(p[a] < machine.softMin[a] ? machine.softMin[a] : machine.softMax[a]));
        }
    }
    return true;
}

bool GcodeInterpreter::MoveFeed(int kind, const double end[kAxes], double pathLength, double* out) {
    // G33's feed is already the pitch times the speed, per minute.
    if (kind == KC_PATH_THREAD || feedMode == 940) {
        *out = Units(feed);
        return true;
    }
    if (feedMode == 950) {
        if (!(spindleDirection != 0 && spindleRpm > 0.0)) {
            return Fail(
                "G95 feed per revolution needs the spindle turning: M3 or M4 with S above 0");
        }
        *out = Units(feed * spindleRpm);
        return true;
    }
    // G93: F is the inverse of the move's time in minutes, given anew on every feed move.
    if (kind == KC_PATH_RIGID_TAP) return Fail("G84 cannot run under G93 inverse time");
    if (!feedOnLine) return Fail("G93 inverse time needs F on every feed move");
    double length = pathLength;
    if (length < 0.0) {
        // The straight length over X, Y, Z; a move of rotary axes alone over A, B, C.
        double linear = 0.0, rotary = 0.0;
        for (int a = 0; a < kAxes; ++a) {
            const double d = end[a] - position[a];
            (a < 3 ? linear : rotary) += d * d;
        }
        length = linear > 0.0 ? std::sqrt(linear) : std::sqrt(rotary);
    }
    *out = length > 0.0 ? length * feed : Units(feed);
    return true;
}

bool GcodeInterpreter::AddMove(int kind, const double end[kAxes], double pathLength) {
    if (!CheckLimits(end)) return false;
    Step s;
    s.isMove = true;
    KcPathMove& m = s.move;
    m.kind = kind;
    m.line = line;
    m.moveId = nextMoveId++;
    m.plane = plane;
    std::copy(end, end + kAxes, m.end);
    m.syncLine = -1;
    if (kind == KC_PATH_LINE || kind == KC_PATH_ARC_CW || kind == KC_PATH_ARC_CCW ||
        kind == KC_PATH_THREAD || kind == KC_PATH_RIGID_TAP) {
        if (!MoveFeed(kind, end, pathLength, &m.feed)) return false;
    }
    m.exactStop = exactStop ? 1 : 0;
    if (!pendingSync.empty()) {
        m.syncLine = static_cast<int>(program->syncGroups.size());
        program->syncGroups.push_back(pendingSync);
        pendingSync.clear();
    }
    program->steps.push_back(s);
    program->moveCount += 1;
    std::copy(end, end + kAxes, position);
    return true;
}

bool GcodeInterpreter::AddStraight(int kind, const double end[kAxes]) {
    if (kind == KC_PATH_LINE && !(feed > 0.0)) return Fail("G1 without a feed (F)");
    return AddMove(kind, end);
}

bool GcodeInterpreter::AddDwell(double seconds) {
    if (!(seconds >= 0.0)) return Fail("a dwell needs a time of 0 or more seconds");
    if (!AddMove(KC_PATH_DWELL, position)) return false;
    program->steps.back().move.dwellSeconds = seconds;
    return true;
}

void GcodeInterpreter::AddAction(const Action& a) {
    Step s;
    s.isMove = false;
    s.action = a;
    s.action.line = line;
    program->steps.push_back(s);
}

bool GcodeInterpreter::AddArc(const Words& w, bool clockwise, const double end[kAxes]) {
    const char* code = clockwise ? "G2" : "G3";
    if (!(feed > 0.0)) return Fail(std::string(code) + " without a feed (F)");
    int a0, a1, n;
    PlaneAxes(plane, &a0, &a1, &n);
    if (!machine.axisPresent[a0] || !machine.axisPresent[a1]) {
        return Fail("the arc's plane G" + std::to_string(plane) + " has an axis without motors");
    }
    const double s0 = position[a0], s1 = position[a1];
    const double e0 = end[a0], e1 = end[a1];
    // Slack for a centre or radius that does not quite fit, for the rounding of the program's
    // numbers (CAM writes 3 decimals in millimetres, 4 in inches, centre words included): 0.002 mm
    // or 0.0005 inch in the program's units, and 0.1 % of the radius.
    const bool inchProgram = machine.inchMachine ? unitScale == 1.0 : unitScale != 1.0;
    const double absSlack = Units(inchProgram ? 0.0005 : 0.002);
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
                            NumberText(half / unitScale) + ")");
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
                        std::to_string(plane) + ")");
        }
        if (!w.Has(l0) && !w.Has(l1)) {
            return Fail(std::string("an arc in G") + std::to_string(plane) + " needs " + l0 +
                        " or " + l1 + " (or R)");
        }
        if (arcAbsolute) {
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
                        NumberText(r1 / unitScale) + " at the start, " +
                        NumberText(r2 / unitScale) + " at the end)");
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
    if (!AddMove(kind, end, std::sqrt(along * along + rise * rise))) return false;
    KcPathMove& m = program->steps.back().move;
    m.centre[a0] = c0;
    m.centre[a1] = c1;
    m.centre[n] = normalStart;
    m.turns = closed ? turns - 1 : turns;
    return true;
}

bool GcodeInterpreter::Home(const Words& w) {
    double via[kAxes];
    Target(w, false, via);
    // An intermediate point where the tool stands ("G28 G91 Z0.") is no move of its own.
    if (w.AnyAxis() && !std::equal(via, via + kAxes, position)) {
        if (!AddMove(KC_PATH_RAPID, via)) return false;
    }
    double home[kAxes];
    std::copy(position, position + kAxes, home);
    for (int a = 0; a < kAxes; ++a) {
        if (machine.axisPresent[a] && (w.axis[a] || !w.AnyAxis())) home[a] = machine.home[a];
    }
    return AddMove(KC_PATH_RAPID, home);
}

bool GcodeInterpreter::SetG92(const Words& w) {
    if (!w.AnyAxis()) return Fail("G92 needs at least one axis word");
    // The current point becomes the given program coordinates, in G91 as well.
    for (int a = 0; a < kAxes; ++a) {
        if (!w.axis[a]) continue;
        g92[a] = 0.0;
        g92[a] = position[a] - Offset(a) - Units(w.axisValue[a]);
    }
    return true;
}

double GcodeInterpreter::DwellSeconds(const Words& w) const {
    // As on the common mill controls: P with a decimal point is seconds (P0.5), P without one
    // milliseconds (P500).
    return w.point['P' - 'A'] ? w.Value('P') : w.Value('P') / 1000.0;
}

// G33: a straight move whose feed is the pitch K per spindle revolution, synchronised by the
// board with the spindle's measured speed; the spindle must turn.
bool GcodeInterpreter::AddThread(const Words& w, const double end[kAxes]) {
    if (!w.Has('K')) return Fail("G33 needs the pitch K, the distance per spindle revolution");
    const double pitch = w.Value('K');
    if (!(pitch > 0.0)) return Fail("G33 needs a pitch K above 0");
    if (!(spindleDirection != 0 && spindleRpm > 0.0)) {
        return Fail("G33 needs the spindle turning: M3 or M4 with S above 0");
    }
    if (!CheckLimits(end)) return false;
    const double saved = feed;
    feed = pitch * spindleRpm;  // program units per minute
    const bool added = AddMove(KC_PATH_THREAD, end);
    feed = saved;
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
    const std::string code = CodeText('G', motion);
    if (plane != 17) return Fail(code + " needs the XY plane (G17)");
    if (w.axis[3] || w.axis[4] || w.axis[5]) return Fail(code + " moves X, Y and Z only");
    if (w.axis[2]) {
        cycleZ = w.axisValue[2];
        cycleHasZ = true;
    }
    if (w.Has('R')) {
        cycleR = w.Value('R');
        cycleHasR = true;
    }
    if (w.Has('Q')) cycleQ = w.Value('Q');
    if (w.Has('P')) cycleP = DwellSeconds(w);
    if (!cycleHasZ || !cycleHasR) return Fail(code + " needs Z and R");
    const bool pecks = motion == 830 || motion == 730;
    if (pecks && !(cycleQ > 0.0)) return Fail(code + " needs a peck depth Q above 0");
    if (motion == 820 && cycleP < 0.0) return Fail("G82 needs a dwell P of 0 or more");
    if (!(feed > 0.0)) return Fail(code + " without a feed (F)");
    if (motion == 840 && !(spindleDirection != 0 && spindleRpm > 0.0)) {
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
    if (!inCycleSeries) {
        cycleInitialZ = position[2];
        inCycleSeries = true;
    }
    const double oldZ = cycleInitialZ;
    const double rPlane = absolute ? ToMachine(2, cycleR) : oldZ + Units(cycleR);
    const double bottom = absolute ? ToMachine(2, cycleZ) : rPlane + Units(cycleZ);
    if (bottom > rPlane) return Fail(code + ": the bottom Z lies above the R plane");
    const double clearZ = retractToOld ? std::max(oldZ, rPlane) : rPlane;
    const double clearance = machine.inchMachine ? 0.01 : 0.254;
    const double peck = Units(cycleQ);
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
            hole[a] = absolute ? ToMachine(a, w.axisValue[a]) : position[a] + Units(w.axisValue[a]);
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
        if (motion == 840) {
            // The board taps down and back to the R plane in step with the spindle.
            if (!AddRigidTap(bottom)) return false;
        } else if (!pecks) {
            if (!moveZ(KC_PATH_LINE, bottom)) return false;
            if (motion == 820 && !AddDwell(cycleP)) return false;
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
                const double up = motion == 830 ? rPlane : std::min(depth + clearance, rPlane);
                if (!moveZ(KC_PATH_RAPID, up)) return false;
            }
        }
        if (!moveZ(KC_PATH_RAPID, clearZ)) return false;
    }
    return true;
}

bool GcodeInterpreter::Execute(const Block& block, std::string* err) {
    error = err;
    line = block.line;
    if (ended) return true;
    for (const std::string& m : block.messages) {
        program->notices.push_back("line " + std::to_string(line) + ": " + m);
    }
    if (block.words.empty()) return true;
    Words w;
    if (!CollectWords(block, &w)) return false;

    // Feed, speed, tool.
    feedOnLine = w.Has('F');
    if (w.Has('F')) {
        if (w.Value('F') < 0.0) return Fail("a negative feed");
        feed = w.Value('F');  // program units; converted when a move uses it
    }
    if (w.Has('S')) {
        if (w.Value('S') < 0.0) return Fail("a negative spindle speed");
        const bool changed = w.Value('S') != spindleRpm;
        spindleRpm = w.Value('S');
        if (changed && spindleDirection != 0 && !w.HasM(30) && !w.HasM(40) && !w.HasM(50)) {
            Action a;
            a.kind = ActionKind::Spindle;
            a.direction = spindleDirection;
            a.rpm = spindleRpm;
            AddAction(a);
        }
    }
    if (w.Has('T')) {
        if (w.Value('T') < 0 || std::fabs(w.Value('T') - std::round(w.Value('T'))) > 1e-9) {
            return Fail("T must be a tool number");
        }
        selectedTool = static_cast<int>(std::round(w.Value('T')));
    }
    if (w.HasM(60)) {
        Action a;
        a.kind = ActionKind::Tool;
        a.tool = selectedTool;
        AddAction(a);
    }
    if (w.HasM(30) || w.HasM(40) || w.HasM(50)) {
        spindleDirection = w.HasM(30) ? 1 : w.HasM(40) ? -1 : 0;
        Action a;
        a.kind = ActionKind::Spindle;
        a.direction = spindleDirection;
        a.rpm = spindleRpm;
        AddAction(a);
    }
    if (w.HasM(70) || w.HasM(80) || w.HasM(90)) {
        if (w.HasM(70)) mist = true;
        if (w.HasM(80)) flood = true;
        if (w.HasM(90)) mist = flood = false;
        Action a;
        a.kind = ActionKind::Coolant;
        a.mist = mist;
        a.flood = flood;
        AddAction(a);
    }
    for (int code : {620, 630, 640, 650}) {
        if (!w.HasM(code)) continue;
        const std::string name = CodeText('M', code);
        if (!w.Has('P')) return Fail(name + " needs P with the output number");
        const double p = w.Value('P');
        if (p < 0 || p >= kBoardOutputs || std::fabs(p - std::round(p)) > 1e-9) {
            return Fail(name + " P" + NumberText(p) + ": outputs are 0.." +
                        std::to_string(kBoardOutputs - 1));
        }
        const int output = static_cast<int>(std::round(p));
        const int state = (code == 620 || code == 640) ? 1 : 0;
        if (code == 620 || code == 630) {
            if (pendingSync.empty()) pendingSyncLine = line;
            pendingSync.push_back({output, state});
        } else {
            Action a;
            a.kind = ActionKind::Output;
            a.output = output;
            a.state = state;
            AddAction(a);
        }
    }
    const bool outputWordsUseP = w.HasM(620) || w.HasM(630) || w.HasM(640) || w.HasM(650);

    // Dwell.
    if (w.HasG(40)) {
        if (w.gIn[kMotion] >= 0) return Fail("G4 and a motion cannot share a line");
        double seconds;
        if (w.Has('P') && !outputWordsUseP) {
            seconds = DwellSeconds(w);
        } else if (w.axis[0]) {
            seconds = w.axisValue[0];
            w.axis[0] = false;
        } else {
            return Fail("G4 needs P (seconds)");
        }
        if (w.AnyAxis()) return Fail("G4 takes no axis words");
        if (!AddDwell(seconds)) return false;
    }

    // Modes.
    if (w.gIn[kFeedMode] >= 0) feedMode = w.gIn[kFeedMode];
    if (w.gIn[kPlane] >= 0) plane = w.gIn[kPlane] / 10;
    if (w.gIn[kUnits] >= 0) {
        const bool inch = w.gIn[kUnits] == 200;
        unitScale = inch == machine.inchMachine ? 1.0 : (inch ? kMmPerInch : 1.0 / kMmPerInch);
    }
    if (w.gIn[kToolLength] == 430) {
        int h = selectedTool;
        if (w.Has('H')) {
            if (w.Value('H') < 0 || std::fabs(w.Value('H') - std::round(w.Value('H'))) > 1e-9) {
                return Fail("H must be a tool number");
            }
            h = static_cast<int>(std::round(w.Value('H')));
        }
        auto it = machine.toolLengths.find(h);
        if (it == machine.toolLengths.end()) {
            // As a control with an empty offset register: length 0, and the operator is told.
            program->notices.push_back(
                "line " + std::to_string(line) + ": tool H" + std::to_string(h) +
                " has no length in the tool table; its length is taken as 0");
            toolLength = 0.0;
        } else {
            toolLength = it->second;
        }
    } else if (w.gIn[kToolLength] == 490) {
        toolLength = 0.0;
    } else if (w.Has('H')) {
        return Fail("H without G43");
    }
    if (w.gIn[kWorkSystem] >= 0) workSystem = w.gIn[kWorkSystem] / 10 - 54;
    if (w.gIn[kPathMode] >= 0) {
        exactStop = w.gIn[kPathMode] != 640;
        if (w.gIn[kPathMode] == 640 && w.Has('P')) {
            if (w.Value('P') < 0.0) return Fail("G64 P must be 0 or more");
            Action a;
            a.kind = ActionKind::Tolerance;
            a.tolerance = Units(w.Value('P'));
            AddAction(a);
        }
    }
    if (w.gIn[kDistance] >= 0) absolute = w.gIn[kDistance] == 900;
    if (w.gIn[kArcDistance] >= 0) arcAbsolute = w.gIn[kArcDistance] == 901;
    if (w.gIn[kReturn] >= 0) retractToOld = w.gIn[kReturn] == 980;

    // Offsets and homing: these use the axis words themselves.
    const int nonModal = w.gIn[kNonModal];
    const bool machineCoordinates = nonModal == 530;
    if (nonModal == 280 || nonModal == 920) {
        if (w.gIn[kMotion] >= 0) {
            return Fail(CodeText('G', nonModal) + " and " + CodeText('G', w.gIn[kMotion]) +
                        " cannot share a line (both use the axis words)");
        }
        if (nonModal == 280 && !Home(w)) return false;
        if (nonModal == 920 && !SetG92(w)) return false;
    } else if (nonModal == 921 || nonModal == 922) {
        std::fill(std::begin(g92), std::end(g92), 0.0);
    }

    // Motion.
    if (w.gIn[kMotion] >= 0) motion = w.gIn[kMotion];
    if (motion != 810 && motion != 820 && motion != 830 && motion != 730 && motion != 840)
        inCycleSeries = false;
    const bool axisWordsFree = nonModal != 280 && nonModal != 920;
    const bool centreWords = w.Has('I') || w.Has('J') || w.Has('K');
    const bool arcMode = motion == 20 || motion == 30;
    const bool cycleMode =
        motion == 810 || motion == 820 || motion == 830 || motion == 730 || motion == 840;
    if (machineCoordinates) {
        if (!absolute) return Fail("G53 needs G90 (machine coordinates are absolute)");
        if (motion != 0 && motion != 10) return Fail("G53 works with G0 or G1 only");
        if (!w.AnyAxis()) return Fail("G53 needs an axis word");
    }
    // An arc's centre or radius words alone make a move (a full circle, or a refusal).
    const bool moves = axisWordsFree && (w.AnyAxis() || (arcMode && (centreWords || w.Has('R'))));
    if (moves) {
        if (motion == 800) return Fail("axis words without a motion mode (G80 is active)");
        double end[kAxes];
        Target(w, machineCoordinates, end);
        switch (motion) {
            case 0:
                if (!AddMove(KC_PATH_RAPID, end)) return false;
                break;
            case 10:
                if (!AddStraight(KC_PATH_LINE, end)) return false;
                break;
            case 20:
            case 30:
                if (!AddArc(w, motion == 20, end)) return false;
                break;
            case 330:
                if (!AddThread(w, end)) return false;
                break;
            case 382:
            case 383: {
                if (!(feed > 0.0)) return Fail(CodeText('G', motion) + " without a feed (F)");
                Action a;
                a.kind = ActionKind::Probe;
                a.code = motion;
                std::copy(end, end + kAxes, a.end);
                a.feed = feed;
                AddAction(a);
                std::copy(end, end + kAxes, position);
                break;
            }
            default:
                if (!RunCycle(w)) return false;
                break;
        }
    }
    // Words this line gives but nothing uses are refused rather than ignored.
    const bool cycleLine = cycleMode && (moves || w.gIn[kMotion] >= 0);
    const bool arcLine = arcMode && moves;
    const bool threadLine = motion == 330 && moves;
    const bool pUsed = w.HasG(40) || outputWordsUseP || arcLine || (cycleLine && motion == 820) ||
                       (w.gIn[kPathMode] == 640);
    const struct {
        char letter;
        bool used;
    } uses[] = {
        {'I', arcLine},
        {'J', arcLine},
        {'K', arcLine || cycleLine || threadLine},
        {'R', arcLine || cycleLine},
        {'Q', cycleLine && (motion == 830 || motion == 730)},
        {'L', cycleLine},
        {'P', pUsed},
    };
    for (const auto& u : uses) {
        if (w.Has(u.letter) && !u.used) {
            return Fail(std::string(1, u.letter) + " is not used by this line");
        }
    }
    if (w.gIn[kMotion] == 800 || w.cancelCycle) {
        cycleHasZ = cycleHasR = false;
        cycleQ = cycleP = 0.0;
    }

    // Stops and the end.
    if (w.HasM(0) || (w.HasM(10) && machine.optionalStop)) {
        if (!AddMove(KC_PATH_PAUSE, position)) return false;
    }
    if (w.HasM(20) || w.HasM(300)) {
        if (spindleDirection != 0) {
            spindleDirection = 0;
            Action a;
            a.kind = ActionKind::Spindle;
            AddAction(a);
        }
        if (mist || flood) {
            mist = flood = false;
            Action a;
            a.kind = ActionKind::Coolant;
            AddAction(a);
        }
        Action a;
        a.kind = ActionKind::End;
        a.code = w.HasM(20) ? 2 : 30;
        AddAction(a);
        ended = true;
    }
    return true;
}

bool GcodeInterpreter::Finish(int lastLine, std::string* err) {
    error = err;
    if (!pendingSync.empty()) {
        line = pendingSyncLine;
        return Fail("M62/M63 has no move after it to switch with");
    }
    line = lastLine;
    program->lineCount = lastLine;
    std::copy(position, position + kAxes, program->finalPosition);
    return true;
}

}  // namespace gcode
