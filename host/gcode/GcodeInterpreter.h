// GcodeInterpreter: the modal state machine that turns blocks into steps.
//
// One interpreter reads one program. Its state is what a CNC control keeps between blocks:
// the motion mode, plane, units, distance modes, work system and offsets, tool length, feed,
// spindle and coolant, the canned cycle's sticky words. Each block is carried out in the
// control's fixed order (feed, speed, tool, spindle, coolant, outputs, dwell, modes, offsets,
// motion, stop), whatever order its words were written in. Every check that can refuse a
// program runs while reading, so a program either yields all of its steps or none.
#pragma once

#include <string>

#include "host/gcode/GcodeProgram.h"
#include "host/gcode/GcodeTokenizer.h"

namespace gcode {

class GcodeInterpreter {
public:
    GcodeInterpreter(const Machine& machine, Program* out);

    // Carries out one block; false with "line N: ..." in *error.
    bool Execute(const Block& block, std::string* error);
    // After the last block: checks nothing is left hanging (an M62 without a move).
    bool Finish(int lastLine, std::string* error);
    bool Ended() const { return ended; }

private:
    struct Words;  // one block's words sorted by meaning

    bool Fail(const std::string& what);
    bool CollectWords(const Block& block, Words* w);
    // Program coordinates of axis a to machine coordinates, and back.
    double Offset(int a) const;
    double ToMachine(int a, double programValue) const;
    double Units(double v) const { return v * unitScale; }
    // End point of a move from the block's axis words.
    bool Target(const Words& w, bool machineCoordinates, double out[kAxes]);

    bool CheckLimits(const double p[kAxes]);
    // pathLength: the move's length in machine units where it is not straight (an arc), for
    // G93's time; -1 for a straight move.
    bool AddMove(int kind, const double end[kAxes], double pathLength = -1.0);
    bool MoveFeed(int kind, const double end[kAxes], double pathLength, double* out);
    bool AddStraight(int kind, const double end[kAxes]);
    bool AddArc(const Words& w, bool clockwise, const double end[kAxes]);
    bool AddDwell(double seconds);
    void AddAction(const Action& a);
    bool RunCycle(const Words& w);
    bool AddThread(const Words& w, const double end[kAxes]);
    bool AddRigidTap(double bottom);
    double DwellSeconds(const Words& w) const;
    bool Home(const Words& w);
    bool SetG92(const Words& w);

    const Machine& machine;
    Program* program;
    std::string* error = nullptr;
    int line = 0;
    bool ended = false;

    double position[kAxes] = {};  // machine coordinates
    int motion = 0;               // tenths: 0 G0, 10 G1, 20, 30, 800, 810 ...
    int plane = 17;
    bool absolute = true;
    bool arcAbsolute = false;
    double unitScale = 1.0;  // program units to machine units
    int workSystem = 0;
    double g92[kAxes] = {};
    double toolLength = 0.0;
    int selectedTool = 0;
    double feed = 0.0;   // as programmed: program units per minute (G94), per revolution (G95),
                         // or the inverse of the move's minutes (G93)
    int feedMode = 940;  // tenths: 930 G93, 940 G94, 950 G95
    bool feedOnLine = false;  // the block being executed has an F word
    double spindleRpm = 0.0;
    int spindleDirection = 0;
    bool mist = false;
    bool flood = false;
    bool exactStop = false;
    bool retractToOld = true;  // G98 (default) / G99
    // Canned cycle's sticky words, machine units / seconds.
    bool cycleHasZ = false;
    bool cycleHasR = false;
    double cycleZ = 0.0;  // program value as given (for G91, an increment)
    double cycleR = 0.0;
    double cycleQ = 0.0;
    double cycleP = 0.0;
    bool inCycleSeries = false;  // the blocks since the cycle began were all cycle blocks
    double cycleInitialZ = 0.0;  // Z when the series began, machine units
    std::vector<SyncOutput> pendingSync;
    int pendingSyncLine = 0;
    int nextMoveId = 1;
};

}  // namespace gcode
