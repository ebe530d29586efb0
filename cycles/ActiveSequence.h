// The instance's running machine-cycle sequence and the threads that touch it.
//
// The tick (timer thread) starts, polls, digitizes and finishes it; a host thread installs the
// torch set-up and aborts (destroys) whatever runs. One lock guards the slot: host threads take
// it only to swap the pointer or while they act on the sequence, the tick while it acts on it.
// A sequence leaving the slot is destroyed after the lock is released.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "cycles/MotionSequence.h"

class ActiveSequence {
public:
    ActiveSequence() = default;
    ActiveSequence(const ActiveSequence&) = delete;
    ActiveSequence& operator=(const ActiveSequence&) = delete;
    ~ActiveSequence() { Destroy(); }

    // Makes `sequence` the active one; any sequence still held is destroyed without Finish.
    void Install(std::unique_ptr<OLTMotionSequence> sequence) {
        std::unique_ptr<OLTMotionSequence> old;
        {
            std::lock_guard<std::mutex> hold(lock);
            old = std::move(held);
            held = std::move(sequence);
            kind.store(held ? held->kind : 0);
        }
    }
    // Destroys the held sequence, if any (abort, instance stop).
    void Destroy() { Install(nullptr); }

    // Calls fn(OLTMotionSequence&) under the lock when a sequence is held (of `wantedKind`
    // unless 0); false when none matched. fn returning true destroys the sequence afterwards.
    template <class Fn>
    bool With(uint16_t wantedKind, Fn&& fn) {
        std::unique_ptr<OLTMotionSequence> finished;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (!held || (wantedKind != 0 && held->kind != wantedKind)) return false;
            if (fn(*held)) {
                finished = std::move(held);
                kind.store(0);
            }
        }
        return true;
    }

    // Kind of the held sequence, 0 when none. Any thread, without the lock.
    uint16_t Kind() const { return kind.load(); }
    bool Held() const { return Kind() != 0; }

private:
    std::mutex lock;
    std::unique_ptr<OLTMotionSequence> held;
    std::atomic<uint16_t> kind{0};
};

// Step 5 of motion streaming: while the machine is armed the active sequence is polled when
// `mayPoll` (the board reports armed and no re-sync hold-off runs) and destroyed when its poll
// returns false or it is done. Timer thread.
void ServiceActiveSequence(ControllerInstance& instance, bool mayPoll);
