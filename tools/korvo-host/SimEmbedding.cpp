// SimEmbedding with the board simulator linked in (see the header).
#include "tools/korvo-host/SimEmbedding.h"

#include "sim/Simulator.h"

namespace korvohost {

struct SimEmbedding::Impl {
    std::unique_ptr<sim::Simulator> simulator;
};

SimEmbedding::SimEmbedding() : impl(std::make_unique<Impl>()) {}
SimEmbedding::~SimEmbedding() { Stop(); }

bool SimEmbedding::Available() { return true; }

bool SimEmbedding::Start(const std::string& subnet, int boards, std::string* error,
                         const std::string& trajectoryPath) {
    impl->simulator = sim::Simulator::Launch(subnet, boards, error, trajectoryPath);
    return impl->simulator != nullptr;
}

int SimEmbedding::BoardArmed(int index) const {
    const sim::Simulator* simulator = impl ? impl->simulator.get() : nullptr;
    if (simulator == nullptr || index < 0 || index >= simulator->BoardCount()) return -1;
    return simulator->Board(index).Snapshot().armed ? 1 : 0;
}

void SimEmbedding::Stop() {
    if (impl && impl->simulator) {
        impl->simulator->Stop();
        impl->simulator.reset();
    }
}

}  // namespace korvohost
