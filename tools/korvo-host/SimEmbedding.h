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

// A simulated board as the host program reads it: its session and addresses, the records the
// plug-in downloaded, the motors and I/O as its next status report shows them, and what the
// last packets from the plug-in set (the test-move bench and the "board-..." quantities).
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
    uint16_t outputEnableMask = 0;  // of the last accepted arm
    // The report's outputs (as the board applies them), encoder counts and spindle speed.
    uint32_t outputs = 0;
    int32_t encoder[16] = {};
    float spindleSpeed = 0.0f;
    // What the last OUTPUT_UPDATE set.
    uint32_t hostOutputs = 0;
    uint32_t ledWordFromHost = 0;
    float hostFloats[50] = {};
    float spindleAnalog = 0.0f;
    uint32_t macroRestarts = 0;
    uint32_t pendingSyncOutputs = 0;  // SET_SYNC_OUTPUTS entries waiting for their vector
    bool threadingEnabled = false;
    float threadingRpm = 0.0f;
    // The board's own counters since it started, and how late the plug-in's ticks reached it
    // over the last 10 s.
    uint64_t underruns = 0;
    uint64_t faults = 0;
    uint64_t vectorsExecuted = 0;
    uint64_t violations = 0;
    double tickLateP99Micros = 0.0;
    double tickLateMaxMicros = 0.0;
};

// One action on a simulated board as a script spells it: "sim-NAME B WORDS...".
struct SimActionSpec {
    std::string name;   // the command, "sim-input"
    std::string usage;  // the whole line, "sim-input B INPUT STATE"
    std::string help;
};

class SimEmbedding {
public:
    SimEmbedding();
    ~SimEmbedding();
    SimEmbedding(const SimEmbedding&) = delete;
    SimEmbedding& operator=(const SimEmbedding&) = delete;

    // The files the boards write; empty: none. trajectory: every vector the boards execute
    // (FILE.0, FILE.1, ... with several boards), flushed when they stop; record: every
    // datagram as a decoded line; pcap: every datagram as a capture.
    struct Files {
        std::string trajectory;
        std::string record;
        std::string pcap;
    };
    // Starts `boards` simulated boards on the subnet ("127.X.Y.0") writing `files`. False with
    // a reason.
    bool Start(const std::string& subnet, int boards, std::string* error, const Files& files = {});
    void Stop();
    // The size of each board's record of received datagrams and executed vectors (bounded
    // rings), for the next Start; 0 keeps the simulator's default.
    void SetRecordCapacity(size_t datagrams, size_t vectors) {
        recordDatagrams = datagrams;
        recordVectors = vectors;
    }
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

    // The datagrams with command code `code` board `index` holds in its record: how many, and
    // the bytes of the last one (empty when none). False without a simulator or such a board.
    // Any thread.
    bool Datagrams(int index, uint32_t code, size_t* count, std::vector<uint8_t>* last) const;

    // The actions a script can take on a board (the simulator's own table; none without one).
    static std::vector<SimActionSpec> Actions();
    // How the words after the board fit an action.
    enum class Words { Fit, Shape, Number };
    // Reads the words after the board into the action's numbers; `number` reads one number.
    // Shape when they do not fit the action's usage, Number (the word in *bad) when a number
    // does not read.
    static Words ReadAction(const std::string& name, const std::vector<std::string>& words,
                            bool (*number)(const std::string&, double*), std::vector<double>* args,
                            std::string* bad);
    // The script's hand on board `index` (the commands "sim-..."): `name` names the action,
    // `args` its numbers (ReadAction). False with a reason without a simulator, for a board
    // that does not exist or arguments out of range. Any thread.
    bool Act(int index, const std::string& name, const std::vector<double>& args,
             std::string* error);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    size_t recordDatagrams = 0;
    size_t recordVectors = 0;
};

}  // namespace korvohost
