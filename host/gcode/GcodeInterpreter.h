// GcodeInterpreter: the modal state machine that turns blocks into steps.
//
// One interpreter reads one program. Its state is one ModalState value (what a CNC control
// keeps between blocks) and the position. Each block is carried out in the control's fixed
// order, one phase each, whatever order its words were written in:
//   1. words: sorted by meaning, modal groups checked;
//   2. feed, speed, tool selection;
//   3. tool change, spindle, coolant, outputs;
//   4. dwell;
//   5. modes: feed mode, plane, units, tool length, cutter compensation, work system, path
//      mode, distance modes, retract mode;
//   6. offsets and homing (G28, G92, G92.1, G92.2);
//   7. motion (straight, arcs, probing, threading, canned cycles);
//   8. words the line gives but nothing used are refused;
//   9. stops and the end (M0, M1, M2, M30).
// Arcs and canned cycles live in GcodeMotion.cpp. Every check that can refuse a program runs
// while reading, so a program either yields all of its steps or none.
#pragma once

#include <string>
#include <vector>

#include "host/gcode/CutterCompensation.h"
#include "host/gcode/GcodeProgram.h"
#include "host/gcode/GcodeTokenizer.h"
#include "host/gcode/ModalState.h"

namespace gcode {

class GcodeInterpreter {
public:
    GcodeInterpreter(const Machine& machine, Program* out);

    // Carries out one block; false with "line N: ..." in *error.
    bool Execute(const Block& block, std::string* error);
    // After the last block: checks nothing is left hanging (an M62 without a move, cutter
    // compensation still on with a move held back).
    bool Finish(int lastLine, std::string* error);
    bool Ended() const { return ended; }

    const ModalState& Modal() const { return modal; }
    // Where the next steps go (a reader that stops at a probe reads on into a new program).
    void SetProgram(Program* out) { program = out; }
    // Where the program's last move ended, machine units.
    const double* Position() const { return position; }
    // After a probing move: the moves that follow start at `at` (machine units).
    void SetPosition(const double at[kAxes]);
    // The program coordinate of axis a (work system, G92, tool length and units applied) at the
    // current position: #5420.. read it.
    double ProgramCoordinate(int a) const;

private:
    friend class CutterCompensation;
    struct Words;  // one block's words sorted by meaning

    bool Fail(const std::string& what);
    // The phases of Execute, in their order.
    bool CollectWords(const Block& block, Words* w);
    bool FeedSpeedTool(const Words& w);
    bool SpindleCoolantOutputs(const Words& w);
    bool Dwell(Words* w);
    bool Modes(const Words& w);
    bool OffsetsAndHoming(const Words& w);
    bool Motion(const Words& w, bool* moved);
    bool UnusedWords(const Words& w, bool moved);
    bool StopsAndEnd(const Words& w);

    // Program coordinates of axis a to machine coordinates.
    double Offset(int a) const;
    double ToMachine(int a, double programValue) const;
    double Units(double v) const { return v * modal.unitScale; }
    // End point of a move from the block's axis words.
    void Target(const Words& w, bool machineCoordinates, double out[kAxes]) const;

    bool CheckLimits(const double p[kAxes]);
    // pathLength: the move's length in machine units where it is not straight (an arc), for
    // G93's time; -1 for a straight move.
    bool AddMove(int kind, const double end[kAxes], double pathLength = -1.0);
    bool MakeMove(int kind, const double end[kAxes], double pathLength, KcPathMove* m);
    bool MoveFeed(int kind, const double end[kAxes], double pathLength, double* out);
    // Hands a finished move or action on: through cutter compensation while it is on.
    bool Emit(const Step& step);
    bool Output(const Step& step);
    bool AddStraight(int kind, const double end[kAxes]);
    bool AddDwell(double seconds);
    bool AddAction(const Action& a);
    bool Home(const Words& w);
    bool SetG92(const Words& w);
    bool StartCompensation(const Words& w);
    double DwellSeconds(const Words& w) const;

    // GcodeMotion.cpp: arcs, threading and the canned cycles.
    bool AddArc(const Words& w, bool clockwise, const double end[kAxes]);
    bool RunCycle(const Words& w);
    bool AddThread(const Words& w, const double end[kAxes]);
    bool AddRigidTap(double bottom);

    const Machine& machine;
    Program* program;
    std::string* error = nullptr;
    int line = 0;
    bool ended = false;

    ModalState modal;
    double position[kAxes] = {};  // machine coordinates, as programmed
    bool feedOnLine = false;      // the block being executed has an F word
    std::vector<SyncOutput> pendingSync;
    int pendingSyncLine = 0;
    int nextMoveId = 1;
    CutterCompensation compensation;
};

}  // namespace gcode
