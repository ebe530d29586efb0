// PlannerTrace: every planner cycle as a CSV line in a file, written off the tick.
//
// The planner runs on the plug-in's tick thread with the core's mutex held, so it must neither
// wait for a disk nor allocate there. Record() copies the cycle into a ring allocated when the
// trace starts (one producer: the planner, under the core's mutex); a writer thread of the
// trace's own drains it every few milliseconds and formats the lines. Should the writer fall
// behind by a whole ring, the cycles that found no room are counted and the file says so
// ("# N cycles dropped") where they are missing. Destroying the trace drains what is left,
// closes the file and joins the writer: do that outside the core's mutex.
//
// Lines: "ms,line,moveId,type,m0,...,m7": the cycle number since the trace started, the
// program line and move id, the motion type, and each motor's position in counts (position plus
// offset), empty for a motor without a valid entry.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "host/KorvoCore.h"

namespace korvo {

class PlannerTrace {
public:
    static constexpr uint32_t kCapacity = 1u << 16;  // cycles, about a minute of motion

    // Opens the file; nullptr when it cannot be created.
    static std::unique_ptr<PlannerTrace> Open(const std::string& path);
    ~PlannerTrace();
    PlannerTrace(const PlannerTrace&) = delete;
    PlannerTrace& operator=(const PlannerTrace&) = delete;

    // Tick thread: no allocation, no wait.
    void Record(const KoPlannerRecord& record, int line);

private:
    struct Entry {
        int64_t ms;
        int32_t line;
        int32_t moveId;
        int32_t type;
        uint32_t valid;
        double position[KO_MAX_MOTORS];
    };

    explicit PlannerTrace(std::FILE* file);
    void Run();
    void Drain();

    std::FILE* file;
    std::unique_ptr<Entry[]> ring;
    std::atomic<uint64_t> head{0};     // next to write (producer)
    std::atomic<uint64_t> tail{0};     // next to read (writer)
    std::atomic<uint64_t> dropped{0};  // cycles that found the ring full
    uint64_t droppedWritten = 0;
    int64_t cycles = 0;  // producer only
    std::atomic<bool> stop{false};
    std::thread writer;
};

}  // namespace korvo
