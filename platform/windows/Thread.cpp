// Threads with a timed join, and auto-reset events, on Windows.
//
// An event is a kernel auto-reset event: SetEvent releases exactly one WaitForSingleObject.
// A thread is started with _beginthreadex (so the C runtime's per-thread state is set up and
// freed with it); joining with a time limit is a wait on its handle. The unload path gives up
// on a GUI thread after 500 ms, so the thread's shared state (Impl) is co-owned by the running
// body: when the owner gives up, the body still holds its reference, finishes and frees the
// state on its way out. The handle is closed by whoever drops the last reference.
#include "platform/Thread.h"

#include <process.h>

#include <atomic>
#include <utility>

#include "platform/windows/Win32.h"

namespace platform {

struct AutoResetEvent::Impl {
    HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ~Impl() {
        if (event != nullptr) ::CloseHandle(event);
    }
};

AutoResetEvent::AutoResetEvent() : impl(std::make_unique<Impl>()) {}

AutoResetEvent::~AutoResetEvent() = default;

void AutoResetEvent::Set() { ::SetEvent(impl->event); }

bool AutoResetEvent::Wait(uint32_t timeoutMs) {
    const DWORD wait = timeoutMs == kInfinite ? INFINITE : static_cast<DWORD>(timeoutMs);
    return ::WaitForSingleObject(impl->event, wait) == WAIT_OBJECT_0;
}

struct Thread::Impl {
    HANDLE handle = nullptr;
    std::atomic<bool> running{false};
    std::atomic<uint64_t> threadId{0};
    std::function<void()> body;
    // The body's own reference, dropped by the thread as it ends.
    std::shared_ptr<Impl> self;
    ~Impl() {
        if (handle != nullptr) ::CloseHandle(handle);
    }
};

Thread::Thread() = default;

Thread::~Thread() {
    // Nothing to join: a finished thread's handle closes with the state, a running body holds
    // its own reference and lets go of it when it ends.
}

bool Thread::Start(std::function<void()> body) {
    if (!body) return false;
    if (impl && impl->running.load()) return false;  // one thread at a time per object

    auto fresh = std::make_shared<Impl>();
    fresh->body = std::move(body);
    fresh->running.store(true);
    fresh->self = fresh;
    // Defined here, where the state's type may be named.
    auto entry = [](void* arg) -> unsigned {
        auto* state = static_cast<Impl*>(arg);
        state->threadId.store(CurrentId());
        try {
            state->body();
        } catch (...) {
            // Nothing may escape a thread of the plug-in: the host process would end.
        }
        state->body = nullptr;  // destroy captured objects before reporting the end
        std::shared_ptr<Impl> last = std::move(state->self);
        state->running.store(false);
        return 0;  // `last` may free the state (and close the handle) here
    };
    // Started suspended so the handle is stored before the body can end and drop the state.
    uintptr_t handle = _beginthreadex(nullptr, 0, entry, fresh.get(), CREATE_SUSPENDED, nullptr);
    if (handle == 0) {
        fresh->self.reset();
        return false;
    }
    fresh->handle = reinterpret_cast<HANDLE>(handle);
    impl = std::move(fresh);
    ::ResumeThread(impl->handle);
    return true;
}

bool Thread::Join(uint32_t timeoutMs) {
    if (!impl || impl->handle == nullptr) return true;
    if (impl->threadId.load() == CurrentId()) return false;
    const DWORD wait = timeoutMs == AutoResetEvent::kInfinite ? INFINITE : timeoutMs;
    return ::WaitForSingleObject(impl->handle, wait) == WAIT_OBJECT_0;
}

bool Thread::Running() const { return impl && impl->running.load(); }

void Thread::Detach() {
    // The body holds its own reference and frees the state when it ends; the handle stays
    // here so that a later Join can still report the end.
}

uint64_t Thread::CurrentId() { return static_cast<uint64_t>(::GetCurrentThreadId()); }

}  // namespace platform
