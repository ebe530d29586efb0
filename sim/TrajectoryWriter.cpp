// The executed trajectory file; see TrajectoryWriter.h.
#include "sim/TrajectoryWriter.h"

#include <cerrno>
#include <cstring>

namespace sim {

TrajectoryWriter::~TrajectoryWriter() { Close(); }

bool TrajectoryWriter::Open(const std::string& path, std::string* error) {
    // Closing first lets the same writer be opened again: any earlier file is closed before the
    // new path is truncated, so a writer never holds two files.
    Close();
    file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        if (error != nullptr)
            *error = "cannot write trajectory file " + path + ": " + std::strerror(errno);
        return false;
    }
    // The count restarts with each file, and the heading line written next is not counted, so
    // Lines() is the number of executed vectors written.
    lines = 0;
    std::fputs(
        "# time_ms vector c0 c1 c2 c3 c4 c5 c6 c7 p0 p1 p2 p3 p4 p5 p6 p7 rpm"
        " (c: commanded, 1/8 counts as received; p: motor positions, counts; rpm: spindle"
        " speed)\n",
        file);
    return true;
}

void TrajectoryWriter::Write(int64_t timeMs, const ostrel::MotionVector& v, const double actual[8],
                             double spindleRpm) {
    // Without an open file Write does nothing and the count stays as it is, so a board with no
    // trajectory path can still call it every millisecond.
    if (file == nullptr) return;
    std::fprintf(
        file, "%lld %u %d %d %d %d %d %d %d %d %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.1f\n",
        static_cast<long long>(timeMs), v.number, v.position[0], v.position[1], v.position[2],
        v.position[3], v.position[4], v.position[5], v.position[6], v.position[7], actual[0],
        actual[1], actual[2], actual[3], actual[4], actual[5], actual[6], actual[7], spindleRpm);
    ++lines;
}

void TrajectoryWriter::Flush() {
    if (file != nullptr) std::fflush(file);
}

void TrajectoryWriter::Close() {
    if (file == nullptr) return;
    std::fclose(file);
    // Clearing the pointer makes Close idempotent, which the destructor relies on after an
    // explicit Close.
    file = nullptr;
}

}  // namespace sim
