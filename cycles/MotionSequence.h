// OLTMotionSequence: a machine cycle the board runs while the plug-in supervises it across
// many ticks (probing, rigid tapping, the torch-height-control set-up).
//
// An instance holds at most one, its activeSequence (ActiveSequence below). The sequence is
// created by its trigger (motion streaming for probing and rigid tapping, the host's torch
// signal for the torch set-up), installed in place of any sequence still held, polled by the
// tick while the machine is armed, and destroyed by the poll once it is over, by an abort, or
// when the instance stops.
#pragma once

#include <atomic>
#include <cstdint>

class ControllerInstance;

class OLTMotionSequence {
public:
    static constexpr uint16_t kRigidTap = 1;
    static constexpr uint16_t kTorchSetup = 2;
    static constexpr uint16_t kProbe = 3;

    OLTMotionSequence(ControllerInstance& owner, uint16_t sequenceKind)
        : instance(owner), kind(sequenceKind) {}
    OLTMotionSequence(const OLTMotionSequence&) = delete;
    OLTMotionSequence& operator=(const OLTMotionSequence&) = delete;
    virtual ~OLTMotionSequence() = default;

    // False when the cycle was not started.
    virtual bool Start() = 0;
    // False when the cycle is over.
    virtual bool Poll() = 0;
    // Ends the cycle and reports to the host.
    virtual bool Finish() {
        done.store(true);
        return true;
    }

    ControllerInstance& instance;  // not owned
    const uint16_t kind;
    // Over (or never started): may be destroyed. Derived constructors set it until ready.
    std::atomic<bool> done{true};
    int errorCode = 0;  // 0, or the constructor's failure code
};
