// The multimedia timer as the update cycle uses it: ids, ticks on the period's grid, ticks that
// never overlap, a synchronous kill from outside (no callback runs or will run once it returns),
// a kill from inside a tick (and a tick replacing its own timer), and the 1 ms system timer
// resolution held while a timer lives. Timing is asserted only as order, counts and wide
// margins.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/PeriodicTimer.h"
#include "platform/Thread.h"
#include "tests/support/Wine.h"

namespace {

using platform::AutoResetEvent;
using platform::MonotonicNanoseconds;
using platform::SleepMs;
using platform::TimerKill;
using platform::TimerStart;

constexpr int64_t kMs = 1000000;
constexpr uint32_t kGenerousWaitMs = 10000;

struct TickLog {
    static constexpr int kCapacity = 256;
    std::atomic<int> count{0};
    int64_t started[kCapacity] = {};
    int64_t deadline[kCapacity] = {};
    bool current[kCapacity] = {};
    uint32_t id = 0;
    int workMs = 0;
    int signalAt = -1;
    AutoResetEvent reached;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};

    static void Callback(uint32_t timerId, void* user) {
        auto* log = static_cast<TickLog*>(user);
        if (log->inside.fetch_add(1) != 0) log->overlapped.store(true);
        const int n = log->count.load() + 1;
        if (n <= kCapacity) {
            log->started[n - 1] = MonotonicNanoseconds();
            log->deadline[n - 1] = platform::TimerTickDeadline();
            log->current[n - 1] = platform::TimerIsCurrentThread(timerId);
        }
        if (log->workMs > 0) SleepMs(static_cast<uint32_t>(log->workMs));
        log->inside.fetch_sub(1);
        log->count.store(n);
        if (n == log->signalAt) log->reached.Set();
    }
};

// The system timer's current resolution in 100 ns units (ntdll's NtQueryTimerResolution).
ULONG CurrentTimerResolution() {
    using Query = LONG(WINAPI*)(ULONG*, ULONG*, ULONG*);
    auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "NtQueryTimerResolution")));
    ULONG coarsest = 0, finest = 0, current = 0;
    if (query == nullptr || query(&coarsest, &finest, &current) != 0) return 0;
    return current;
}

TEST(WindowsTimer, RefusesWhatCannotTickAndKillsOnlyLiveIds) {
    EXPECT_EQ(TimerStart(0, &TickLog::Callback, nullptr), 0u);
    EXPECT_EQ(TimerStart(5, nullptr, nullptr), 0u);
    EXPECT_FALSE(TimerKill(0));
    EXPECT_FALSE(TimerKill(123456));

    TickLog a, b;
    const uint32_t first = TimerStart(50, &TickLog::Callback, &a);
    const uint32_t second = TimerStart(50, &TickLog::Callback, &b);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_TRUE(TimerKill(first));
    EXPECT_FALSE(TimerKill(first)) << "a killed id is no longer live";
    EXPECT_TRUE(TimerKill(second));
}

TEST(WindowsTimer, TicksComeOnThePeriodsGridAndKnowTheirTimer) {
    TickLog log;
    log.signalAt = 40;
    const int64_t before = MonotonicNanoseconds();
    log.id = TimerStart(5, &TickLog::Callback, &log);
    ASSERT_NE(log.id, 0u);
    ASSERT_TRUE(log.reached.Wait(kGenerousWaitMs));
    ASSERT_TRUE(TimerKill(log.id));

    EXPECT_FALSE(platform::TimerIsCurrentThread(log.id)) << "outside any tick";
    EXPECT_EQ(platform::TimerTickDeadline(), 0) << "outside any tick";
    for (int i = 0; i < 40; ++i) {
        EXPECT_TRUE(log.current[i]) << "tick " << i + 1;
        // Every reported deadline is on the grid start + k * 5 ms, later ones later.
        const int64_t offset = log.deadline[i] - log.deadline[0];
        EXPECT_EQ(offset % (5 * kMs), 0) << "tick " << i + 1;
        if (i > 0) {
            EXPECT_GT(log.deadline[i], log.deadline[i - 1]) << "tick " << i + 1;
        }
    }
    EXPECT_GE(log.deadline[0], before + 5 * kMs);
    // Forty ticks of 5 ms take about 200 ms: never less than 150, and not seconds either.
    EXPECT_GE(log.started[39] - before, 150 * kMs);
    EXPECT_LT(log.started[39] - before, 5000 * kMs);
}

TEST(WindowsTimer, TicksNeverOverlapWhenTheyOverrun) {
    TickLog log;
    log.workMs = 3;  // three periods, every tick
    log.signalAt = 20;
    const uint32_t id = TimerStart(1, &TickLog::Callback, &log);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(log.reached.Wait(kGenerousWaitMs));
    ASSERT_TRUE(TimerKill(id));
    EXPECT_FALSE(log.overlapped.load());
}

TEST(WindowsTimer, AKillFromOutsideWaitsForTheRunningTickAndEndsTheTicks) {
    TickLog log;
    log.workMs = 40;
    log.signalAt = 1;
    const uint32_t id = TimerStart(2, &TickLog::Callback, &log);
    ASSERT_NE(id, 0u);
    // Wait until a tick is inside its 40 ms of work, then kill.
    const int64_t giveUp = MonotonicNanoseconds() + 5000 * kMs;
    while (log.inside.load() == 0 && MonotonicNanoseconds() < giveUp) SleepMs(1);
    ASSERT_EQ(log.inside.load(), 1);
    ASSERT_TRUE(TimerKill(id));
    EXPECT_EQ(log.inside.load(), 0) << "the kill returned while a tick still ran";
    const int after = log.count.load();
    SleepMs(100);
    EXPECT_EQ(log.count.load(), after) << "a tick came after the kill";
}

struct SelfReplacing {
    std::atomic<uint32_t> first{0};
    std::atomic<uint32_t> replacement{0};
    std::atomic<int> firstTicks{0};
    std::atomic<int> replacementTicks{0};
    std::atomic<bool> killResult{false};
    AutoResetEvent replaced;
    AutoResetEvent replacementTicked;

    static void First(uint32_t timerId, void* user) {
        auto* s = static_cast<SelfReplacing*>(user);
        if (s->firstTicks.fetch_add(1) != 0) return;
        // Kill our own timer from inside its tick and start the next one.
        s->killResult.store(TimerKill(timerId));
        s->replacement.store(TimerStart(5, &SelfReplacing::Second, s));
        s->replaced.Set();
    }
    static void Second(uint32_t, void* user) {
        auto* s = static_cast<SelfReplacing*>(user);
        if (s->replacementTicks.fetch_add(1) == 2) s->replacementTicked.Set();
    }
};

TEST(WindowsTimer, ATickKillsAndReplacesItsOwnTimer) {
    SelfReplacing s;
    s.first.store(TimerStart(5, &SelfReplacing::First, &s));
    ASSERT_NE(s.first.load(), 0u);
    ASSERT_TRUE(s.replaced.Wait(kGenerousWaitMs));
    EXPECT_TRUE(s.killResult.load());
    ASSERT_NE(s.replacement.load(), 0u);
    ASSERT_TRUE(s.replacementTicked.Wait(kGenerousWaitMs));
    EXPECT_EQ(s.firstTicks.load(), 1) << "the killed timer ticked again";
    EXPECT_FALSE(TimerKill(s.first.load())) << "already dead";
    EXPECT_TRUE(TimerKill(s.replacement.load()));
}

TEST(WindowsTimer, TheSystemTimerRunsAtOneMillisecondWhileATimerLives) {
    TickLog log;
    const uint32_t id = TimerStart(10, &TickLog::Callback, &log);
    ASSERT_NE(id, 0u);
    const ULONG running = CurrentTimerResolution();
    ASSERT_TRUE(TimerKill(id));
    OSTREL_EXPECT_UNLESS_WINE(running != 0 && running <= 10000,
                              "Wine reports a fixed system timer resolution");
}

}  // namespace
