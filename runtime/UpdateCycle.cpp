// Start, stop, the periodic timer and the tick of a ControllerInstance.
//
// The tick runs on the timer's own thread. A tick may replace its own timer (after a
// connection, or on a disconnect); Stop, on another thread, may run at the same moment. The
// timer id is therefore handed over with atomic exchanges, and a stopping flag keeps a tick
// from starting a new timer once Stop has begun: Stop kills ids until none is left.
#include "runtime/UpdateCycle.h"

#include <wx/window.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "config/PrepareConfiguration.h"
#include "platform/Clock.h"
#include "platform/PeriodicTimer.h"
#include "plugin/GuiThread.h"
#include "plugin/HostCore.h"
#include "plugin/HostWindow.h"
#include "plugin/PluginApp.h"
#include "plugin/PluginState.h"
#include "plugin/WindowRequests.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/PluginIdentity.h"

std::atomic<int> LoopInterval{10};
std::atomic<double> PerformanceFrequency{1.0};
std::atomic<int64_t> LastTickTime{0};
std::atomic<double> SecondAccumulator{0.0};
std::atomic<double> RefreshAccumulator{0.0};
std::atomic<int> LastRateWarningCount{0};

namespace {
std::mutex rateWarningLock;
char rateWarningTime[32] = "";
}  // namespace

void SetLastRateWarningTime(const char* text) {
    std::lock_guard<std::mutex> lock(rateWarningLock);
    std::snprintf(rateWarningTime, sizeof rateWarningTime, "%s", text ? text : "");
}

void GetLastRateWarningTime(char* out, int capacity) {
    if (!out || capacity <= 0) return;
    std::lock_guard<std::mutex> lock(rateWarningLock);
    std::snprintf(out, static_cast<size_t>(capacity), "%s", rateWarningTime);
}

namespace {
void TimerProc(uint32_t, void* user) { static_cast<ControllerInstance*>(user)->TimerTick(); }
}  // namespace

int ControllerInstance::Start() {
    if (timerId.load() != 0) return 0;
    if (IsKilled()) return 0;
    timerStopping.store(false);
    if (DebugConsoleSwitchOn()) DebugConsoleCreate();
    platform::SleepMs(1000);
    HostCore::koMotionSync(hostInstance);
    SetTimer(333);
    HostCore::koMotionSetCycleTime(hostInstance, 0.001);
    HostCore::koMotionSetThreadingRate(hostInstance, 1.2);
    for (int n = 0; n < kAxes; ++n) {
        HostCore::koJogSetAccel(hostInstance, n, 100.0);
        HostCore::koJogSetInc(hostInstance, n, 1.0);
    }
    for (int i = 0; i < 3; ++i) HostCore::koMpgSetCountsPerDetent(hostInstance, i, 4);
    const bool windows = GuiThread::IsGuiThread() && !GuiIsHeadless();
    if (windows) {
        EnsureHostWindow(hostInstance);
        if (PluginState::HostWindow) {
            DebugPrint("%s\n",
                       static_cast<const char*>(PluginState::HostWindow->GetLabel().utf8_str()));
        }
    }
    DebugPrint("%s Plugin Started version: %s\n", kDeviceName, kPluginVersion);
    DebugPrint("Update Timer Interval: %dms\n", LoopInterval.load());
    if (windows && !diagnosticsWindow) CreateDiagnosticsWindow(*this);
    return 0;
}

int ControllerInstance::Stop() {
    CloseWindows();
    // A tick that is replacing its timer right now holds no id for a moment: it counts too.
    if (timerId.load() == 0 && ticksRunning.load() == 0) return 0;
    // The profile keeps the host's present mapping of the machine.
    if (config != nullptr) PrepareConfiguration(*config);
    StopCycle();
    platform::SleepMs(100);
    DebugPrint("%s Plugin Stopped\n", kDeviceName);
    return 0;
}

void ControllerInstance::TimerTick() {
    ticksRunning.fetch_add(1);
    Tick();
    ticksRunning.fetch_sub(1);
}

void ControllerInstance::StopCycle() {
    timerStopping.store(true);
    // A tick running now may still replace its timer once: kill until no id is left. A tick
    // that has already given up its own timer runs on without one, so wait for it too.
    do {
        for (uint32_t id = timerId.exchange(0); id != 0; id = timerId.exchange(0)) {
            platform::TimerKill(id);
        }
        while (ticksRunning.load() > 0) platform::SleepMs(1);
    } while (timerId.load() != 0);
}

void ControllerInstance::SetTimer(int periodMs) {
    if (uint32_t old = timerId.exchange(0); old != 0) {
        platform::TimerKill(old);
        platform::SleepMs(500);
    }
    if (periodMs < 0) periodMs = PollPeriodMs();
    if (periodMs <= 0) periodMs = 1;
    LoopInterval.store(periodMs);
    if (timerStopping.load()) return;
    uint32_t id = platform::TimerStart(static_cast<uint32_t>(periodMs), TimerProc, this);
    timerId.store(id);
    if (timerStopping.load()) {
        // Stop began while the timer was being made: it may have missed this id.
        if (uint32_t mine = timerId.exchange(0); mine != 0) platform::TimerKill(mine);
        return;
    }
    DebugPrint("-----Main Loop Interval set to %dms\n", periodMs);
}

void ControllerInstance::Tick() {
    tickCount.fetch_add(1, std::memory_order_relaxed);
    for (int n = 0; n < kAxes; ++n) {
        HostCore::koAxisGetInfoStruct(hostInstance, n, &axisInfo[n]);
        HostCore::koMotorGetInfoStruct(hostInstance, n, &motorInfo[n]);
    }
    // Not connected: a connection attempt about once a second (the count is compared before
    // it is incremented); while still disconnected the tick ends here.
    if (!connected.load()) {
        if (silenceTicks.fetch_add(1) > TicksFor(1000)) {
            ConnectToBoard();
            silenceTicks.store(0);
        }
        if (!connected.load()) return;
    }
}
