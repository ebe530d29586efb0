// Reading the board simulator's trajectory file (written by sim::TrajectoryWriter): one line per
// executed motion vector,
//
//   time_ms vector c0..c7 p0..p7 rpm
//
// with c the commanded positions in 1/8 counts exactly as received, p the motor positions
// at the end of that millisecond in counts and rpm the spindle's measured speed (files of
// older simulators end at p7). Lines starting with '#' and blank lines are skipped; the first
// line of numbers holds eighteen or nineteen of them and every other line as many, or the
// whole file is refused with the line's number, so a truncated or foreign file never draws a
// wrong picture.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace runpicture {

struct TrajectoryLine {
    int64_t timeMs = 0;
    int64_t vector = 0;
    int32_t commanded[8] = {};  // 1/8 counts
    double actual[8] = {};      // counts
    double spindleRpm = 0.0;    // 0 in a file without the column
};

struct Trajectory {
    std::vector<TrajectoryLine> lines;
    bool hasSpindle = false;  // the lines carry the spindle's speed
};

// Parses the text of a trajectory file; `name` prefixes the reasons ("run.traj:12: ...").
bool ParseTrajectory(std::istream& in, const std::string& name, Trajectory* out,
                     std::string* error);
bool ReadTrajectory(const std::string& path, Trajectory* out, std::string* error);

}  // namespace runpicture
