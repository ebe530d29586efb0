// SimEmbedding with the board simulator linked in (see the header).
#include "tools/korvo-host/SimEmbedding.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"
#include "sim/Simulator.h"

namespace korvohost {

struct SimEmbedding::Impl {
    std::unique_ptr<sim::Simulator> simulator;
};

SimEmbedding::SimEmbedding() : impl(std::make_unique<Impl>()) {}
SimEmbedding::~SimEmbedding() { Stop(); }

bool SimEmbedding::Available() { return true; }

bool SimEmbedding::Start(const std::string& subnet, int boards, std::string* error) {
    impl->simulator = sim::Simulator::Launch(subnet, boards, error);
    return impl->simulator != nullptr;
}

int SimEmbedding::BoardArmed(int index) const {
    const sim::Simulator* simulator = impl ? impl->simulator.get() : nullptr;
    if (simulator == nullptr || index < 0 || index >= simulator->BoardCount()) return -1;
    return simulator->Board(index).Snapshot().armed ? 1 : 0;
}

bool SimEmbedding::Counters(int index, SimCounters* out) const {
    const sim::Simulator* simulator = impl ? impl->simulator.get() : nullptr;
    if (simulator == nullptr || index < 0 || index >= simulator->BoardCount()) return false;
    const sim::BoardSnapshot s = simulator->Board(index).Snapshot();
    out->vectorsExecuted = s.vectorsExecuted;
    out->underruns = s.underruns;
    out->faults = s.faults;
    out->violations = s.violations;
    std::copy(std::begin(s.report.followingError), std::end(s.report.followingError),
              out->followingError);
    return true;
}

bool SimEmbedding::MotionSince(int index, int64_t sinceNs, SimMotionTotals* out) const {
    const sim::Simulator* simulator = impl ? impl->simulator.get() : nullptr;
    if (simulator == nullptr || index < 0 || index >= simulator->BoardCount()) return false;
    *out = SimMotionTotals{};
    const std::vector<sim::ReceivedDatagram> all = simulator->Board(index).Datagrams();
    out->complete = all.empty() || all.front().timeNs <= sinceNs;
    for (const sim::ReceivedDatagram& d : all) {
        if (d.timeNs < sinceNs || d.dropped || d.vectorCount == 0) continue;
        // The block's header: inside OUTPUT_UPDATE at byte 140, or a MOTION_DATA of its own;
        // its word count sits 12 bytes in.
        const size_t block = d.code == 0xD03Du ? 0 : 140;
        if (d.bytes.size() < block + 16) continue;
        uint32_t words;
        std::memcpy(&words, d.bytes.data() + block + 12, sizeof words);
        out->blocks += 1;
        out->vectors += d.vectorCount;
        out->words += words;
    }
    return true;
}

int64_t SimEmbedding::Now() { return platform::MonotonicNanoseconds(); }

void SimEmbedding::Stop() {
    if (impl && impl->simulator) {
        impl->simulator->Stop();
        impl->simulator.reset();
    }
}

}  // namespace korvohost
