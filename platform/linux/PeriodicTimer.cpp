// Periodic timers on Linux: one thread per timer sleeping to absolute CLOCK_MONOTONIC deadlines.
//
// The update cycle was written against a multimedia timer with synchronous kill, so this file
// reproduces exactly the guarantees it leans on:
// - Deadlines are start + k * period, slept to with clock_nanosleep(TIMER_ABSTIME): wake-up
//   lateness never accumulates into drift.
// - A tick that overruns is followed by at most one immediate catch-up tick; when more than a
//   whole period was lost the missed deadlines are skipped, never replayed in a burst.
// - TimerKill from another thread returns only when the timer's thread has ended, so no callback
//   is running or will run. Called from inside the timer's own callback it only marks the timer
//   dead and detaches the thread, which exits by itself when the callback returns: that is how a
//   tick kills and replaces its own timer.
//
// A sleeping thread cannot be woken early by clock_nanosleep, so deadlines further away than
// kSleepSliceNs are approached in slices that each end on an absolute time; the last slice ends
// exactly on the deadline, so precision is unchanged, and a kill of a slow (333 ms) timer waits
// at most one slice instead of one period.
//
// The thread is born real-time (SCHED_FIFO through its creation attributes) when the process
// may do so, so that not even the first tick waits behind the machine's ordinary threads; where
// that is refused it is made as an ordinary thread with 1 ns timer slack. Before its first sleep
// it pre-faults a bounded part of its own stack (kPrefaultedStackBytes) and tries to lock just
// that part in memory: a tick must not take page faults for stack it has used before, and a
// plug-in has no business locking its whole host process. The lock is given back before the
// thread ends (the C library keeps ended threads' stacks for reuse).
//
// Each timer's control block is shared between the registry (id -> block, for TimerKill) and
// its thread, so a block never dies under a thread that still reads it. The tick loop reads one
// atomic flag and takes no lock at all: no allocation and no lock contention per tick. The
// join in TimerKill is what makes killing synchronous, so the flag needs no lock around it: a
// callback that starts just as the flag is raised still ends before TimerKill returns.
#include "platform/PeriodicTimer.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/Clock.h"

namespace platform {

namespace {

constexpr int64_t kNanosPerMs = 1000000;
constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kSleepSliceNs = 20 * kNanosPerMs;
// Above ordinary threads and most interrupt threads' defaults (50), below the kernel's own
// watchdogs (99): a tick must not be held up by the host's GUI or by compilers on the machine.
constexpr int kRealtimePriority = 80;
// Stack a tick may use without a page fault: the update cycle's deepest path with room to spare.
constexpr size_t kPrefaultedStackBytes = 64 * 1024;

struct TimerControl {
    uint32_t id = 0;
    int64_t periodNs = 0;
    int64_t startNs = 0;
    TimerCallback callback = nullptr;
    void* user = nullptr;
    pthread_t thread{};  // written under the registry lock before the block is findable
    std::atomic<bool> dead{false};
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<uint32_t, std::shared_ptr<TimerControl>> live;
    uint32_t nextId = 1;
};

// Never destroyed: timer threads may still be ending while the process runs its exit handlers.
Registry& GetRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

thread_local uint32_t currentTimerId = 0;
thread_local int64_t currentTickDeadline = 0;

timespec ToTimespec(int64_t ns) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / kNanosPerSecond);
    ts.tv_nsec = static_cast<long>(ns % kNanosPerSecond);
    return ts;
}

void SleepUntil(int64_t deadlineNs) {
    timespec ts = ToTimespec(deadlineNs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// The real-time priority to ask for: kRealtimePriority, or the lower RLIMIT_RTPRIO an
// unprivileged user may have been given (a limit of 0 means only CAP_SYS_NICE, unbounded, decides).
int RealtimePriorityToAskFor() {
    int priority = kRealtimePriority;
    int highest = sched_get_priority_max(SCHED_FIFO);
    if (highest > 0 && priority > highest) priority = highest;
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur > 0 && limit.rlim_cur < static_cast<rlim_t>(priority)) {
        priority = static_cast<int>(limit.rlim_cur);
    }
    return priority;
}

// Creates the timer thread at SCHED_FIFO when permitted, otherwise as an ordinary thread.
int CreateTimerThread(pthread_t* thread, void* (*body)(void*), void* arg) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
        sched_param param{};
        param.sched_priority = RealtimePriorityToAskFor();
        bool configured = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED) == 0 &&
                          pthread_attr_setschedpolicy(&attr, SCHED_FIFO) == 0 &&
                          pthread_attr_setschedparam(&attr, &param) == 0;
        int result = configured ? pthread_create(thread, &attr, body, arg) : EPERM;
        pthread_attr_destroy(&attr);
        if (result == 0) return 0;
        // EPERM (no right to real-time scheduling) or EINVAL (a policy the system lacks): an
        // ordinary thread still keeps every deadline the machine's load lets it keep.
    }
    return pthread_create(thread, nullptr, body, arg);
}

// An ordinary thread asks for exact wake-ups: the default 50 us timer slack would add itself to
// every tick's lateness (real-time threads get none anyway).
void TightenTimerSlack() {
    if (sched_getscheduler(0) != SCHED_FIFO) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

struct LockedRange {
    void* start = nullptr;
    size_t length = 0;
};

// Touches kPrefaultedStackBytes of stack below the caller's frame, where the callback's frames
// will live, and locks those pages when the memory lock limit allows it.
[[gnu::noinline]] LockedRange PrefaultStack() {
    volatile unsigned char probe[kPrefaultedStackBytes];
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (size_t offset = 0; offset < sizeof probe; offset += page) probe[offset] = 0;
    probe[sizeof probe - 1] = 0;
    auto first = reinterpret_cast<uintptr_t>(&probe[0]) & ~(page - 1);
    auto end = reinterpret_cast<uintptr_t>(&probe[sizeof probe - 1]) + 1;
    LockedRange range{reinterpret_cast<void*>(first), static_cast<size_t>(end - first)};
    if (mlock(range.start, range.length) != 0) range = LockedRange{};  // pre-faulted only
    return range;
}

void* TimerThread(void* arg) {
    // The thread's own reference keeps the block alive after the registry has dropped it.
    std::unique_ptr<std::shared_ptr<TimerControl>> owned(
        static_cast<std::shared_ptr<TimerControl>*>(arg));
    TimerControl& control = **owned;

    TightenTimerSlack();
    pthread_setname_np(pthread_self(), "ostrel-timer");
    const LockedRange lockedStack = PrefaultStack();
    currentTimerId = control.id;

    const int64_t period = control.periodNs;
    int64_t deadline = control.startNs + period;
    for (;;) {
        // Approach far deadlines in slices so that a kill is noticed within one slice.
        bool killed = false;
        for (int64_t now = MonotonicNanoseconds(); deadline - now > kSleepSliceNs && !killed;
             now = MonotonicNanoseconds()) {
            SleepUntil(now + kSleepSliceNs);
            killed = control.dead.load();
        }
        if (killed) break;
        SleepUntil(deadline);
        if (control.dead.load()) break;
        currentTickDeadline = deadline;
        control.callback(control.id, control.user);
        currentTickDeadline = 0;
        if (control.dead.load()) break;  // killed from inside the callback
        deadline += period;
        int64_t now = MonotonicNanoseconds();
        if (now - deadline >= period) {
            // A whole period or more lost: move to the latest deadline already passed, which
            // fires at once (the one catch-up tick); the ones before it are dropped.
            deadline += ((now - deadline) / period) * period;
        }
    }
    if (lockedStack.length != 0) munlock(lockedStack.start, lockedStack.length);
    return nullptr;
}

}  // namespace

uint32_t TimerStart(uint32_t periodMs, TimerCallback callback, void* user) {
    if (periodMs == 0 || callback == nullptr) return 0;
    try {
        auto control = std::make_shared<TimerControl>();
        control->periodNs = static_cast<int64_t>(periodMs) * kNanosPerMs;
        control->startNs = MonotonicNanoseconds();
        control->callback = callback;
        control->user = user;
        auto threadRef = std::make_unique<std::shared_ptr<TimerControl>>(control);

        Registry& registry = GetRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        uint32_t id = registry.nextId;
        while (id == 0 || registry.live.count(id) != 0) ++id;  // wraps after 2^32 starts
        registry.nextId = id + 1;
        control->id = id;
        // The registry entry is made before the thread exists, so nothing can fail once it runs.
        auto entry = registry.live.emplace(id, control).first;

        // Timer threads take no process signals: a terminal's Ctrl-C must not land in a tick
        // (and cut its socket waits short); the console's control handler has its own thread.
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        int result = CreateTimerThread(&control->thread, TimerThread, threadRef.get());
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (result != 0) {
            registry.live.erase(entry);
            return 0;
        }
        threadRef.release();  // now owned by the thread
        return id;
    } catch (...) {
        return 0;  // out of memory: no timer
    }
}

bool TimerKill(uint32_t timerId) {
    std::shared_ptr<TimerControl> control;
    {
        Registry& registry = GetRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto found = registry.live.find(timerId);
        if (found == registry.live.end()) return false;
        control = std::move(found->second);
        registry.live.erase(found);
    }
    control->dead.store(true);
    if (currentTimerId == timerId) {
        // Inside this timer's own callback: the thread ends by itself after the callback.
        pthread_detach(control->thread);
        return true;
    }
    // The thread sees the flag before its next callback or within one sleep slice.
    pthread_join(control->thread, nullptr);
    return true;
}

bool TimerIsCurrentThread(uint32_t timerId) { return timerId != 0 && currentTimerId == timerId; }

int64_t TimerTickDeadline() { return currentTickDeadline; }

}  // namespace platform
