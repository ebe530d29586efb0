// Threads with a timed join, and auto-reset events, on Linux.
//
// The plug-in's unload waits at most 500 ms for its GUI thread and then gives up on it, so a
// join here must be able to time out and leave the thread running without any later harm. The
// thread's shared state (Impl) is therefore co-owned by the running body: when the owner gives
// up, the body still holds its own reference, finishes, marks itself finished and frees the
// state on its way out. Nothing the body touches after it returns belongs to the owner.
//
// Events are a mutex, a condition variable on the steady (monotonic) clock and one flag. Set
// notifies while it still holds the mutex: the usual waiter destroys the event as soon as Wait
// returns (a start-up handshake), and a notify after unlocking could touch a destroyed object.
#include "platform/Thread.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {

struct AutoResetEvent::Impl {
    std::mutex mutex;
    std::condition_variable signalled;
    bool set = false;
};

AutoResetEvent::AutoResetEvent() : impl(std::make_unique<Impl>()) {}

AutoResetEvent::~AutoResetEvent() = default;

void AutoResetEvent::Set() {
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->set = true;
    impl->signalled.notify_one();
}

bool AutoResetEvent::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(impl->mutex);
    auto isSet = [this] { return impl->set; };
    if (timeoutMs == kInfinite) {
        impl->signalled.wait(lock, isSet);
    } else {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        if (!impl->signalled.wait_until(lock, deadline, isSet)) return false;
    }
    impl->set = false;  // auto-reset: one Set releases exactly one Wait
    return true;
}

struct Thread::Impl {
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;             // guarded by mutex
    std::atomic<bool> running{false};  // lock-free view for Running()
    std::atomic<uint64_t> threadId{0};
    std::thread handle;  // touched only by the owning Thread object
};

Thread::Thread() = default;

Thread::~Thread() {
    if (!impl || !impl->handle.joinable()) return;
    bool finished;
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        finished = impl->finished;
    }
    // A finished body has nothing left to do but return, so its join is immediate; a running
    // one is let go and releases the shared state itself.
    if (finished && impl->threadId.load() != CurrentId()) {
        impl->handle.join();
    } else {
        impl->handle.detach();
    }
}

bool Thread::Start(std::function<void()> body) {
    if (!body) return false;
    if (impl && impl->handle.joinable()) {
        if (impl->running.load()) return false;  // one thread at a time per object
        impl->handle.join();                     // finished: returns at once
    }

    auto fresh = std::make_shared<Impl>();
    fresh->running.store(true);
    try {
        fresh->handle = std::thread([state = fresh, work = std::move(body)]() mutable {
            state->threadId.store(CurrentId());
            try {
                work();
            } catch (...) {
                // Nothing may escape a thread of the plug-in: the host process would end.
            }
            work = nullptr;  // destroy captured objects before reporting the end
            std::lock_guard<std::mutex> lock(state->mutex);
            state->finished = true;
            state->running.store(false);
            state->ended.notify_all();
        });
    } catch (...) {
        return false;  // the system refused a thread
    }
    impl = std::move(fresh);
    return true;
}

bool Thread::Join(uint32_t timeoutMs) {
    if (!impl) return true;
    if (impl->threadId.load() == CurrentId()) return false;
    {
        std::unique_lock<std::mutex> lock(impl->mutex);
        auto isFinished = [this] { return impl->finished; };
        if (timeoutMs == AutoResetEvent::kInfinite) {
            impl->ended.wait(lock, isFinished);
        } else {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            if (!impl->ended.wait_until(lock, deadline, isFinished)) return false;
        }
    }
    if (impl->handle.joinable()) impl->handle.join();
    return true;
}

bool Thread::Running() const { return impl && impl->running.load(); }

void Thread::Detach() {
    if (impl && impl->handle.joinable()) impl->handle.detach();
}

uint64_t Thread::CurrentId() { return static_cast<uint64_t>(gettid()); }

}  // namespace platform
