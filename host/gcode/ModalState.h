// ModalState: what a CNC control keeps between blocks, as one value.
//
// The interpreter's modes (motion, plane, units, distance modes, work system, G92 offset, tool
// length, feed, spindle, coolant, cutter compensation, the canned cycle's retract and sticky
// words) live here and nowhere else, so a block reads from and writes to one value and the dry
// run can show it at any line (korvo-host --check-program --modal-at LINE). Codes are kept in
// tenths as the reader writes them (G90.1 = 901, G1 = 10).
#pragma once

#include <string>

#include "host/gcode/GcodeProgram.h"

namespace gcode {

struct CannedCycleWords {
    bool hasZ = false;
    bool hasR = false;
    double z = 0.0;  // program value as given (for G91, an increment)
    double r = 0.0;
    double q = 0.0;
    double p = 0.0;         // dwell, seconds
    bool inSeries = false;  // the blocks since the cycle began were all cycle blocks
    double initialZ = 0.0;  // Z when the series began, machine units
};

struct ModalState {
    int motion = 0;  // tenths: 0 G0, 10 G1, 20, 30, 330, 382, 383, 730, 800 .. 840
    int plane = 17;
    bool absolute = true;       // G90 / G91
    bool arcAbsolute = false;   // G90.1 / G91.1
    bool inch = false;          // G20 / G21
    double unitScale = 1.0;     // program units to machine units
    int workSystem = 0;         // 0 G54 .. 5 G59
    double g92[kAxes] = {};     // machine units
    bool toolLengthOn = false;  // G43 / G49
    int toolLengthNumber = 0;   // the H the length came from
    double toolLength = 0.0;    // machine units
    int selectedTool = 0;
    int feedMode = 940;  // tenths: 930 G93, 940 G94, 950 G95
    double feed = 0.0;   // as programmed: program units per minute (G94), per revolution (G95),
                         // or the inverse of the move's minutes (G93)
    double spindleRpm = 0.0;
    int spindleDirection = 0;  // 1 M3, -1 M4, 0 M5
    bool mist = false;
    bool flood = false;
    int pathMode = 640;         // tenths: 610, 611, 640
    bool retractToOld = true;   // G98 (default) / G99
    int cutterComp = 400;       // tenths: 400 off, 410 left, 420 right (G41.1/G42.1 as 410/420)
    double cutterRadius = 0.0;  // machine units, while compensation is on
    CannedCycleWords cycle;

    bool ExactStop() const { return pathMode != 640; }
    // One line, codes first: "G1 G17 G21 G90 G91.1 G94 G54 G40 G49 G98 G64 T0 F100 S0 M5 M9"
    // and, where they are not zero, the G92 offset, the tool length and the cutter radius.
    std::string Text() const;
};

}  // namespace gcode
