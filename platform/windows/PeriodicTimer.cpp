// Periodic timers on Windows: the multimedia timer.
//
// Each timer is a timeSetEvent(period, 0, ..., TIME_PERIODIC | TIME_KILL_SYNCHRONOUS): resolution
// 0 asks for the greatest accuracy the system has, and the synchronous kill is what the update
// cycle leans on: timeKillEvent from another thread returns only once no callback of that timer
// runs or will run. While any timer of ours lives the system timer runs at 1 ms
// (timeBeginPeriod(1)), given back with the last one (timeEndPeriod(1)).
//
// The system runs every multimedia timer's callbacks on its own time-critical thread, one at a
// time, so ticks of one timer never overlap. Killing from inside the timer's own callback marks
// it dead and asks the system to stop it; the control block then goes with the callback's end,
// as nothing can call it again.
//
// The deadline a tick reports is on the grid start + k * period, counted per callback; when a
// whole period or more was lost the grid moves to the latest deadline already passed, as the
// catch-up rule of the tick loop expects.
#include "platform/PeriodicTimer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/Clock.h"
#include "platform/windows/Win32.h"

namespace platform {

namespace {

constexpr int64_t kNanosPerMs = 1000000;

struct TimerControl {
    uint32_t id = 0;  // ours, never 0
    UINT systemId = 0;
    int64_t periodNs = 0;
    int64_t nextDeadline = 0;
    TimerCallback callback = nullptr;
    void* user = nullptr;
    std::atomic<bool> dead{false};
    bool killedInside = false;  // written and read on the timer's own thread only
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<uint32_t, TimerControl*> live;
    uint32_t nextId = 1;
};

// Never destroyed: the system's timer thread may still be ending while exit handlers run.
Registry& GetRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

thread_local uint32_t currentTimerId = 0;
thread_local int64_t currentTickDeadline = 0;

void CALLBACK TimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* control = reinterpret_cast<TimerControl*>(user);
    if (control->dead.load()) return;
    int64_t deadline = control->nextDeadline;
    const int64_t now = MonotonicNanoseconds();
    if (now - deadline >= control->periodNs) {
        deadline += ((now - deadline) / control->periodNs) * control->periodNs;
    }
    control->nextDeadline = deadline + control->periodNs;

    currentTimerId = control->id;
    currentTickDeadline = deadline;
    control->callback(control->id, control->user);
    currentTickDeadline = 0;
    currentTimerId = 0;
    if (control->killedInside) delete control;  // the system calls it no more
}

}  // namespace

uint32_t TimerStart(uint32_t periodMs, TimerCallback callback, void* user) {
    if (periodMs == 0 || callback == nullptr) return 0;
    auto control = std::make_unique<TimerControl>();
    control->periodNs = static_cast<int64_t>(periodMs) * kNanosPerMs;
    control->callback = callback;
    control->user = user;

    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    uint32_t id = registry.nextId;
    while (id == 0 || registry.live.count(id) != 0) ++id;  // wraps after 2^32 starts
    registry.nextId = id + 1;
    control->id = id;
    if (registry.live.empty()) ::timeBeginPeriod(1);
    control->nextDeadline = MonotonicNanoseconds() + control->periodNs;
    // Registered before the system can call it, so a first tick that kills its own timer
    // finds it.
    registry.live.emplace(id, control.get());
    UINT systemId =
        ::timeSetEvent(periodMs, 0, TimerProc, reinterpret_cast<DWORD_PTR>(control.get()),
                       TIME_PERIODIC | TIME_KILL_SYNCHRONOUS | TIME_CALLBACK_FUNCTION);
    if (systemId == 0) {
        registry.live.erase(id);
        if (registry.live.empty()) ::timeEndPeriod(1);
        return 0;
    }
    control->systemId = systemId;
    control.release();  // now owned by the registry
    return id;
}

bool TimerKill(uint32_t timerId) {
    TimerControl* control = nullptr;
    {
        Registry& registry = GetRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto found = registry.live.find(timerId);
        if (found == registry.live.end()) return false;
        control = found->second;
        registry.live.erase(found);
        if (registry.live.empty()) ::timeEndPeriod(1);
    }
    control->dead.store(true);
    // A tick racing TimerStart's last line: the system id is stored before the lock is left.
    ::timeKillEvent(control->systemId);
    if (currentTimerId == timerId) {
        control->killedInside = true;  // freed when the running callback returns
        return true;
    }
    delete control;  // the synchronous kill has waited for a running callback
    return true;
}

bool TimerIsCurrentThread(uint32_t timerId) { return timerId != 0 && currentTimerId == timerId; }

int64_t TimerTickDeadline() { return currentTickDeadline; }

}  // namespace platform
