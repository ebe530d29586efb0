// Reading the board simulator's trajectory file (written by sim::TrajectoryWriter): one line per
// executed motion vector,
//
//   time_ms vector c0..c7 p0..p7
//
// with c the commanded positions in 1/8 counts exactly as received and p the motor positions
// at the end of that millisecond in counts. Lines starting with '#' and blank lines are
// skipped; any other line must hold those eighteen numbers, or the whole file is refused with
// the line's number, so a truncated or foreign file never draws a wrong picture.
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
};

struct Trajectory {
    std::vector<TrajectoryLine> lines;
};

// Parses the text of a trajectory file; `name` prefixes the reasons ("run.traj:12: ...").
bool ParseTrajectory(std::istream& in, const std::string& name, Trajectory* out,
                     std::string* error);
bool ReadTrajectory(const std::string& path, Trajectory* out, std::string* error);

}  // namespace runpicture
