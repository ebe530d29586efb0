// korvo-host --latency-check: the latency check (runtime/LatencyCheck.h) from the command line.
#pragma once

#include <string>

namespace korvohost {

// Runs the check for `seconds` per timer period, with the round trip to `board` (dotted text;
// empty: none), and prints the report. Exit status: 0, or 2 when the board address is not an
// address or not one the check may send to.
int LatencyCheckCommand(double seconds, const std::string& board);

}  // namespace korvohost
