// The periodic timer's guarantees the update cycle is built on: absolute deadlines, no
// overlapping ticks, at most one catch-up tick after an overrun, synchronous kill from outside,
// immediate kill from inside a tick (and with it a tick replacing its own timer), and safe
// concurrent use. Timing checks assert order and counts with wide margins, or "never early",
// which no load on the machine can break.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/PeriodicTimer.h"
#include "platform/Thread.h"

namespace {

using platform::AutoResetEvent;
using platform::MonotonicNanoseconds;
using platform::SleepMs;
using platform::TimerIsCurrentThread;
using platform::TimerKill;
using platform::TimerStart;

constexpr int64_t kMs = 1000000;
constexpr uint32_t kGenerousWaitMs = 10000;

// Records when each tick starts and ends; the callback can be told to work for a while on
// chosen ticks. Arrays are sized up front: the callback must not allocate.
struct TickLog {
    static constexpr int kCapacity = 512;
    std::atomic<int> count{0};
    int64_t started[kCapacity] = {};
    int64_t ended[kCapacity] = {};
    int64_t deadline[kCapacity] = {};  // what the timer says each tick was due at
    int workMs = 0;                    // every tick works this long
    int stallTick = -1;                // this tick (1-based) works stallMs instead
    int stallMs = 0;
    int signalAt = -1;  // set `reached` when this many ticks have started
    AutoResetEvent reached;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};

    static void Callback(uint32_t, void* user) {
        auto* log = static_cast<TickLog*>(user);
        if (log->inside.fetch_add(1) != 0) log->overlapped.store(true);
        int n = log->count.load() + 1;
        int64_t now = MonotonicNanoseconds();
        if (n <= kCapacity) {
            log->started[n - 1] = now;
            log->deadline[n - 1] = platform::TimerTickDeadline();
        }
        int work = n == log->stallTick ? log->stallMs : log->workMs;
        if (work > 0) SleepMs(static_cast<uint32_t>(work));
        if (n <= kCapacity) log->ended[n - 1] = MonotonicNanoseconds();
        log->inside.fetch_sub(1);
        log->count.store(n);
        if (n == log->signalAt) log->reached.Set();
    }
};

TEST(PeriodicTimer, TicksFollowAbsoluteDeadlinesWithoutDrift) {
    // Each tick works 2 ms of a 5 ms period. A timer that slept one period after each tick would
    // reach its 100th tick near 700 ms; absolute deadlines put it at 500 ms.
    TickLog log;
    log.workMs = 2;
    log.signalAt = 100;
    int64_t before = MonotonicNanoseconds();
    uint32_t id = TimerStart(5, &TickLog::Callback, &log);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(log.reached.Wait(kGenerousWaitMs));
    ASSERT_TRUE(TimerKill(id));

    for (int i = 1; i <= 100; ++i) {
        EXPECT_GE(log.started[i - 1], before + i * 5 * kMs) << "tick " << i << " came early";
    }
    EXPECT_LT(log.started[99], before + 100 * 5 * kMs + 100 * kMs) << "ticks drift";
}

TEST(PeriodicTimer, TicksNeverOverlapWhenTheyOverrun) {
    TickLog log;
    log.workMs = 3;  // three times the period, every tick
    log.signalAt = 30;
    uint32_t id = TimerStart(1, &TickLog::Callback, &log);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(log.reached.Wait(kGenerousWaitMs));
    ASSERT_TRUE(TimerKill(id));
    EXPECT_FALSE(log.overlapped.load());
    for (int i = 1; i < 30; ++i) EXPECT_GE(log.started[i], log.ended[i - 1]);
}

TEST(PeriodicTimer, AnOverrunIsFollowedByOneCatchUpTickNotABurst) {
    // Period 20 ms; tick 3 (due at 60 ms) works 70 ms and ends near 130 ms, past the deadlines
    // of 80, 100 and 120 ms. Exactly one catch-up tick follows at once; the next comes with
    // the 140 ms deadline. A timer replaying missed deadlines would run three ticks back to back.
    TickLog log;
    log.stallTick = 3;
    log.stallMs = 70;
    log.signalAt = 6;
    uint32_t id = TimerStart(20, &TickLog::Callback, &log);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(log.reached.Wait(kGenerousWaitMs));
    ASSERT_TRUE(TimerKill(id));

    int64_t stallEnd = log.ended[2];
    EXPECT_LT(log.started[3] - stallEnd, 8 * kMs) << "no prompt catch-up tick";
    int quickFollowers = 0;
    for (int i = 3; i < 6; ++i) {
        if (log.started[i] - stallEnd < 5 * kMs) ++quickFollowers;
    }
    EXPECT_LE(quickFollowers, 2) << "missed deadlines were replayed in a burst";

    // The deadlines the ticks report: the catch-up tick stands for the latest deadline the
    // stall passed (the ones between are dropped), and the grid continues from there.
    constexpr int64_t kPeriod = 20 * kMs;
    for (int i = 1; i < 6; ++i) {
        EXPECT_EQ((log.deadline[i] - log.deadline[0]) % kPeriod, 0) << "tick " << i + 1;
    }
    EXPECT_EQ(log.deadline[1] - log.deadline[0], kPeriod);
    EXPECT_EQ(log.deadline[2] - log.deadline[1], kPeriod);
    EXPECT_GE(log.deadline[3] - log.deadline[2], 3 * kPeriod) << "the stall passed three deadlines";
    EXPECT_GT(log.deadline[3], stallEnd - kPeriod) << "not the latest deadline passed";
    EXPECT_LE(log.deadline[3], stallEnd + kPeriod);
    EXPECT_EQ(log.deadline[4] - log.deadline[3], kPeriod);
}

TEST(PeriodicTimer, EachTickKnowsTheDeadlineItWasDueAt) {
    TickLog log;
    log.signalAt = 20;
    int64_t before = MonotonicNanoseconds();
    uint32_t id = TimerStart(3, &TickLog::Callback, &log);
    int64_t after = MonotonicNanoseconds();
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(log.reached.Wait(kGenerousWaitMs));
    ASSERT_TRUE(TimerKill(id));
    EXPECT_EQ(platform::TimerTickDeadline(), 0) << "outside a tick there is no deadline";

    // The first deadline is one period after the start TimerStart read.
    EXPECT_GE(log.deadline[0], before + 3 * kMs);
    EXPECT_LE(log.deadline[0], after + 3 * kMs);
    for (int i = 0; i < 20; ++i) {
        EXPECT_LE(log.deadline[i], log.started[i])
            << "tick " << i + 1 << " ran before its deadline";
        if (i > 0) {
            int64_t step = log.deadline[i] - log.deadline[i - 1];
            EXPECT_TRUE(step > 0 && step % (3 * kMs) == 0) << "tick " << i + 1 << " off the grid";
        }
    }
}

// Real-time scheduling refused (no CAP_SYS_NICE, RLIMIT_RTPRIO 0): the timer still ticks, on an
// ordinary thread that asked for 1 ns timer slack. Run in a child process, which gives up its
// rights for good.
struct SchedulingProbe {
    std::atomic<int> count{0};
    std::atomic<int> policy{-1};
    std::atomic<long> slackNs{-1};
    AutoResetEvent reached;

    static void Callback(uint32_t, void* user) {
        auto* probe = static_cast<SchedulingProbe*>(user);
        if (probe->count.fetch_add(1) == 0) {
            probe->policy.store(sched_getscheduler(0));
            probe->slackNs.store(static_cast<long>(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)));
        }
        if (probe->count.load() == 5) probe->reached.Set();
    }
};

int TickWithoutRealtimeRights() {
    rlimit none{0, 0};
    if (setrlimit(RLIMIT_RTPRIO, &none) != 0) return 10;
    if (geteuid() == 0 && setuid(65534) != 0) return 11;  // drops CAP_SYS_NICE with the rest
    sched_param param{};
    param.sched_priority = 1;
    if (sched_setscheduler(0, SCHED_FIFO, &param) == 0) return 12;  // rights still there
    SchedulingProbe probe;
    uint32_t id = TimerStart(1, &SchedulingProbe::Callback, &probe);
    if (id == 0) return 1;
    bool ticked = probe.reached.Wait(kGenerousWaitMs);
    if (!TimerKill(id)) return 2;
    if (!ticked) return 3;
    if (probe.policy.load() != SCHED_OTHER) return 4;
    if (probe.slackNs.load() != 1) return 5;
    return 0;
}

TEST(PeriodicTimerDeathTest, WithoutRealtimeRightsTicksOnAnOrdinaryThreadWithTightSlack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(TickWithoutRealtimeRights()), testing::ExitedWithCode(0), "");
}

struct BlockingTick {
    AutoResetEvent entered;
    std::atomic<bool> finished{false};
    std::atomic<int> count{0};

    static void Callback(uint32_t, void* user) {
        auto* state = static_cast<BlockingTick*>(user);
        if (state->count.fetch_add(1) == 0) {
            state->entered.Set();
            SleepMs(150);
            state->finished.store(true);
        }
    }
};

TEST(PeriodicTimer, KillFromOutsideWaitsForTheRunningTickAndStopsTheTimer) {
    BlockingTick state;
    uint32_t id = TimerStart(5, &BlockingTick::Callback, &state);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(state.entered.Wait(kGenerousWaitMs));
    EXPECT_FALSE(TimerIsCurrentThread(id));
    EXPECT_TRUE(TimerKill(id));
    EXPECT_TRUE(state.finished.load()) << "TimerKill returned while the tick still ran";

    int ticks = state.count.load();
    SleepMs(40);
    EXPECT_EQ(state.count.load(), ticks) << "a tick ran after TimerKill returned";
    EXPECT_FALSE(TimerKill(id)) << "a killed id must be unknown";
}

TEST(PeriodicTimer, KillOfASlowTimerDoesNotWaitForItsPeriod) {
    // The update cycle runs at 333 ms while disconnected; Stop kills it from the GUI thread.
    TickLog log;
    uint32_t id = TimerStart(60000, &TickLog::Callback, &log);
    ASSERT_NE(id, 0u);
    int64_t before = MonotonicNanoseconds();
    EXPECT_TRUE(TimerKill(id));
    EXPECT_LT(MonotonicNanoseconds() - before, 5000 * kMs);
    EXPECT_EQ(log.count.load(), 0);
}

struct SelfKillingTick {
    std::atomic<int> count{0};
    std::atomic<uint32_t> id{0};
    std::atomic<bool> wasCurrent{false};
    std::atomic<bool> killResult{false};
    std::atomic<bool> ranOnAfterKill{false};
    AutoResetEvent done;

    static void Callback(uint32_t timerId, void* user) {
        auto* state = static_cast<SelfKillingTick*>(user);
        if (state->count.fetch_add(1) + 1 != 3) return;
        state->wasCurrent.store(TimerIsCurrentThread(timerId));
        state->killResult.store(TimerKill(timerId));  // must not wait for this very tick
        SleepMs(20);
        state->ranOnAfterKill.store(true);
        state->done.Set();
    }
};

TEST(PeriodicTimer, KillFromInsideItsOwnTickReturnsAtOnceAndNoTickFollows) {
    SelfKillingTick state;
    uint32_t id = TimerStart(2, &SelfKillingTick::Callback, &state);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(state.done.Wait(kGenerousWaitMs)) << "the tick hung in its own TimerKill";
    EXPECT_TRUE(state.wasCurrent.load());
    EXPECT_TRUE(state.killResult.load());
    EXPECT_TRUE(state.ranOnAfterKill.load());
    SleepMs(30);
    EXPECT_EQ(state.count.load(), 3);
    EXPECT_FALSE(TimerIsCurrentThread(id));
    EXPECT_FALSE(TimerKill(id));
}

struct RacingKill {
    AutoResetEvent entered;
    std::atomic<uint32_t> id{0};
    std::atomic<int> selfKillWon{0};
    std::atomic<bool> tickEnded{false};
    std::atomic<int> count{0};

    static void Callback(uint32_t timerId, void* user) {
        auto* state = static_cast<RacingKill*>(user);
        if (state->count.fetch_add(1) != 0) return;
        state->entered.Set();
        if (TimerKill(timerId)) state->selfKillWon.fetch_add(1);
        SleepMs(5);
        state->tickEnded.store(true);
    }
};

TEST(PeriodicTimer, KillFromInsideAndOutsideAtOnceHasExactlyOneWinner) {
    for (int round = 0; round < 20; ++round) {
        RacingKill state;
        uint32_t id = TimerStart(1, &RacingKill::Callback, &state);
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(state.entered.Wait(kGenerousWaitMs));
        bool outsideWon = TimerKill(id);
        if (outsideWon) {
            EXPECT_TRUE(state.tickEnded.load()) << "round " << round;
        }
        // The outside loser does not wait; let the tick finish before `state` goes away.
        while (!state.tickEnded.load()) SleepMs(1);
        EXPECT_EQ((outsideWon ? 1 : 0) + state.selfKillWon.load(), 1) << "round " << round;
        SleepMs(5);
        EXPECT_EQ(state.count.load(), 1) << "round " << round;
    }
}

struct Handover {
    std::atomic<uint32_t> firstId{0};
    std::atomic<uint32_t> secondId{0};
    std::atomic<int> firstTicks{0};
    std::atomic<int> secondTicks{0};
    std::atomic<bool> replaceFailed{false};
    AutoResetEvent secondRunning;

    static void Callback(uint32_t timerId, void* user) {
        auto* state = static_cast<Handover*>(user);
        if (timerId == state->firstId.load()) {
            if (state->firstTicks.fetch_add(1) + 1 == 2) {
                // What a tick does on connect or disconnect: re-arm at another period.
                uint32_t next = TimerStart(3, &Handover::Callback, user);
                state->secondId.store(next);
                if (next == 0 || next == timerId || !TimerKill(timerId)) {
                    state->replaceFailed.store(true);
                }
                SleepMs(10);  // the old tick runs on to its end meanwhile
            }
        } else if (timerId == state->secondId.load()) {
            if (state->secondTicks.fetch_add(1) + 1 == 5) state->secondRunning.Set();
        }
    }
};

TEST(PeriodicTimer, ATickCanReplaceItsOwnTimer) {
    Handover state;
    // The id is published before the first tick can run (period 20 ms).
    uint32_t first = TimerStart(20, &Handover::Callback, &state);
    ASSERT_NE(first, 0u);
    state.firstId.store(first);
    ASSERT_TRUE(state.secondRunning.Wait(kGenerousWaitMs));
    EXPECT_FALSE(state.replaceFailed.load());
    EXPECT_FALSE(TimerKill(first)) << "the old timer is already dead";
    EXPECT_TRUE(TimerKill(state.secondId.load()));
    SleepMs(50);
    EXPECT_EQ(state.firstTicks.load(), 2);
}

struct CountingTick {
    std::atomic<int> count{0};
    static void Callback(uint32_t, void* user) {
        static_cast<CountingTick*>(user)->count.fetch_add(1);
    }
};

TEST(PeriodicTimer, ManyTimersStartAndStopConcurrently) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    std::vector<uint32_t> ids[kThreads];
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([t, &ids, &failures] {
            for (int round = 0; round < kRounds; ++round) {
                CountingTick counter;
                uint32_t id = TimerStart(1 + (round % 3), &CountingTick::Callback, &counter);
                if (id == 0) {
                    failures.fetch_add(1);
                    continue;
                }
                ids[t].push_back(id);
                SleepMs(static_cast<uint32_t>((round * 7 + t) % 6));
                if (!TimerKill(id)) failures.fetch_add(1);
                int after = counter.count.load();
                SleepMs(4);
                if (counter.count.load() != after) failures.fetch_add(1);  // ticked after kill
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(failures.load(), 0);

    std::set<uint32_t> distinct;
    for (auto& list : ids) distinct.insert(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kRounds));
    EXPECT_EQ(distinct.count(0u), 0u);
}

TEST(PeriodicTimer, RefusesBadArgumentsAndUnknownIds) {
    CountingTick counter;
    EXPECT_EQ(TimerStart(0, &CountingTick::Callback, &counter), 0u);
    EXPECT_EQ(TimerStart(5, nullptr, &counter), 0u);
    EXPECT_FALSE(TimerKill(0));
    EXPECT_FALSE(TimerKill(0xDEADBEEFu));
    EXPECT_FALSE(TimerIsCurrentThread(0));
}

}  // namespace
