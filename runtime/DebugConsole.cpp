// The process's one debug console: a handful of atomics, a spin lock and the platform sink.
//
// The state is constant-initialised (no constructor runs at load), since traces may come
// from any thread as soon as the library is loaded and until it unloads. The spin lock is an
// atomic_flag: writers hold it only to format and write one line, and no other lock is taken
// inside it, so a waiter cannot deadlock with the holder. Release() also takes it once before
// closing the sink, so no writer is inside the sink when it goes; writers look at the flags
// again after taking the lock for the same reason.
//
// The Windows console takes UTF-16, so a trace was converted before writing; the Linux sink
// (a terminal or a file) takes the narrow text as it is, so the bytes are written unchanged.
#include "runtime/DebugConsole.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Locale.h"
#include "platform/Thread.h"

namespace {

constinit std::atomic<bool> enabled{false};
constinit std::atomic<bool> open{false};
constinit std::atomic<bool> closing{false};
constinit std::atomic<uint64_t> ownerThread{0};
constinit std::atomic_flag writerLock = ATOMIC_FLAG_INIT;

constexpr uint32_t kReleaseWaitMs = 500;

class WriterLock {
public:
    WriterLock() {
        for (int spins = 0; writerLock.test_and_set(std::memory_order_acquire); ++spins) {
            // Two cores are shared with the tick threads: after a short spin let the holder run.
            if (spins > 64) std::this_thread::yield();
        }
    }
    ~WriterLock() { writerLock.clear(std::memory_order_release); }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
};

bool Writable() {
    return enabled.load(std::memory_order_relaxed) && open.load(std::memory_order_acquire) &&
           !closing.load(std::memory_order_acquire);
}

bool ControlThunk(int event) { return DebugConsole::ControlHandler(event); }

}  // namespace

void DebugPrint(const char* format, ...) {
    if (!Writable()) return;
    va_list args;
    va_start(args, format);
    DebugConsole::PrintV(format, args);
    va_end(args);
}

void DebugConsole::PrintV(const char* format, va_list args) {
    if (!Writable() || format == nullptr) return;
    WriterLock lock;
    if (!Writable()) return;  // Release() may have closed the sink while we waited

    char line[kMaxTrace + 1];
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    size_t length = strftime(line, sizeof line, "[%X] ", &local);
    const int n = vsnprintf(line + length, sizeof line - length, format, args);
    if (n > 0) length += static_cast<size_t>(n);
    if (length > static_cast<size_t>(kMaxTrace)) {
        // Cut at 1023 bytes, and before a multibyte character that the cut would split.
        line[kMaxTrace] = '\0';
        size_t cut = 0;
        for (size_t next = 0; next < static_cast<size_t>(kMaxTrace);) {
            const int step = platform::LocaleCharLength(line + next);
            if (step <= 0 || next + static_cast<size_t>(step) > static_cast<size_t>(kMaxTrace))
                break;
            next += static_cast<size_t>(step);
            cut = next;
        }
        length = cut;
        line[length] = '\0';
    }
    platform::ConsoleWrite(line, length);
}

void DebugConsole::SetEnabled(bool on) { enabled.store(on, std::memory_order_relaxed); }

bool DebugConsole::Enabled() { return enabled.load(std::memory_order_relaxed); }

void DebugConsole::Create() {
    if (!Enabled() || open.load(std::memory_order_acquire)) return;
    if (!platform::ConsoleCreate()) return;
    platform::ConsoleSetControlHandler(&ControlThunk);
    ownerThread.store(platform::Thread::CurrentId(), std::memory_order_relaxed);
    // A new console after an earlier unload in the same process starts writable again.
    closing.store(false, std::memory_order_release);
    open.store(true, std::memory_order_release);
}

void DebugConsole::Release() {
    DebugPrint("%s plugin exited.", "OSTREL");
    if (closing.exchange(true, std::memory_order_acq_rel)) return;
    platform::SleepMs(kReleaseWaitMs);
    if (open.load(std::memory_order_acquire)) {
        platform::ConsoleSetControlHandler(nullptr);
        WriterLock lock;  // no writer inside the sink while it closes
        platform::ConsoleRelease();
        open.store(false, std::memory_order_release);
    }
    platform::SleepMs(kReleaseWaitMs);
}

bool DebugConsole::IsOpen() { return open.load(std::memory_order_acquire); }

bool DebugConsole::IsClosing() { return closing.load(std::memory_order_acquire); }

uint64_t DebugConsole::OwnerThread() { return ownerThread.load(std::memory_order_relaxed); }

bool DebugConsole::ControlHandler(int event) {
    switch (event) {
        case kCtrlC:
        case kCtrlBreak:
        case kClose:
        case kLogoff:
        case kShutdown:
            // Unload's release without its waits; the handler stays installed, so the event
            // is still passed on (removing it here would drop the signal).
            DebugPrint("%s plugin exited.", "OSTREL");
            if (!closing.exchange(true, std::memory_order_acq_rel) &&
                open.load(std::memory_order_acquire)) {
                WriterLock lock;
                platform::ConsoleRelease();
                open.store(false, std::memory_order_release);
            }
            break;
        default:
            break;
    }
    return false;
}
