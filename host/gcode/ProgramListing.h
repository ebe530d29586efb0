// ProgramListing: the dry run of a program, one text line per step.
//
// What the host would do, without a board: every move with its line, kind, end point (machine
// units, the axes the machine has), arc centre and plane, feed and synchronised outputs, and
// every action (spindle, coolant, tool, outputs, tolerance, end) in program order. The lines
// are stable so that scripts and tests can compare them:
//   line 12: LINE X10 Y5 Z-1 F600
//   line 13: ARC_CW X20 Y5 Z-1 centre X15 Y5 plane 17 F600
//   line 14: DWELL 0.5 s
//   line 15: spindle CW 12000 rpm
//   line 16: output 3 on
// and a last line "moves N, actions M, lines L".
#pragma once

#include <string>

#include "host/gcode/GcodeProgram.h"

namespace gcode {

std::string StepText(const Program& program, const Step& step, const Machine& machine);
std::string Listing(const Program& program, const Machine& machine);

}  // namespace gcode
