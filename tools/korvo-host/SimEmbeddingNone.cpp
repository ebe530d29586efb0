// SimEmbedding for a build without the board simulator: --sim is refused with a clear reason.
#include "tools/korvo-host/SimEmbedding.h"

namespace korvohost {

// Empty: the defaulted constructor never creates an Impl, so impl stays null.
struct SimEmbedding::Impl {};

SimEmbedding::SimEmbedding() = default;
SimEmbedding::~SimEmbedding() = default;

// false tells the caller this build cannot honour --sim.
bool SimEmbedding::Available() { return false; }

bool SimEmbedding::Start(const std::string&, int, std::string* error, const Files&) {
    // The reason is written only when the caller passes somewhere to put it.
    if (error) *error = "this korvo-host was built without the board simulator (sim/)";
    return false;
}

void SimEmbedding::Stop() {}

// -1 is the header's "without a simulator" answer.
int SimEmbedding::BoardArmed(int) const { return -1; }

bool SimEmbedding::Counters(int, SimCounters*) const { return false; }

bool SimEmbedding::MotionSince(int, int64_t, SimMotionTotals*) const { return false; }

int64_t SimEmbedding::Now() { return 0; }

bool SimEmbedding::View(int, SimBoardView*) const { return false; }

// No actions, so no sim- commands are offered.
std::vector<SimActionSpec> SimEmbedding::Actions() { return {}; }

SimEmbedding::Words SimEmbedding::ReadAction(const std::string&, const std::vector<std::string>&,
                                             bool (*)(const std::string&, double*),
                                             std::vector<double>*, std::string*) {
    // Every name reads as Shape, so a sim- line gets its usage message.
    return Words::Shape;
}

bool SimEmbedding::Act(int, const std::string&, const std::vector<double>&, std::string* error) {
    if (error) *error = "no simulated board: this korvo-host was built without the simulator";
    return false;
}

bool SimEmbedding::Datagrams(int, uint32_t, size_t*, std::vector<uint8_t>*) const { return false; }

}  // namespace korvohost
