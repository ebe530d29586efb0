// Process-wide timing values of the update cycle, shared by every instance.
//
// One set for all instances; with several instances the last writer wins, as the diagnostics
// window expects. Each value is an atomic so that readers on other threads never see a torn
// value.
#pragma once

#include <atomic>
#include <cstdint>

// Timer period in milliseconds of the timer set last, by any instance; 10 before any timer is
// set. Shown by the diagnostics window and the traces; time spans in ticks are counted at each
// instance's own period instead.
extern std::atomic<int> LoopInterval;
// Frequency of the performance counter, 1.0 until the first instance is built.
extern std::atomic<double> PerformanceFrequency;
extern std::atomic<int64_t> LastTickTime;
extern std::atomic<double> SecondAccumulator;
extern std::atomic<double> RefreshAccumulator;
extern std::atomic<int> LastRateWarningCount;
// Set by the plug-in's clean-up and never cleared: from then on the periodic refresh of the
// windows and registers does nothing.
extern std::atomic<bool> ShuttingDown;

// The time of the last rate warning, "%m/%d/%y-%H:%M:%S"; empty before the first.
void SetLastRateWarningTime(const char* text);
void GetLastRateWarningTime(char* out, int capacity);

// A time in milliseconds as a count of ticks of a timer period (integer division; a period below
// 1 ms counts as 1). Each instance counts at its own period (ControllerInstance::TicksFor).
inline uint32_t TicksAtPeriod(uint32_t milliseconds, int periodMs) {
    if (periodMs < 1) periodMs = 1;
    return milliseconds / static_cast<uint32_t>(periodMs);
}

// The tick's connection decisions, from the silent ticks counted before this tick (the count is
// compared before it is incremented) at the instance's timer period. Disconnected: a connection
// attempt about once a second. Connected: the board has sent nothing for the whole time-out.
constexpr uint32_t kConnectAttemptMs = 1000;
constexpr uint32_t kConnectionTimeoutMs = 5000;
inline bool ConnectAttemptDue(uint32_t silentTicks, int periodMs) {
    return silentTicks > TicksAtPeriod(kConnectAttemptMs, periodMs);
}
inline bool ConnectionTimedOut(uint32_t silentTicks, int periodMs) {
    return silentTicks > TicksAtPeriod(kConnectionTimeoutMs, periodMs);
}
