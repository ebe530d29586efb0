// The network faults a simulated board can be told to show: a share of datagrams lost or held
// back in either direction, commands refused with a chosen status, motion blocks lost, refused
// or overflowing, a stretch of silence (the cable pulled: nothing in, nothing out), and a
// restart that loses the session.
//
// Decisions are drawn from a seeded generator, so a test that injects faults is repeatable.
// The injector only decides; the board carries the decisions out. It holds no lock of its own
// (the board's lock covers it).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "sim/SimTypes.h"

namespace sim {

class FaultInjector {
public:
    explicit FaultInjector(uint32_t seed = 1) : random(seed) {}

    void Seed(uint32_t seed) { random.seed(seed); }
    void SetSettings(const FaultSettings& value) { settings = value; }
    const FaultSettings& Settings() const { return settings; }

    bool DropIncoming() { return Draw(settings.dropIncoming); }
    bool DropOutgoing() { return Draw(settings.dropOutgoing); }
    bool DropReport() { return Draw(settings.dropReports); }
    bool DelayIncoming() { return Draw(settings.delayIncoming); }
    bool DelayOutgoing() { return Draw(settings.delayOutgoing); }
    bool DuplicateMotion() { return Draw(settings.duplicateMotion); }
    bool ReorderMotion() { return Draw(settings.reorderMotion); }
    bool TruncateOutgoing() { return Draw(settings.truncateOutgoing); }
    bool ForeignOutgoing() { return Draw(settings.foreignOutgoing); }
    int64_t DelayNs() const { return static_cast<int64_t>(settings.delayMs) * 1000000; }
    // How late the answer to a request with this code leaves (0: at once).
    int64_t AnswerDelayNs(uint32_t code) const {
        if (settings.answerDelayMs == 0 || code != settings.answerDelayCode) return 0;
        return static_cast<int64_t>(settings.answerDelayMs) * 1000000;
    }

    // Refuse the next `times` requests with this code (times < 0: every one) with `status`.
    void Refuse(uint32_t code, uint32_t status, int times);
    void ClearRefusals() { refusals.clear(); }
    // True when a request with this code must be refused now; consumes one use.
    bool TakeRefusal(uint32_t code, uint32_t* status);

    // The next `count` datagrams that carry motion vectors meet `fault` (`status` for a refusal).
    void InjectMotionFault(MotionFault fault, int count, uint32_t status);
    // For a datagram that carries motion vectors: true with the fault it meets; consumes one.
    bool TakeMotionFault(MotionFault* fault, uint32_t* status);

    // Silence until the given monotonic time.
    void SilenceUntil(int64_t ns) { silentUntilNs = ns; }
    bool Silent(int64_t nowNs) const { return nowNs < silentUntilNs; }
    int64_t SilentUntil() const { return silentUntilNs; }

private:
    bool Draw(double share);

    struct Refusal {
        uint32_t code;
        uint32_t status;
        int remaining;  // < 0: unlimited
    };

    FaultSettings settings;
    std::vector<Refusal> refusals;
    MotionFault motionFault = MotionFault::Drop;
    uint32_t motionFaultStatus = 0;
    int motionFaultsLeft = 0;
    int64_t silentUntilNs = 0;
    std::mt19937 random;
};

}  // namespace sim
