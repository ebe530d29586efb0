// Threads and auto-reset events.
//
// The plug-in starts its GUI thread from a host thread and must be able to wait for it with a
// time limit (unload waits at most 500 ms), so a thread here can be joined with a timeout and
// detached when that runs out. Events are auto-reset, initially unsignalled, like the ones the
// GUI-thread start-up handshake uses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class AutoResetEvent {
public:
    AutoResetEvent();
    ~AutoResetEvent();
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    // Wakes one waiter, or the next one to wait if none waits now. Any thread.
    void Set();
    // Waits until set (then resets it) or until timeoutMs passes; kInfinite waits forever.
    // Returns true when the event was set. Blocks.
    bool Wait(uint32_t timeoutMs);

    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

class Thread {
public:
    Thread();
    ~Thread();  // detaches a thread that is still running; never blocks
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts body on a new thread. False when the system refuses a thread.
    bool Start(std::function<void()> body);
    // Waits up to timeoutMs (AutoResetEvent::kInfinite: no limit) for the body to return.
    // True when it has (the thread is then joined; after Detach it is only reported). Called
    // from the thread itself it returns false at once.
    bool Join(uint32_t timeoutMs);
    // True between a successful Start and the body's return.
    bool Running() const;
    // Gives up the thread without waiting: it runs on and cleans up after itself.
    void Detach();

    static uint64_t CurrentId();

private:
    struct Impl;
    std::shared_ptr<Impl> impl;
};

}  // namespace platform
