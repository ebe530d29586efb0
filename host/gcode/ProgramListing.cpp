// ProgramListing: the dry run's text (see the header).
#include "host/gcode/ProgramListing.h"

#include <cmath>
#include <cstdio>

namespace gcode {

namespace {

// Gives one phrase per action kind; a kind not in the switch yields "?".
std::string ActionText(const Action& a) {
    switch (a.kind) {
        case ActionKind::Spindle:
            // direction 0 means off; a positive value prints CW and a negative one CCW.
            if (a.direction == 0) return "spindle off";
            return std::string("spindle ") + (a.direction > 0 ? "CW " : "CCW ") +
                   NumberText(a.rpm) + " rpm";
        case ActionKind::Coolant:
            if (!a.mist && !a.flood) return "coolant off";
            return std::string("coolant") + (a.mist ? " mist" : "") + (a.flood ? " flood" : "");
        case ActionKind::Tool:
            return "tool change T" + std::to_string(a.tool);
        case ActionKind::Output:
            return "output " + std::to_string(a.output) + (a.state ? " on" : " off");
        case ActionKind::Tolerance:
            return "tolerance " + NumberText(a.tolerance);
        case ActionKind::End:
            return "end M" + std::to_string(a.code);
        case ActionKind::Probe: {
            // Only code 382 prints G38.2; any other code prints G38.3. Every lettered axis is
            // printed here, whether or not the machine has it, unlike a move's end point.
            std::string text = a.code == 382 ? "probe G38.2 to" : "probe G38.3 to";
            for (int axis = 0; axis < kLetteredAxes; ++axis) {
                text += std::string(" ") + kAxisLetters[axis] + NumberText(a.end[axis]);
            }
            return text + " F" + NumberText(a.feed);
        }
    }
    return "?";
}

}  // namespace

// Builds the line from the step's kind outward: actions return at once, dwells and pauses return
// before any end point, and other moves add the present axes, arc data, feed, exact stop and sync
// outputs in that order.
std::string StepText(const Program& program, const Step& step, const Machine& machine) {
    std::string out = "line " + std::to_string(step.Line()) + ": ";
    if (!step.isMove) return out + ActionText(step.action);
    const KcPathMove& m = step.move;
    out += MoveKindName(m.kind);
    if (m.kind == KC_PATH_DWELL) return out + " " + NumberText(m.dwellSeconds) + " s";
    if (m.kind == KC_PATH_PAUSE) return out;
    // Only the axes the machine has are printed, so a listing's columns follow the machine
    // description.
    for (int a = 0; a < kLetteredAxes; ++a) {
        if (machine.axisPresent[a])
            out += std::string(" ") + kAxisLetters[a] + NumberText(m.end[a]);
    }
    if (m.kind == KC_PATH_ARC_CW || m.kind == KC_PATH_ARC_CCW) {
        // Uses the same plane-to-axes mapping as ProgramGeometry's PlaneAxes: 18 prints axes 2 and
        // 0, 19 prints 1 and 2, and anything else prints 0 and 1.
        const int first = m.plane == 18 ? 2 : (m.plane == 19 ? 1 : 0);
        const int second = m.plane == 18 ? 0 : (m.plane == 19 ? 2 : 1);
        out += std::string(" centre ") + kAxisLetters[first] + NumberText(m.centre[first]) + " " +
               kAxisLetters[second] + NumberText(m.centre[second]) + " plane " +
               std::to_string(m.plane);
        if (m.turns > 0) out += " turns " + std::to_string(m.turns);
    }
    // Rapids carry no feed, so none is printed.
    if (m.kind != KC_PATH_RAPID) out += " F" + NumberText(m.feed);
    if (m.exactStop) out += " exact";
    // syncLine indexes program.syncGroups; a negative or out-of-range value prints no sync
    // outputs.
    if (m.syncLine >= 0 && m.syncLine < static_cast<int>(program.syncGroups.size())) {
        for (const SyncOutput& s : program.syncGroups[static_cast<size_t>(m.syncLine)]) {
            out += " sync " + std::to_string(s.output) + (s.state ? "=on" : "=off");
        }
    }
    return out;
}

// Actions are counted while listing; the move and line counts come from the program's own fields.
std::string Listing(const Program& program, const Machine& machine) {
    std::string out;
    int actions = 0;
    for (const Step& s : program.steps) {
        out += StepText(program, s, machine) + "\n";
        if (!s.isMove) ++actions;
    }
    out += "moves " + std::to_string(program.moveCount) + ", actions " + std::to_string(actions) +
           ", lines " + std::to_string(program.lineCount) + "\n";
    return out;
}

}  // namespace gcode
