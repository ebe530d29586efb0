// Fault decisions of a simulated board; see FaultInjector.h.
#include "sim/FaultInjector.h"

namespace sim {

bool FaultInjector::Draw(double share) {
    // Shares at or beyond the ends are decided without drawing, so they consume no number from the
    // seeded generator.
    if (share <= 0.0) return false;
    if (share >= 1.0) return true;
    return std::uniform_real_distribution<double>(0.0, 1.0)(random) < share;
}

void FaultInjector::Refuse(uint32_t code, uint32_t status, int times) {
    // An existing rule for the code is replaced rather than duplicated. Setting times to 0 leaves
    // it parked with no uses left, and TakeRefusal skips it.
    for (auto& r : refusals) {
        if (r.code == code) {
            r.status = status;
            r.remaining = times;
            return;
        }
    }
    if (times != 0) refusals.push_back({code, status, times});
}

bool FaultInjector::TakeRefusal(uint32_t code, uint32_t* status) {
    for (size_t i = 0; i < refusals.size(); ++i) {
        Refusal& r = refusals[i];
        if (r.code != code || r.remaining == 0) continue;
        *status = r.status;
        // A negative count is never decremented, so an unlimited refusal stays; a counted one is
        // removed when it reaches zero.
        if (r.remaining > 0 && --r.remaining == 0)
            refusals.erase(refusals.begin() + static_cast<long>(i));
        return true;
    }
    return false;
}

void FaultInjector::InjectMotionFault(MotionFault fault, int count, uint32_t status) {
    motionFault = fault;
    motionFaultStatus = status;
    // A negative count becomes 0, so it cancels injection, unlike Refuse where a negative count
    // means every time.
    motionFaultsLeft = count < 0 ? 0 : count;
}

bool FaultInjector::TakeMotionFault(MotionFault* fault, uint32_t* status) {
    if (motionFaultsLeft == 0) return false;
    --motionFaultsLeft;
    *fault = motionFault;
    *status = motionFaultStatus;
    return true;
}

}  // namespace sim
