// Start, stop, the periodic timer and the tick of a ControllerInstance.
//
// The tick runs on the timer's own thread. A tick may replace its own timer (after a
// connection, or on a disconnect) while a host thread replaces it too (a disconnect on a
// refused arm) or Stop ends it. Replacements are therefore serialised: one thread at a time
// kills the present timer and makes the next, so a started instance has exactly one. A stopping
// flag, read under the same lock, keeps anyone from making a timer between Stop and Start.
#include "runtime/UpdateCycle.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "config/ConfigurationRecord.h"
#include "config/ControlInputFields.h"
#include "config/PrepareConfiguration.h"
#include "config/SharedField.h"
#include "link/ArmDrives.h"
#include "link/DeviceLink.h"
#include "link/Packets.h"
#include "link/SessionControl.h"
#include "platform/Clock.h"
#include "platform/PeriodicTimer.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/DigitalIo.h"
#include "runtime/ErrorReporting.h"
#include "runtime/GuiHooks.h"
#include "runtime/MotionStreaming.h"
#include "runtime/Mpgs.h"
#include "runtime/OutputPacket.h"
#include "runtime/PluginIdentity.h"
#include "runtime/RegisterValues.h"
#include "runtime/TickModules.h"

std::atomic<int> LoopInterval{10};
std::atomic<double> PerformanceFrequency{1.0};
std::atomic<int64_t> LastTickTime{0};
std::atomic<double> SecondAccumulator{0.0};
std::atomic<double> RefreshAccumulator{0.0};
std::atomic<int> LastRateWarningCount{0};
std::atomic<bool> ShuttingDown{false};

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

// The timer whose tick runs on this thread (0 on every other thread): a tick that is asked to
// wait for the right to replace the timer steps aside when its own timer is the one going.
thread_local uint32_t tickTimer = 0;

void TimerProc(uint32_t id, void* user) {
    tickTimer = id;
    static_cast<ControllerInstance*>(user)->TimerTick();
}

}  // namespace

int ControllerInstance::Start() {
    std::lock_guard<std::mutex> lifecycle(startStopLock);
    if (CycleRunning()) return 0;
    if (IsKilled()) return 0;
    if (DebugConsoleSwitchOn()) DebugConsoleCreate();
    Pause(1000);
    // A clean-up may have killed the instance meanwhile: Kill waits for this Start and then
    // finds no timer, since none is made.
    if (IsKilled()) return 0;
    timerStopping.store(false);
    HostCore::koMotionSync(hostInstance);
    SetTimer(kSlowPeriodMs);
    HostCore::koMotionSetCycleTime(hostInstance, 0.001);
    HostCore::koMotionSetThreadingRate(hostInstance, 1.2);
    for (int n = 0; n < kAxes; ++n) {
        HostCore::koJogSetAccel(hostInstance, n, 100.0);
        HostCore::koJogSetInc(hostInstance, n, 1.0);
    }
    for (int i = 0; i < 3; ++i) HostCore::koMpgSetCountsPerDetent(hostInstance, i, 4);
    // The host window and its title; the diagnostics window, made hidden (GUI side, when there
    // is one and this is its thread).
    Gui::OpenHostWindow(*this);
    DebugPrint("%s Plugin Started version: %s\n", kDeviceName, kPluginVersion);
    DebugPrint("Update Timer Interval: %dms\n", loopInterval.load());
    Gui::OpenStartupWindows(*this);
    return 0;
}

int ControllerInstance::Stop() {
    // The GUI thread (message 1021) and a host thread (clean-up) may both stop the instance:
    // the second waits for the first and then finds nothing left to stop.
    std::lock_guard<std::mutex> lifecycle(startStopLock);
    CloseWindows();
    if (!CycleRunning()) return 0;
    // The board is disarmed and the connection left before the timer goes.
    DisarmAndDisconnect();
    StopCycle();
    // A tick that was connecting while the above ran may have finished its connection after
    // the check: no tick runs now, so this second look is the last word.
    DisarmAndDisconnect();
    // The profile keeps the host's present mapping of the machine. It is saved once no tick
    // runs: a connecting tick's download writes into the same record.
    if (config != nullptr) PrepareConfiguration(*config);
    Pause(100);
    DebugPrint("%s Plugin Stopped\n", kDeviceName);
    return 0;
}

void ControllerInstance::DisarmAndDisconnect() {
    if (!connected.load()) return;
    ArmDrives(false, *this, 0, true);
    // A refused disarm may have disconnected already.
    if (connected.load()) Disconnect();
}

bool ControllerInstance::CycleRunning() {
    std::lock_guard<std::mutex> lock(timerLock);
    // A replacement in progress holds no id for a moment, and a tick that replaced its own
    // timer runs on without one: both count.
    return timerId.load() != 0 || (timerBusy && !timerStopping.load()) || ticksRunning.load() > 0;
}

void ControllerInstance::TimerTick() {
    ticksRunning.fetch_add(1);
    Tick();
    ticksRunning.fetch_sub(1);
}

void ControllerInstance::StopCycle() {
    {
        std::unique_lock<std::mutex> lock(timerLock);
        // Under the lock: a replacement that takes the slot after this sees it and makes no
        // timer; one that holds the slot now has its new timer killed just below.
        timerStopping.store(true);
        AcquireTimerSlot(lock);  // never a tick here: always true
        ReplaceTimer(lock, 0, false);
    }
    // A tick that has already given up its own timer runs on without one: wait for it too.
    while (ticksRunning.load() > 0) platform::SleepMs(1);
}

bool ControllerInstance::AcquireTimerSlot(std::unique_lock<std::mutex>& lock) {
    const uint32_t self = tickTimer;
    timerSlotFree.wait(lock, [&] { return !timerBusy || (self != 0 && timerBeingKilled == self); });
    if (timerBusy) return false;
    timerBusy = true;
    return true;
}

uint32_t ControllerInstance::ReplaceTimer(std::unique_lock<std::mutex>& lock, uint32_t marginMs,
                                          bool startNew) {
    if (const uint32_t old = timerId.exchange(0); old != 0) {
        timerBeingKilled = old;
        timerSlotFree.notify_all();
        lock.unlock();
        // Returns at once from the old timer's own tick; elsewhere it waits for a running
        // tick, which may be waiting in AcquireTimerSlot and steps aside.
        platform::TimerKill(old);
        if (marginMs != 0) Pause(marginMs);
        lock.lock();
        timerBeingKilled = 0;
    }
    uint32_t id = 0;
    if (startNew) {
        const int period = requestedPeriod;
        loopInterval.store(period);
        LoopInterval.store(period);
        if (!timerStopping.load()) {
            id = platform::TimerStart(static_cast<uint32_t>(period), TimerProc, this);
            timerId.store(id);
        }
    }
    timerBusy = false;
    timerSlotFree.notify_all();
    return id;
}

void ControllerInstance::SetTimer(int periodMs) {
    if (periodMs < 0) periodMs = PollPeriodMs();
    if (periodMs <= 0) periodMs = 1;
    std::unique_lock<std::mutex> lock(timerLock);
    requestedPeriod = periodMs;
    // Another thread is killing this tick's timer: it makes the new one, at this period.
    if (!AcquireTimerSlot(lock)) return;
    if (ReplaceTimer(lock, 500, true) == 0) return;
    const int period = requestedPeriod;  // the period the new timer runs at
    lock.unlock();
    DebugPrint("-----Main Loop Interval set to %dms\n", period);
}

namespace {

constexpr const char* kTimedOutText = "ERROR: Connection to OSTREL has timed out...";
constexpr const char* kDisconnectedText = "ERROR: OSTREL disconnected";

// The board has sent nothing for the whole time-out: the disconnect's own report first, then
// the time-out text, which the host keeps.
void ReportConnectionTimeout(ControllerInstance& instance) {
    instance.Disconnect();
    HostCore::koCntlEnable(instance.hostInstance, 0);
    HostCore::koCntlSetLastError(instance.hostInstance, kTimedOutText);
    DebugPrint("%s\n", kTimedOutText);
    ErrorLatch.store(true);
}

}  // namespace

void ControllerInstance::Tick() {
    // 1-2. Count the tick; refresh the host's axis and motor information.
    tickCount.fetch_add(1, std::memory_order_relaxed);
    for (int n = 0; n < kAxes; ++n) {
        HostCore::koAxisGetInfoStruct(hostInstance, n, &axisInfo[n]);
        HostCore::koMotorGetInfoStruct(hostInstance, n, &motorInfo[n]);
    }

    // 3. Arm check: "System Arm Error" when the board has not confirmed an arm in time; first
    // the output packet clean-up a disarm on another thread asked for.
    ArmCheckTick(*this);

    // 4. Not connected: a connection attempt about once a second (the count is compared before
    // it is incremented); while still disconnected the tick ends here.
    if (!connected.load()) {
        if (ConnectAttemptDue(silenceTicks.fetch_add(1),
                              loopInterval.load(std::memory_order_relaxed))) {
            const bool nowConnected = ConnectToBoard();
            silenceTicks.store(0);
            // A connection has replaced this tick's timer, and the new timer's ticks run on a
            // thread of their own from now on: this tick ends here rather than overlap them.
            if (nowConnected) return;
        }
        if (!connected.load()) {
            tickTiming.Restart();
            // The windows follow a board that is away too (the diagnostics window's offline
            // form); the slow period refreshes them at every tick.
            if (!ShuttingDown.load()) Gui::RefreshWindows(*this);
            return;
        }
    }

    // 5. Connected, but nothing from the board for the whole time-out.
    if (ConnectionTimedOut(silenceTicks.fetch_add(1),
                           loopInterval.load(std::memory_order_relaxed))) {
        ReportConnectionTimeout(*this);
        tickTiming.Restart();
        return;
    }

    // 6. Every datagram the board has sent since the last tick.
    ProcessStatus();
    // A foreign session has disconnected the instance and replaced this tick's timer (or
    // another thread disconnected it meanwhile): the slow period's ticks take over and nothing
    // is left to send, so this tick ends here rather than run beside them.
    if (!connected.load()) {
        reportReceivedThisTick = false;
        tickTiming.Restart();
        return;
    }

    // 7 to 11. The modules' steps in the tick's order (runtime/TickModules): the position
    // re-sync countdown (only while no motor moves), homing's wait and supervision, the MPG
    // counts, the motor-stop acknowledgements once the board has executed each motor's last
    // vector.
    RunTickSteps(*this);

    // 12 to 14. The output packet: header words; then every module's part of it: the control
    // inputs (a window's, homing's, the spindle motor's, torch height control's Z), the host's
    // inputs from the report, the digital output word, the LED word and the float slots, a
    // spindle analog value another thread asked for.
    StartOutputPacket(*this);
    RunPacketSteps(*this);
    // 15. Motion streaming adds the vectors and sends the packet, in ticks with a status
    // report only.
    StreamMotion(*this);

    // 16.
    reportReceivedThisTick = false;

    // 17-19. Measured time: the host refresh about every 100 ms, the rate check every second.
    MeasureTick();
}

void ControllerInstance::MeasureTick() {
    int64_t now = 0;
    platform::QueryPerformanceCounter(&now);
    const TickTiming::Due due = tickTiming.Advance(now, PerformanceFrequency.load());
    if (due.refresh) {
        RefreshHost();
        tickTiming.RefreshDone();
    }
    RefreshAccumulator.store(tickTiming.RefreshMs(), std::memory_order_relaxed);
    SecondAccumulator.store(tickTiming.SecondMs(), std::memory_order_relaxed);
    if (StreamLink != nullptr && due.rateCheck) CheckPacketRates();
    platform::QueryPerformanceCounter(&now);
    tickTiming.Stamp(now);
    LastTickTime.store(now, std::memory_order_relaxed);
}

void ControllerInstance::CheckPacketRates() {
    const double pollFrequency =
        config != nullptr ? ostrel::LoadShared(config->pollFrequency) : 0.0;
    const double second = tickTiming.SecondMs();
    // Read and cleared in one step each: a packet counted meanwhile belongs to the next second.
    const uint32_t rx = StreamLink->receivedCount.exchange(0);
    const uint32_t tx = StreamLink->sentCount.exchange(0);
    if (TickTiming::RateIsReduced(pollFrequency, rx)) {
        DebugPrint("###WARNING: Reduced Timer Socket receive poll rate detected (%d pkts/sec) %g\n",
                   static_cast<int>(rx), second);
        char when[32] = "";
        const std::time_t clock = std::time(nullptr);
        std::tm local{};
        if (localtime_r(&clock, &local) != nullptr) {
            std::strftime(when, sizeof when, "%m/%d/%y-%H:%M:%S", &local);
        }
        SetLastRateWarningTime(when);
        LastRateWarningCount.store(static_cast<int>(rx));
    }
    if (TickTiming::RateIsReduced(pollFrequency, tx)) {
        DebugPrint(
            "###WARNING: Reduced Timer Socket transmit poll rate detected (%d pkts/sec) %g\n",
            static_cast<int>(tx), second);
    }
    receivedPacketsPerSecond.store(static_cast<double>(rx));
    linkHealth.SecondElapsed(
        platform::MonotonicNanoseconds(), tx, pollFrequency,
        StreamLink->foreignCount.load() + (CommandLink ? CommandLink->foreignCount.load() : 0),
        StreamLink->shortCount.load() + (CommandLink ? CommandLink->shortCount.load() : 0) +
            statusProcessor.ShortDatagrams());
    tickTiming.SecondDone();
    SecondAccumulator.store(0.0, std::memory_order_relaxed);
}

void ControllerInstance::RefreshHost() {
    if (ShuttingDown.load()) return;
    // The open windows: the diagnostics window's status, the configuration window's periodic
    // update (GUI side). Then, while connected, the board-to-host register values.
    Gui::RefreshWindows(*this);
    if (connected.load()) ReceiveRegisterValues(*this);
}

void ControllerInstance::Disconnect() {
    connected.store(false);
    configPending.store(true);
    silenceTicks.store(0);
    // The links stay open: the next connection attempt drains and replaces them.
    boardAddress.Clear();
    ReportError(*this, kDisconnectedText);
    SetTimer(kSlowPeriodMs);
}

void ControllerInstance::SyncPositions() {
    HostCore::koMotionSync(hostInstance);
    const ostrel::StatusReport report = lastReport.Load();
    DebugPrint("Position Synced: [X]=%d, [Y]=%d, [Z]=%d\n", report.position[0], report.position[1],
               report.position[2]);
    motionHoldOff.store(0);
    // Motion streaming then compares the next planned positions with where the board is: the
    // planner record's motor positions and the last positions sent become the report's. This
    // runs on host threads too (an accepted arm), so the streamer takes them over at its next
    // step on the timer thread.
    int32_t positions[MotionStreamer::kMotors];
    for (int m = 0; m < MotionStreamer::kMotors; ++m) positions[m] = report.position[m];
    motionStreamer.RequestPositionSync(positions);
}
