// Fuzzes the G-code reader the way a user feeds it: any file, as a CAM post or a hand wrote it.
// The reader either refuses with "line N: ..." naming a line of the file, or hands over a
// program whose every step names a line of the file and whose every path move the planner
// accepts as it is (finite values, a feed where one is needed, arcs on their circle, inside the
// soft limits the reader was told about). A refusal at queue time would stop a program half-way
// on the machine, which is what reading the whole program first is there to prevent.
//
// The machine varies with the input's length: millimetres or inches, with or without soft
// limits, so the limit and unit paths are reached from the same seeds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/gcode/GcodeProgram.h"
#include "host/planner/HostPlanner.h"

namespace {

// Lines as the reader and the editors count them: a line ends at LF, CR LF or a lone CR (files
// from old posts).
int CountLines(const std::string& text) {
    int lines = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        if (text[i] == '\n' || text[i] == '\r') ++lines;
    }
    return lines;
}

// The number after "line " at the start of a refusal, or -1.
int RefusedLine(const std::string& error) {
    if (error.rfind("line ", 0) != 0) return -1;
    size_t i = 5;
    long n = 0;
    if (i >= error.size() || error[i] < '0' || error[i] > '9') return -1;
    while (i < error.size() && error[i] >= '0' && error[i] <= '9' && n < 100000000)
        n = n * 10 + (error[i++] - '0');
    if (i >= error.size() || error[i] != ':') return -1;
    return static_cast<int>(n);
}

korvo::PlannerMachine ThreeAxisMill(const gcode::Machine& m) {
    korvo::PlannerMachine p;
    for (int a = 0; a < 3; ++a) {
        p.axisMotors[a][0] = a;
        p.countsPerUnit[a] = 1000;
        p.velocity[a] = 50;
        p.accel[a] = 500;
        p.softMinimum[a] = m.softMin[a];
        p.softMaximum[a] = m.softMax[a];
    }
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256 * 1024) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int lines = CountLines(text);

    gcode::Machine machine;
    machine.inchMachine = (size & 1) != 0;
    if ((size & 2) != 0) {
        for (int a = 0; a < 3; ++a) {
            machine.softMin[a] = -500;
            machine.softMax[a] = 500;
        }
    }
    machine.toolLengths[1] = 25.0;

    gcode::Program program;
    std::string error;
    if (!gcode::Interpret(text, machine, &program, &error)) {
        const int line = RefusedLine(error);
        if (line < 1 || line > lines) __builtin_trap();  // a refusal names a line of the file
        return 0;
    }

    korvo::HostPlanner planner;
    planner.SetMachine(ThreeAxisMill(machine));
    for (const gcode::Step& s : program.steps) {
        const int line = s.Line();
        if (line < 0 || line > lines) __builtin_trap();
        if (!s.isMove) {
            // A probing move ends where the probe touched, unknown here: the reader goes on as
            // if it had reached its end, so the stand-in is a line to that end.
            if (s.action.kind == gcode::ActionKind::Probe) {
                KcPathMove m{};
                m.kind = KC_PATH_LINE;
                m.line = line;
                m.plane = 17;
                m.syncLine = -1;
                for (int a = 0; a < gcode::kAxes; ++a) m.end[a] = s.action.end[a];
                m.feed = s.action.feed;
                if (planner.QueuePath(m) != KO_OK) __builtin_trap();
            }
            continue;
        }
        if (s.move.line < 1) __builtin_trap();
        if (planner.QueuePath(s.move) != KO_OK) __builtin_trap();
    }
    for (double v : program.finalPosition)
        if (!std::isfinite(v)) __builtin_trap();
    return 0;
}
