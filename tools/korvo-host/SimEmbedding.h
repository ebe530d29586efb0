// SimEmbedding: the board simulator inside the host program (--sim SUBNET).
//
// With --sim the host program starts simulated boards on a loopback subnet in its own process
// before the plug-in is loaded, so one command runs a whole machine without hardware. The
// simulator is optional at build time: CMake compiles SimEmbedding.cpp when the simulator
// library exists and SimEmbeddingNone.cpp otherwise, and nothing else in the host program
// knows which.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/Packets.h"

namespace korvohost {

// A simulated board's counters, as a part program's summary reports them.
struct SimCounters {
    uint64_t vectorsExecuted = 0;
    uint64_t underruns = 0;
    uint64_t faults = 0;             // self-disarms for a fault
    uint64_t violations = 0;         // protocol violations the board saw
    int32_t followingError[8] = {};  // now, counts
};

// The motion blocks a board received since a moment: their vectors and data words.
struct SimMotionTotals {
    uint64_t blocks = 0;
    uint64_t vectors = 0;
    uint64_t words = 0;
    bool complete = true;  // false when the board's record no longer reaches back that far
};

// What the test-move bench reads of a simulated board: its session and addresses, the records
// the plug-in downloaded, and the motors as its next status report shows them.
struct SimBoardView {
    bool sessionActive = false;
    bool armed = false;
    uint32_t address = 0;  // network order
    uint32_t periodMs = 0;
    bool motorReceived[8] = {};
    ostrel::MotorRecord motors[8] = {};
    ostrel::PidRecord pid[8] = {};
    int32_t position[8] = {};
    int32_t followingError[8] = {};
    uint32_t movingMask = 0;  // the report's moving bits, bit m for motor m
    bool graphStreaming = false;
};

class SimEmbedding {
public:
    SimEmbedding();
    ~SimEmbedding();
    SimEmbedding(const SimEmbedding&) = delete;
    SimEmbedding& operator=(const SimEmbedding&) = delete;

    // Starts `boards` simulated boards on the subnet ("127.X.Y.0"); with a trajectory path
    // every vector the boards execute is written there (FILE.0, FILE.1, ... with several
    // boards), flushed when they stop. False with a reason.
    bool Start(const std::string& subnet, int boards, std::string* error,
               const std::string& trajectoryPath = "");
    void Stop();
    static bool Available();
    // Board `index`'s own armed state: 1 armed, 0 not, -1 without a simulator or such a board.
    // Any thread.
    int BoardArmed(int index) const;
    // Board `index`'s counters; false without a simulator or such a board. Any thread.
    bool Counters(int index, SimCounters* out) const;
    // Motion blocks board `index` received since `sinceNs` (a Now() value). Any thread; walks
    // the board's record, so it is for the end of a run, not for a polling loop.
    bool MotionSince(int index, int64_t sinceNs, SimMotionTotals* out) const;
    // Board `index` as the test-move bench reads it; false without a simulator or such a board.
    // Any thread.
    bool View(int index, SimBoardView* out) const;
    // The simulator's clock (monotonic nanoseconds).
    static int64_t Now();

    // The script's hand on board `index` (the commands "sim-..."): `what` names the action
    // (input, encoder, mpg, analog, float, leds, macro), `args` its numbers. False with a
    // reason without a simulator, for a board that does not exist or arguments out of range.
    // Any thread.
    bool Act(int index, const std::string& what, const std::vector<double>& args,
             std::string* error);
    // A value as board `index` has it (the quantities "board-..."). False with a reason, as
    // Act. Any thread.
    bool Read(int index, const std::string& quantity, const std::vector<long long>& args,
              double* value, std::string* error) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace korvohost
