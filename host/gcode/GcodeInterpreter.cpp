// GcodeInterpreter: the modal state machine of the G-code reader, one phase per step of a
// block (see the header).
#include "host/gcode/GcodeInterpreter.h"

#include <algorithm>
#include <cmath>

#include "host/gcode/BlockWords.h"

namespace gcode {

namespace {

// Returns the axis index used by axisPresent and axisValue, or -1 for a letter that is not an
// axis.
int AxisOfLetter(char letter) {
    for (int a = 0; a < kLetteredAxes; ++a)
        if (kAxisLetters[a] == letter) return a;
    return -1;
}

// Non-negative and within 1e-9 of an integer. Example: 3.0000000001 passes; -1 and 2.5 fail.
bool WholeNumber(double v) { return v >= 0 && std::fabs(v - std::round(v)) <= 1e-9; }

}  // namespace

// The position starts at the machine's start point, and the program's units start as the machine's
// own.
GcodeInterpreter::GcodeInterpreter(const Machine& description, Program* out)
    : machine(description), program(out) {
    std::copy(machine.start, machine.start + kAxes, position);
    modal.inch = machine.inchMachine;
}

void GcodeInterpreter::SetPosition(const double at[kAxes]) { std::copy(at, at + kAxes, position); }

double GcodeInterpreter::ProgramCoordinate(int a) const {
    return (position[a] - Offset(a)) / modal.unitScale;
}

// Writes to the error string that Execute or Finish received, prefixed with the current line. It
// always returns false so callers can return it directly.
bool GcodeInterpreter::Fail(const std::string& what) {
    *error = "line " + std::to_string(line) + ": " + what;
    return false;
}

// ---- 1. Words ---------------------------------------------------------------------------------

bool GcodeInterpreter::CollectWords(const Block& block, Words* w) {
    // -1 marks a modal group with no code on this line. Codes are in tenths: G41.1 is 411, G80 is
    // 800.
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
            // Example: "G0 G80" sets cancelCycle and keeps G0. "G80 G1" erases 800 and keeps G1
            // (10). "G81 G80" gives 810, above 30, so it falls through to the conflict below.
            if (group == kMotion && w->gIn[group] >= 0 && (code == 800 || w->gIn[group] == 800) &&
                other >= 0 && other <= 30) {
                w->cancelCycle = true;
                if (code == 800) continue;
                w->g.erase(std::find(w->g.begin(), w->g.end(), 800));
                w->gIn[group] = code;
                w->g.push_back(code);
                continue;
            }
            // One code per modal group. The non-modal group is checked separately: only one of its
            // codes per line.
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
            // Codes in tenths: M0/M1/M2/M30 stop, M3/M4/M5 spindle, M6 tool, M62 to M65 outputs.
            // M7/M8/M9 have no group, so M7 and M8 may share a line; M9 is checked against them
            // below.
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
                    // An ignored code gives a notice and is dropped, so it never reaches w->m.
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
            // The value is kept raw, in program units; Target converts it.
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
                return Fail("an O word shares its line with other words");
            case 'D':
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
        // Letters are indexed by letter - 'A'. point records whether the word was written with a
        // decimal point, which DwellSeconds reads.
        if (w->has[c - 'A']) return Fail(std::string(1, c) + " appears twice");
        w->has[c - 'A'] = true;
        w->value[c - 'A'] = word.value;
        w->point[c - 'A'] = word.point;
    }
    // When M62 to M65 are on the line, P is their output number and not a dwell time.
    w->outputWordsUseP = w->HasM(620) || w->HasM(630) || w->HasM(640) || w->HasM(650);
    return true;
}

// ---- 2. Feed, speed, tool selection -----------------------------------------------------------

bool GcodeInterpreter::FeedSpeedTool(const Words& w) {
    // Read by MoveFeed: G93 needs F on every feed move.
    feedOnLine = w.Has('F');
    if (w.Has('F')) {
        if (w.Value('F') < 0.0) return Fail("a negative feed");
        modal.feed = w.Value('F');  // program units; converted when a move uses it
    }
    if (w.Has('S')) {
        if (w.Value('S') < 0.0) return Fail("a negative spindle speed");
        // The old speed is compared before it is overwritten. With the spindle running and no
        // M3/M4/M5 on the line, the new speed goes out as a spindle action; otherwise
        // SpindleCoolantOutputs sends one.
        const bool changed = w.Value('S') != modal.spindleRpm;
        modal.spindleRpm = w.Value('S');
        if (changed && modal.spindleDirection != 0 && !w.HasM(30) && !w.HasM(40) && !w.HasM(50)) {
            Action a;
            a.kind = ActionKind::Spindle;
            a.direction = modal.spindleDirection;
            a.rpm = modal.spindleRpm;
            if (!AddAction(a)) return false;
        }
    }
    if (w.Has('T')) {
        if (!WholeNumber(w.Value('T'))) return Fail("T must be a tool number");
        // T only selects; M6 in the next phase changes to it, so "T2 M6" changes to tool 2.
        modal.selectedTool = static_cast<int>(std::round(w.Value('T')));
    }
    return true;
}

// ---- 3. Tool change, spindle, coolant, outputs ------------------------------------------------

bool GcodeInterpreter::SpindleCoolantOutputs(const Words& w) {
    if (w.HasM(60)) {
        Action a;
        a.kind = ActionKind::Tool;
        a.tool = modal.selectedTool;
        if (!AddAction(a)) return false;
    }
    if (w.HasM(30) || w.HasM(40) || w.HasM(50)) {
        // 1 for M3, -1 for M4, 0 for M5.
        modal.spindleDirection = w.HasM(30) ? 1 : w.HasM(40) ? -1 : 0;
        Action a;
        a.kind = ActionKind::Spindle;
        a.direction = modal.spindleDirection;
        a.rpm = modal.spindleRpm;
        if (!AddAction(a)) return false;
    }
    // M7 and M8 add to the coolant state and M9 clears both. The action carries the whole
    // resulting state.
    if (w.HasM(70) || w.HasM(80) || w.HasM(90)) {
        if (w.HasM(70)) modal.mist = true;
        if (w.HasM(80)) modal.flood = true;
        if (w.HasM(90)) modal.mist = modal.flood = false;
        Action a;
        a.kind = ActionKind::Coolant;
        a.mist = modal.mist;
        a.flood = modal.flood;
        if (!AddAction(a)) return false;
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
        // M62/M63 queue up and switch with the next move, through MakeMove. pendingSyncLine keeps
        // the first one's line for Finish's refusal. M64/M65 switch at once.
        if (code == 620 || code == 630) {
            if (pendingSync.empty()) pendingSyncLine = line;
            pendingSync.push_back({output, state});
        } else {
            Action a;
            a.kind = ActionKind::Output;
            a.output = output;
            a.state = state;
            if (!AddAction(a)) return false;
        }
    }
    return true;
}

// ---- 4. Dwell ---------------------------------------------------------------------------------

bool GcodeInterpreter::Dwell(Words* w) {
    // G4 is 40 in tenths. Dwell runs before Modes and Motion, and clears an X word it consumes so
    // they do not see it.
    if (!w->HasG(40)) return true;
    if (w->gIn[kMotion] >= 0) return Fail("G4 and a motion cannot share a line");
    double seconds;
    if (w->Has('P') && !w->outputWordsUseP) {
        seconds = DwellSeconds(*w);
    } else if (w->axis[0]) {
        seconds = w->axisValue[0];
        w->axis[0] = false;
    } else {
        return Fail("G4 needs P (seconds)");
    }
    if (w->AnyAxis()) return Fail("G4 takes no axis words");
    return AddDwell(seconds);
}

// ---- 5. Modes ---------------------------------------------------------------------------------

bool GcodeInterpreter::Modes(const Words& w) {
    if (w.gIn[kFeedMode] >= 0) modal.feedMode = w.gIn[kFeedMode];
    if (w.gIn[kPlane] >= 0) {
        // Plane codes are in tenths, so 170 is G17 and is stored as 17.
        if (compensation.On() && w.gIn[kPlane] != 170) {
            return Fail("cutter compensation works in the XY plane (G17): G40 first");
        }
        modal.plane = w.gIn[kPlane] / 10;
    }
    if (w.gIn[kUnits] >= 0) {
        modal.inch = w.gIn[kUnits] == 200;
        // Matching units scale by 1. A millimetre machine in G20 scales by millimetres per inch;
        // an inch machine in G21 by its inverse.
        modal.unitScale =
            modal.inch == machine.inchMachine ? 1.0 : (modal.inch ? kMmPerInch : 1.0 / kMmPerInch);
    }
    // Without H, G43 uses the selected tool. The length is added to Z through Offset.
    if (w.gIn[kToolLength] == 430) {
        int h = modal.selectedTool;
        if (w.Has('H')) {
            if (!WholeNumber(w.Value('H'))) return Fail("H must be a tool number");
            h = static_cast<int>(std::round(w.Value('H')));
        }
        modal.toolLengthOn = true;
        modal.toolLengthNumber = h;
        auto it = machine.toolLengths.find(h);
        if (it == machine.toolLengths.end()) {
            // As a control with an empty offset register: length 0, and the operator is told.
            program->notices.push_back(
                "line " + std::to_string(line) + ": tool H" + std::to_string(h) +
                " has no length in the tool table; its length is taken as 0");
            modal.toolLength = 0.0;
        } else {
            modal.toolLength = it->second;
        }
    } else if (w.gIn[kToolLength] == 490) {
        modal.toolLengthOn = false;
        modal.toolLengthNumber = 0;
        modal.toolLength = 0.0;
    } else if (w.Has('H')) {
        return Fail("H without G43");
    }
    if (w.gIn[kCutter] == 400) {
        if (w.Has('D')) return Fail("D is not used by G40");
        // Modes runs before Motion, so the held move goes out before the move on a "G40 G1 ..."
        // line. That move then runs uncompensated as the lead-out.
        if (compensation.On() && !compensation.Stop(this)) return false;
        modal.cutterComp = 400;
        modal.cutterRadius = 0.0;
    } else if (w.gIn[kCutter] >= 0) {
        if (!StartCompensation(w)) return false;
    } else if (w.Has('D')) {
        return Fail("D without G41 or G42");
    }
    // Example: G54 (540) gives 0 and G59 (590) gives 5.
    if (w.gIn[kWorkSystem] >= 0) modal.workSystem = w.gIn[kWorkSystem] / 10 - 54;
    if (w.gIn[kPathMode] >= 0) {
        modal.pathMode = w.gIn[kPathMode];
        if (w.gIn[kPathMode] == 640 && w.Has('P')) {
            if (w.Value('P') < 0.0) return Fail("G64 P must be 0 or more");
            Action a;
            a.kind = ActionKind::Tolerance;
            // The G64 P tolerance is converted to machine units.
            a.tolerance = Units(w.Value('P'));
            if (!AddAction(a)) return false;
        }
    }
    if (w.gIn[kDistance] >= 0) modal.absolute = w.gIn[kDistance] == 900;
    if (w.gIn[kArcDistance] >= 0) modal.arcAbsolute = w.gIn[kArcDistance] == 901;
    if (w.gIn[kReturn] >= 0) modal.retractToOld = w.gIn[kReturn] == 980;
    return true;
}

// G41.1/G42.1 take D as a diameter. G41/G42 take D, or the selected tool, as a tool number in the
// diameter table. The radius is half the diameter in either case, a stored 410 means left and 420
// right, and D0 gives a zero radius.
bool GcodeInterpreter::StartCompensation(const Words& w) {
    const int code = w.gIn[kCutter];
    const std::string name = CodeText('G', code);
    if (compensation.On()) return Fail(name + " while cutter compensation is on: G40 first");
    if (modal.plane != 17) return Fail(name + " works in the XY plane (G17)");
    if (!machine.axisPresent[0] || !machine.axisPresent[1]) {
        return Fail(name + " needs the X and Y axes");
    }
    double radius = 0.0;
    if (code == 411 || code == 421) {
        // G41.1/G42.1: D is the diameter itself, in program units.
        if (!w.Has('D') || !(w.Value('D') >= 0.0)) return Fail(name + " needs D, the diameter");
        radius = Units(w.Value('D')) / 2.0;
    } else {
        int tool = modal.selectedTool;
        if (w.Has('D')) {
            if (!WholeNumber(w.Value('D'))) return Fail("D must be a tool number");
            tool = static_cast<int>(std::round(w.Value('D')));
        }
        const auto it = machine.toolDiameters.find(tool);
        if (it == machine.toolDiameters.end()) {
            return Fail(name + " D" + std::to_string(tool) +
                        ": the tool has no diameter in the tool table");
        }
        radius = it->second / 2.0;
    }
    modal.cutterComp = code == 411 ? 410 : code == 421 ? 420 : code;
    modal.cutterRadius = radius;
    compensation.Start(modal.cutterComp == 410 ? 1 : -1, radius);
    return true;
}

// ---- 6. Offsets and homing --------------------------------------------------------------------

bool GcodeInterpreter::OffsetsAndHoming(const Words& w) {
    const int nonModal = w.gIn[kNonModal];
    // G28 and G92 use the axis words themselves, so no motion code may share their line.
    if (nonModal == 280 || nonModal == 920) {
        if (w.gIn[kMotion] >= 0) {
            return Fail(CodeText('G', nonModal) + " and " + CodeText('G', w.gIn[kMotion]) +
                        " cannot share a line (both use the axis words)");
        }
        if (nonModal == 280) {
            if (compensation.On()) return Fail("G28 with cutter compensation on: G40 first");
            return Home(w);
        }
        return SetG92(w);
    }
    // G92.1 and G92.2 clear the G92 offsets.
    if (nonModal == 921 || nonModal == 922)
        std::fill(std::begin(modal.g92), std::end(modal.g92), 0.0);
    return true;
}

// ---- 7. Motion --------------------------------------------------------------------------------

bool GcodeInterpreter::Motion(const Words& w, bool* moved) {
    const int nonModal = w.gIn[kNonModal];
    const bool machineCoordinates = nonModal == 530;
    // The motion code on the line becomes modal before any check, so it persists on later lines.
    if (w.gIn[kMotion] >= 0) modal.motion = w.gIn[kMotion];
    const int motion = modal.motion;
    // Leaving a canned cycle mode ends its series.
    if (!IsCycle(motion)) modal.cycle.inSeries = false;
    const bool axisWordsFree = nonModal != 280 && nonModal != 920;
    const bool centreWords = w.Has('I') || w.Has('J') || w.Has('K');
    const bool arcMode = motion == 20 || motion == 30;
    if (machineCoordinates) {
        if (!modal.absolute) return Fail("G53 needs G90 (machine coordinates are absolute)");
        if (motion != 0 && motion != 10) return Fail("G53 works with G0 or G1 only");
        if (!w.AnyAxis()) return Fail("G53 needs an axis word");
        if (compensation.On()) return Fail("G53 with cutter compensation on: G40 first");
    }
    // An arc's centre or radius words alone make a move (a full circle, or a refusal).
    *moved = axisWordsFree && (w.AnyAxis() || (arcMode && (centreWords || w.Has('R'))));
    if (!*moved) return true;
    if (motion == 800) return Fail("axis words without a motion mode (G80 is active)");
    // With compensation on, only G0, G1, G2 and G3 are allowed.
    if (compensation.On() && motion != 0 && motion != 10 && !arcMode) {
        return Fail(CodeText('G', motion) + " with cutter compensation on: G40 first");
    }
    double end[kAxes];
    Target(w, machineCoordinates, end);
    switch (motion) {
        case 0:
            return AddMove(KC_PATH_RAPID, end);
        case 10:
            return AddStraight(KC_PATH_LINE, end);
        case 20:
        case 30:
            return AddArc(w, motion == 20, end);
        case 330:
            return AddThread(w, end);
        case 382:
        case 383: {
            if (!(modal.feed > 0.0)) return Fail(CodeText('G', motion) + " without a feed (F)");
            Action a;
            a.kind = ActionKind::Probe;
            a.code = motion;
            std::copy(end, end + kAxes, a.end);
            a.feed = modal.feed;
            if (!AddAction(a)) return false;
            // The probe's target is taken as the new position.
            std::copy(end, end + kAxes, position);
            return true;
        }
        default:
            return RunCycle(w);
    }
}

// ---- 8. Unused words --------------------------------------------------------------------------

bool GcodeInterpreter::UnusedWords(const Words& w, bool moved) {
    const int motion = modal.motion;
    // A cycle line is one in cycle mode that moves or names the cycle.
    const bool cycleLine = IsCycle(motion) && (moved || w.gIn[kMotion] >= 0);
    const bool arcLine = (motion == 20 || motion == 30) && moved;
    const bool threadLine = motion == 330 && moved;
    // P serves G4, M62 to M65, arcs, G82 and G64 P. Q serves only G83 and G73.
    const bool pUsed = w.HasG(40) || w.outputWordsUseP || arcLine || (cycleLine && motion == 820) ||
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
    // G80, or a G80 merged into another motion code, clears the cycle's sticky Z, R, Q and P.
    if (w.gIn[kMotion] == 800 || w.cancelCycle) {
        modal.cycle.hasZ = modal.cycle.hasR = false;
        modal.cycle.q = modal.cycle.p = 0.0;
    }
    return true;
}

// ---- 9. Stops and the end ---------------------------------------------------------------------

bool GcodeInterpreter::StopsAndEnd(const Words& w) {
    // M1 pauses only on a machine with optional stop on.
    if (w.HasM(0) || (w.HasM(10) && machine.optionalStop)) {
        if (!AddMove(KC_PATH_PAUSE, position)) return false;
    }
    // Only M2 or M30 end the program. Compensation is stopped first, so the held move goes out
    // before the spindle, coolant and End actions.
    if (!w.HasM(20) && !w.HasM(300)) return true;
    // The program's end finishes a compensated path where it stands.
    if (compensation.On() && !compensation.Stop(this)) return false;
    if (modal.spindleDirection != 0) {
        modal.spindleDirection = 0;
        Action a;
        a.kind = ActionKind::Spindle;
        if (!AddAction(a)) return false;
    }
    if (modal.mist || modal.flood) {
        modal.mist = modal.flood = false;
        Action a;
        a.kind = ActionKind::Coolant;
        if (!AddAction(a)) return false;
    }
    Action a;
    a.kind = ActionKind::End;
    a.code = w.HasM(20) ? 2 : 30;
    if (!AddAction(a)) return false;
    // Once ended, Execute ignores every later block, messages included.
    ended = true;
    return true;
}

// The phases run in this fixed order, and && stops at the first one that fails. A block without
// words only passes on its messages.
bool GcodeInterpreter::Execute(const Block& block, std::string* err) {
    error = err;
    line = block.line;
    if (ended) return true;
    for (const std::string& m : block.messages) {
        program->notices.push_back("line " + std::to_string(line) + ": " + m);
    }
    if (block.words.empty()) return true;
    Words w;
    bool moved = false;
    return CollectWords(block, &w) && FeedSpeedTool(w) && SpindleCoolantOutputs(w) && Dwell(&w) &&
           Modes(w) && OffsetsAndHoming(w) && Motion(w, &moved) && UnusedWords(w, moved) &&
           StopsAndEnd(w);
}

bool GcodeInterpreter::Finish(int lastLine, std::string* err) {
    error = err;
    line = lastLine;
    // Reaching the end of the file while compensation is on sends the held move as G40 would.
    if (compensation.On() && !compensation.Stop(this)) return false;
    if (!pendingSync.empty()) {
        // An M62/M63 left queued is refused on the line where it was first given. The line is then
        // restored for the counts.
        line = pendingSyncLine;
        return Fail("M62/M63 has no move after it to switch with");
    }
    line = lastLine;
    program->lineCount = lastLine;
    std::copy(position, position + kAxes, program->finalPosition);
    return true;
}

// ---- Coordinates, moves and actions -----------------------------------------------------------

double GcodeInterpreter::Offset(int a) const {
    // The work system's offset plus the G92 offset, and the tool length on Z (axis 2).
    return machine.workOffsets[modal.workSystem][a] + modal.g92[a] +
           (a == 2 ? modal.toolLength : 0.0);
}

// Example: G20 on a millimetre machine with work offset X100 turns X1 into 25.4 + 100 = 125.4.
double GcodeInterpreter::ToMachine(int a, double programValue) const {
    return Units(programValue) + Offset(a);
}

// Axes without a word keep the current position. G53 values are machine coordinates with no
// offset; G91 values are added to the position.
void GcodeInterpreter::Target(const Words& w, bool machineCoordinates, double out[kAxes]) const {
    std::copy(position, position + kAxes, out);
    for (int a = 0; a < kAxes; ++a) {
        if (!w.axis[a]) continue;
        if (machineCoordinates) {
            out[a] = Units(w.axisValue[a]);
        } else if (modal.absolute) {
            out[a] = ToMachine(a, w.axisValue[a]);
        } else {
            out[a] = position[a] + Units(w.axisValue[a]);
        }
    }
}

bool GcodeInterpreter::CheckLimits(const double p[kAxes]) {
    for (int a = 0; a < kAxes; ++a) {
        // An absent axis, or one whose min is not below its max, has no soft limits.
        if (!machine.axisPresent[a] || machine.softMin[a] >= machine.softMax[a]) continue;
        // The slack grows with the value. Example: p = 500 gives a slack of 5e-7.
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
    if (kind == KC_PATH_THREAD || modal.feedMode == 940) {
        *out = Units(modal.feed);
        return true;
    }
    if (modal.feedMode == 950) {
        if (!(modal.spindleDirection != 0 && modal.spindleRpm > 0.0)) {
            return Fail(
                "G95 feed per revolution needs the spindle turning: M3 or M4 with S above 0");
        }
        *out = Units(modal.feed * modal.spindleRpm);
        return true;
    }
    // G93: F is the inverse of the move's time in minutes, given anew on every feed move.
    if (kind == KC_PATH_RIGID_TAP) return Fail("G84 cannot run under G93 inverse time");
    if (!feedOnLine) return Fail("G93 inverse time needs F on every feed move");
    double length = pathLength;
    // A negative pathLength means the caller gave none, so the straight length is used.
    if (length < 0.0) {
        // The straight length over X, Y, Z; a move of rotary axes alone over A, B, C.
        double linear = 0.0, rotary = 0.0;
        for (int a = 0; a < kAxes; ++a) {
            const double d = end[a] - position[a];
            (a < 3 ? linear : rotary) += d * d;
        }
        length = linear > 0.0 ? std::sqrt(linear) : std::sqrt(rotary);
    }
    *out = length > 0.0 ? length * modal.feed : Units(modal.feed);
    return true;
}

bool GcodeInterpreter::MakeMove(int kind, const double end[kAxes], double pathLength,
                                KcPathMove* m) {
    // Limits are checked before anything is built. A refused move leaves m untouched.
    if (!CheckLimits(end)) return false;
    *m = KcPathMove{};
    m->kind = kind;
    m->line = line;
    m->plane = modal.plane;
    std::copy(end, end + kAxes, m->end);
    m->syncLine = -1;
    // Only feed kinds get a feed. Rapids, pauses and dwells keep the zero of the reset move.
    if (kind == KC_PATH_LINE || kind == KC_PATH_ARC_CW || kind == KC_PATH_ARC_CCW ||
        kind == KC_PATH_THREAD || kind == KC_PATH_RIGID_TAP) {
        if (!MoveFeed(kind, end, pathLength, &m->feed)) return false;
    }
    m->exactStop = modal.ExactStop() ? 1 : 0;
    // The queued M62/M63 group becomes this move's syncLine, as an index into syncGroups.
    if (!pendingSync.empty()) {
        m->syncLine = static_cast<int>(program->syncGroups.size());
        program->syncGroups.push_back(pendingSync);
        pendingSync.clear();
    }
    return true;
}

bool GcodeInterpreter::Emit(const Step& step) {
    if (compensation.On()) {
        if (!compensation.Take(step, position, this)) return false;
    } else if (!Output(step)) {
        return false;
    }
    // The position follows the programmed end even when compensation holds or offsets the move, so
    // the next Take gets the programmed start as from. Actions leave the position as it is.
    if (step.isMove) std::copy(step.move.end, step.move.end + kAxes, position);
    return true;
}

bool GcodeInterpreter::Output(const Step& step) {
    program->steps.push_back(step);
    if (step.isMove) {
        // Ids are given in output order, so a move held by compensation gets its id only when it
        // goes out.
        program->steps.back().move.moveId = nextMoveId++;
        program->moveCount += 1;
    }
    return true;
}

bool GcodeInterpreter::AddMove(int kind, const double end[kAxes], double pathLength) {
    Step s;
    s.isMove = true;
    if (!MakeMove(kind, end, pathLength, &s.move)) return false;
    return Emit(s);
}

bool GcodeInterpreter::AddStraight(int kind, const double end[kAxes]) {
    // Only a feed move needs F above 0; rapids pass.
    if (kind == KC_PATH_LINE && !(modal.feed > 0.0)) return Fail("G1 without a feed (F)");
    return AddMove(kind, end);
}

bool GcodeInterpreter::AddDwell(double seconds) {
    // The negated test also refuses a time that is not a number.
    if (!(seconds >= 0.0)) return Fail("a dwell needs a time of 0 or more seconds");
    Step s;
    s.isMove = true;
    if (!MakeMove(KC_PATH_DWELL, position, -1.0, &s.move)) return false;
    s.move.dwellSeconds = seconds;
    return Emit(s);
}

bool GcodeInterpreter::AddAction(const Action& a) {
    Step s;
    s.isMove = false;
    s.action = a;
    s.action.line = line;
    return Emit(s);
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
        // Named axes go home, or every present axis when none is named; the others stay where they
        // are.
        if (machine.axisPresent[a] && (w.axis[a] || !w.AnyAxis())) home[a] = machine.home[a];
    }
    return AddMove(KC_PATH_RAPID, home);
}

bool GcodeInterpreter::SetG92(const Words& w) {
    if (!w.AnyAxis()) return Fail("G92 needs at least one axis word");
    // The current point becomes the given program coordinates, in G91 as well.
    for (int a = 0; a < kAxes; ++a) {
        if (!w.axis[a]) continue;
        // Zeroing first keeps the old G92 value out of Offset. Example: position 100, work offset
        // 20, X10 gives g92 = 100 - 20 - 10 = 70, and ProgramCoordinate then reads (100 - 90) =
        // 10.
        modal.g92[a] = 0.0;
        modal.g92[a] = position[a] - Offset(a) - Units(w.axisValue[a]);
    }
    return true;
}

double GcodeInterpreter::DwellSeconds(const Words& w) const {
    // As on the common mill controls: P with a decimal point is seconds (P0.5), P without one
    // milliseconds (P500).
    return w.point['P' - 'A'] ? w.Value('P') : w.Value('P') / 1000.0;
}

}  // namespace gcode
