// The executed trajectory of one board as a text file: one line per executed motion vector,
// written by the board in the millisecond it executes the vector.
//
//   # time_ms vector c0..c7 (1/8 counts, as received) p0..p7 (motor positions, counts) rpm
//   1207 1203 800 0 0 0 0 0 0 0 95.123 0.000 ... 0.0
//
// The first eight numbers after the vector number are the vector's positions exactly as they
// arrived (units of 1/8 count); the last eight are where the motors actually were at the end of
// that millisecond, after the servo step, so the file shows command and response side by side.
// The last number is the spindle's speed as the board measures it at that millisecond (RPM,
// signed, one decimal), so a program that threads or taps shows its spindle beside its axes.
// Lines go through the C library's buffer, so a line costs no system call; Close (or the
// destructor) flushes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "link/Packets.h"

namespace sim {

class TrajectoryWriter {
public:
    TrajectoryWriter() = default;
    ~TrajectoryWriter();
    TrajectoryWriter(const TrajectoryWriter&) = delete;
    TrajectoryWriter& operator=(const TrajectoryWriter&) = delete;

    // Creates (truncates) the file and writes the heading line. False with a reason on failure.
    bool Open(const std::string& path, std::string* error);
    bool IsOpen() const { return file != nullptr; }
    void Write(int64_t timeMs, const ostrel::MotionVector& vector, const double actual[8],
               double spindleRpm);
    void Flush();
    void Close();
    uint64_t Lines() const { return lines; }

private:
    std::FILE* file = nullptr;
    uint64_t lines = 0;
};

}  // namespace sim
