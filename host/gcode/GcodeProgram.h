// GcodeProgram: what the G-code reader hands to whoever runs a part program.
//
// A program is read before anything moves (whole, or up to each probing move when a run needs
// the probe's result: see ProgramReader): the reader turns the text into a list of
// steps in program order, each either a path move for the host's planner (KcPathMove, machine
// units, every axis's end point) or an action the host carries out between moves (spindle,
// coolant, tool, immediate output, path tolerance). Synchronised outputs (M62/M63) ride on the
// next move: its syncLine indexes `syncGroups`, and the runner turns each group into a
// synchronised-output line of its own. The reader needs no core: the machine it reads for
// (which axes have motors, soft limits, where the program starts, the tool table) is given.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/KorvoCoreControl.h"

namespace gcode {

constexpr int kAxes = KO_MAX_AXES;
// Axis letters by axis number: X Y Z = 0 1 2, A B C = 3 4 5.
constexpr char kAxisLetters[] = "XYZABC";
constexpr int kLetteredAxes = 6;
constexpr int kWorkSystems = 6;  // G54 .. G59
constexpr int kBoardOutputs = 32;

struct Machine {
    bool axisPresent[kAxes] = {true, true, true};
    // Soft limits per axis in machine units; min >= max: none.
    double softMin[kAxes] = {};
    double softMax[kAxes] = {};
    double start[kAxes] = {};  // where the first move starts, machine units
    double home[kAxes] = {};   // the G28 home position, machine coordinates
    double workOffsets[kWorkSystems][kAxes] = {};
    std::map<int, double> toolLengths;    // H n -> length along Z, machine units
    std::map<int, double> toolDiameters;  // D n -> the cutter's diameter, machine units
    bool inchMachine = false;             // machine units are inches (default millimetres)
    bool optionalStop = false;            // M1 pauses like M0
    // M codes the reader does not know that this machine's builder has it skip with a notice
    // (tenths: M31 -> 310), for codes a program carries for its own machine (a chip conveyor,
    // a pallet). Every other unknown M code refuses the program.
    std::set<int> ignoredMCodes;
};

enum class ActionKind {
    Spindle,    // direction (1 M3, -1 M4, 0 M5) and rpm
    Coolant,    // mist (M7), flood (M8); M9 both off
    Tool,       // M6 with the tool selected by T
    Output,     // M64/M65: board output switched at once
    Tolerance,  // G64 P: the planner's corner tolerance from here on
    End,        // M2/M30
    // G38.2 / G38.3: a probing move to `end` at `feed`, run by itself once the moves before it
    // are finished. Code 382 (G38.2) fails the program when the probe does not touch, 383
    // (G38.3) goes on. The probed position lands in #5061.. (one per axis, machine units) and
    // #5070 (1 touched, 0 not). The moves after it are read as if the probe had reached `end`;
    // the planner starts them from where it actually stopped.
    Probe,
};

struct Action {
    ActionKind kind = ActionKind::End;
    int line = 0;
    int direction = 0;
    double rpm = 0.0;
    bool mist = false;
    bool flood = false;
    int tool = 0;
    int output = -1;
    int state = 0;
    double tolerance = 0.0;
    int code = 0;            // End: 2 or 30; Probe: 382 or 383
    double end[kAxes] = {};  // Probe: machine units
    double feed = 0.0;       // Probe: machine units per minute
};

struct SyncOutput {
    int output = 0;
    int state = 0;
};

// A move or an action, one of them at a time (a large program holds one per block): `move` is
// the one there from the start; assigning `action` (step.action = a) makes it the action.
struct Step {
    Step() : move{} {}
    bool isMove = true;
    union {
        KcPathMove move;
        Action action;
    };
    int Line() const { return isMove ? move.line : action.line; }
};

struct Program {
    std::vector<Step> steps;
    std::vector<std::vector<SyncOutput>> syncGroups;
    int moveCount = 0;
    int lineCount = 0;
    double finalPosition[kAxes] = {};
    // What the reader let through but the operator should know, "line N: ...": a tool with no
    // length in the tool table (taken as 0), a (MSG, ...) comment.
    std::vector<std::string> notices;
};

// Reads a whole program. False with "line N: what" in *error (nothing in *out is then valid):
// an unsupported or unknown code, a word for an axis without motors, a missing feed, an arc
// that does not fit, a move beyond a soft limit ...
bool Interpret(const std::string& text, const Machine& machine, Program* out, std::string* error);

// Reads the machine builder's M-code list: one "M<code> ignore" or "M<code> refuse" a line
// ('#' or ';' starts a comment; the M may be left out). Codes the reader knows cannot be listed.
// False with "line N: ..." on a malformed line.
bool ReadMCodeList(const std::string& text, std::set<int>* ignored, std::string* error);

// Reads a tool table: one "TOOL LENGTH [DIAMETER]" a line ('#' or ';' starts a comment); the
// diameter, for cutter compensation (G41/G42 D), may be left out. False with "line N: ..." on a
// malformed line.
bool ReadToolTable(const std::string& text, std::map<int, double>* lengths, std::string* error,
                   std::map<int, double>* diameters = nullptr);

// Name of a move kind as the listing shows it ("RAPID", "LINE", "ARC_CW", ...).
const char* MoveKindName(int kind);

// A number as the listing and the reader's errors write it: at most four decimals, no
// trailing zeros, no "-0" ("12.5", "-0.0625", "3").
std::string NumberText(double v);

// The whole of a program or tool-table file, bytes as they are; false when it cannot be read.
bool ReadTextFile(const std::string& path, std::string* text);

}  // namespace gcode
