// SimEmbedding for a build without the board simulator: --sim is refused with a clear reason.
#include "tools/korvo-host/SimEmbedding.h"

namespace korvohost {

struct SimEmbedding::Impl {};

SimEmbedding::SimEmbedding() = default;
SimEmbedding::~SimEmbedding() = default;

bool SimEmbedding::Available() { return false; }

bool SimEmbedding::Start(const std::string&, int, std::string* error, const std::string&) {
    if (error) *error = "this korvo-host was built without the board simulator (sim/)";
    return false;
}

void SimEmbedding::Stop() {}

int SimEmbedding::BoardArmed(int) const { return -1; }

}  // namespace korvohost
