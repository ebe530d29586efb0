// SimEmbedding with the board simulator linked in (see the header).
#include "tools/korvo-host/SimEmbedding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "link/Packets.h"
#include "platform/Clock.h"
#include "sim/BoardActions.h"
#include "sim/Simulator.h"

namespace korvohost {

// Holds the simulator behind the pointer. It is null until Start succeeds and again after Stop,
// which is why every reader below checks it.
struct SimEmbedding::Impl {
    std::unique_ptr<sim::Simulator> simulator;
};

SimEmbedding::SimEmbedding() : impl(std::make_unique<Impl>()) {}
// Stopping in the destructor means the boards are stopped before impl and its simulator are
// destroyed.
SimEmbedding::~SimEmbedding() { Stop(); }

bool SimEmbedding::Available() { return true; }

// The options callback runs inside Launch. Any reason for a failure is written to *error by
// Launch, and the result is simply whether a simulator came back.
bool SimEmbedding::Start(const std::string& subnet, int boards, std::string* error,
                         const Files& files) {
    impl->simulator =
        sim::Simulator::Launch(subnet, boards, error, {files.trajectory, files.record, files.pcap},
                               [this](sim::SimulatorOptions& options) {
                                   // A capacity of 0 leaves the simulator's default in place. For
                                   // example, SetRecordCapacity(0, 5000) changes only the vector
                                   // ring.
                                   if (recordDatagrams > 0)
                                       options.recordCapacity = recordDatagrams;
                                   if (recordVectors > 0) options.vectorCapacity = recordVectors;
                               });
    return impl->simulator != nullptr;
}

// The same guard appears in every reader: no Impl, no simulator, or an index outside
// 0..BoardCount()-1 gives the "no board" answer, here -1.
int SimEmbedding::BoardArmed(int index) const {
    const sim::Simulator* simulator = impl ? impl->simulator.get() : nullptr;
    if (simulator == nullptr || index < 0 || index >= simulator->BoardCount()) return -1;
    return simulator->Board(index).Snapshot().armed ? 1 : 0;
}

bool SimEmbedding::Counters(int index, SimCounters* out) const {
    const sim::Simulator* simulator = impl ? impl->simulator.get() : nullptr;
    if (simulator == nullptr || index < 0 || index >= simulator->BoardCount()) return false;
    // All counters come from one Snapshot, so they describe the same moment.
    const sim::BoardSnapshot s = simulator->Board(index).Snapshot();
    out->vectorsExecuted = s.vectorsExecuted;
    out->underruns = s.underruns;
    out->faults = s.faults;
    out->violations = s.violations;
    std::copy(std::begin(s.report.followingError), std::end(s.report.followingError),
              out->followingError);
    return true;
}

// Walks a copy of the whole datagram record. complete is true when the record is empty or its
// oldest datagram is at or before sinceNs. With sinceNs at 5 s and the oldest kept datagram at 7
// s, datagrams from 5 to 7 s may have left the ring, so complete is false.
bool SimEmbedding::MotionSince(int index, int64_t sinceNs, SimMotionTotals* out) const {
    const sim::Simulator* simulator = impl ? impl->simulator.get() : nullptr;
    if (simulator == nullptr || index < 0 || index >= simulator->BoardCount()) return false;
    *out = SimMotionTotals{};
    const std::vector<sim::ReceivedDatagram> all = simulator->Board(index).Datagrams();
    out->complete = all.empty() || all.front().timeNs <= sinceNs;
    for (const sim::ReceivedDatagram& d : all) {
        // Datagrams that arrived before sinceNs, were dropped, or carry no vectors are not motion
        // blocks and are skipped.
        if (d.timeNs < sinceNs || d.dropped || d.vectorCount == 0) continue;
        // The block's header: inside OUTPUT_UPDATE at byte 140, or a MOTION_DATA of its own;
        // its word count sits 12 bytes in.
        const size_t block = d.code == 0xD03Du ? 0 : 140;
        // The header's 16 bytes must be present. For example, an offset-140 datagram shorter than
        // 156 bytes is skipped and not counted as a block at all.
        if (d.bytes.size() < block + 16) continue;
        uint32_t words;
        // memcpy reads the word count without an unaligned access, in host byte order.
        std::memcpy(&words, d.bytes.data() + block + 12, sizeof words);
        out->blocks += 1;
        out->vectors += d.vectorCount;
        out->words += words;
    }
    return true;
}

// Each simulator action becomes a script command named "sim-" plus its name, keeping its usage and
// help text.
std::vector<SimActionSpec> SimEmbedding::Actions() {
    std::vector<SimActionSpec> out;
    for (const sim::BoardAction& a : sim::BoardActions()) {
        out.push_back({std::string("sim-") + a.name, a.usage, a.help});
    }
    return out;
}

SimEmbedding::Words SimEmbedding::ReadAction(const std::string& name,
                                             const std::vector<std::string>& words,
                                             bool (*number)(const std::string&, double*),
                                             std::vector<double>* args, std::string* bad) {
    const sim::BoardAction* action = sim::FindBoardAction(name);
    // An unknown action name reads as Shape, the same as words that do not fit, so the script
    // answers with the usage message.
    if (action == nullptr) return Words::Shape;
    switch (sim::ReadActionWords(*action, words, number, args, bad)) {
        case sim::ActionWords::Fit:
            return Words::Fit;
        case sim::ActionWords::Number:
            return Words::Number;
        case sim::ActionWords::Shape:
            break;
    }
    return Words::Shape;
}

bool SimEmbedding::Act(int index, const std::string& name, const std::vector<double>& args,
                       std::string* error) {
    sim::Simulator* simulator = impl ? impl->simulator.get() : nullptr;
    if (simulator == nullptr || index < 0 || index >= simulator->BoardCount()) {
        *error = "no simulated board " + std::to_string(index) + " (run with --sim)";
        return false;
    }
    const sim::BoardAction* action = sim::FindBoardAction(name);
    if (action == nullptr) {
        *error = "unknown board action";
        return false;
    }
    // Checking the arguments' ranges and reporting a reason is left to ApplyAction.
    return sim::ApplyAction(*action, simulator->Board(index), args, error);
}

int64_t SimEmbedding::Now() { return platform::MonotonicNanoseconds(); }

bool SimEmbedding::View(int index, SimBoardView* out) const {
    const sim::Simulator* simulator = impl ? impl->simulator.get() : nullptr;
    if (simulator == nullptr || index < 0 || index >= simulator->BoardCount()) return false;
    const sim::SimBoard& board = simulator->Board(index);
    const sim::BoardSnapshot s = board.Snapshot();
    *out = SimBoardView{};
    out->sessionActive = s.sessionActive;
    out->armed = s.armed;
    out->address = board.Address();
    out->periodMs = s.periodMs;
    for (int m = 0; m < sim::MotorCount; ++m) {
        out->motorReceived[m] = s.config.motorReceived[m];
        out->motors[m] = s.config.motor[m];
        out->pid[m] = s.config.pid[m];
        out->position[m] = s.report.position[m];
        out->followingError[m] = s.report.followingError[m];
    }
    // Keeps the eight moving bits starting at StatusMovingShift. A moving field of 0x05 means
    // motors 0 and 2 are moving.
    out->movingMask = (s.report.statusWord >> ostrel::StatusMovingShift) & 0xFFu;
    out->graphStreaming = s.graphStreaming;
    out->outputEnableMask = s.outputEnableMask;
    out->outputs = s.report.outputs;
    std::copy(std::begin(s.report.encoder), std::end(s.report.encoder), out->encoder);
    out->spindleSpeed = s.report.spindleSpeed;
    out->hostOutputs = s.hostOutputs;
    out->ledWordFromHost = s.ledWordFromHost;
    std::copy(std::begin(s.hostFloats), std::end(s.hostFloats), out->hostFloats);
    out->spindleAnalog = s.spindleAnalog;
    out->macroRestarts = s.macroRestarts;
    out->pendingSyncOutputs = s.pendingSyncOutputs;
    out->threadingEnabled = s.threadingEnabled;
    out->threadingRpm = s.threadingRpm;
    out->underruns = s.underruns;
    out->faults = s.faults;
    out->vectorsExecuted = s.vectorsExecuted;
    out->violations = s.violations;
    // The window the header describes as the last 10 s of the plug-in's ticks.
    const sim::TickLateness late = board.TickTiming(10000);
    out->tickLateP99Micros = late.p99Micros;
    out->tickLateMaxMicros = late.maxMicros;
    return true;
}

bool SimEmbedding::Datagrams(int index, uint32_t code, size_t* count,
                             std::vector<uint8_t>* last) const {
    const sim::Simulator* simulator = impl ? impl->simulator.get() : nullptr;
    if (simulator == nullptr || index < 0 || index >= simulator->BoardCount()) return false;
    const sim::SimBoard& board = simulator->Board(index);
    *count = board.CountCode(code);
    const std::vector<sim::ReceivedDatagram> all = board.DatagramsWithCode(code);
    last->clear();
    if (!all.empty()) *last = all.back().bytes;
    return true;
}

// Stops the boards, then destroys the simulator. A second call finds none and does nothing.
void SimEmbedding::Stop() {
    if (impl && impl->simulator) {
        impl->simulator->Stop();
        impl->simulator.reset();
    }
}

}  // namespace korvohost
