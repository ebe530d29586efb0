// Wake-up lateness of the periodic timer at the update cycle's fast periods (1 ms and 4 ms).
//
// Each tick records when it started; its lateness is that time minus its deadline, start +
// k * period, where start is read just before the timer is made (so lateness is overstated by
// the few hundred nanoseconds TimerStart takes, never understated). The deadline index follows
// the timer's own rule: one more after each tick, unless the tick ended a whole period or more
// past that next deadline, in which case the timer skips to the latest deadline passed, and so
// does the index here; such skips are counted. Percentiles 50, 99 and 99.9 and the maximum are
// printed and reported as counters, in microseconds, for comparison with cyclictest (same
// clock, same absolute clock_nanosleep). OSTREL_BENCH_PERIODS overrides the 10 000 periods.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/Clock.h"
#include "platform/PeriodicTimer.h"
#include "platform/Thread.h"

namespace {

struct LatenessRun {
    int64_t periodNs = 0;
    int64_t startNs = 0;
    int target = 0;
    std::vector<int64_t> lateness;  // sized before the timer starts: no allocation per tick
    std::atomic<int> ticks{0};
    int64_t deadlineIndex = 1;  // the first tick's deadline is start + period
    int skipped = 0;
    bool realtime = false;
    platform::AutoResetEvent done;

    static void Tick(uint32_t, void* user) {
        auto* run = static_cast<LatenessRun*>(user);
        int64_t now = platform::MonotonicNanoseconds();
        int n = run->ticks.load(std::memory_order_relaxed);
        if (n >= run->target) return;
        if (n == 0) {
            int policy = 0;
            sched_param param{};
            pthread_getschedparam(pthread_self(), &policy, &param);
            run->realtime = policy == SCHED_FIFO;
        }
        int64_t index = run->deadlineIndex;
        run->lateness[n] = now - (run->startNs + index * run->periodNs);
        // The timer's rule, applied when a tick ends: next deadline, unless that one has
        // already been passed by a whole period, then the latest deadline passed.
        int64_t next = index + 1;
        int64_t passed = (platform::MonotonicNanoseconds() - run->startNs) / run->periodNs;
        if (passed >= next + 1) {
            run->skipped += static_cast<int>(passed - next);
            next = passed;
        }
        run->deadlineIndex = next;
        run->ticks.store(n + 1, std::memory_order_release);
        if (n + 1 == run->target) run->done.Set();
    }
};

int PeriodsPerRun() {
    const char* text = std::getenv("OSTREL_BENCH_PERIODS");
    int value = text != nullptr ? std::atoi(text) : 0;
    return value > 0 ? value : 10000;
}

double PercentileMicros(const std::vector<int64_t>& sorted, double fraction) {
    size_t index = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return static_cast<double>(sorted[std::min(index, sorted.size() - 1)]) / 1000.0;
}

void BM_TimerWakeUpLateness(benchmark::State& state) {
    const uint32_t periodMs = static_cast<uint32_t>(state.range(0));
    const int periods = PeriodsPerRun();
    for (auto _ : state) {
        LatenessRun run;
        run.periodNs = static_cast<int64_t>(periodMs) * 1000000;
        run.target = periods;
        run.lateness.assign(static_cast<size_t>(periods), 0);
        run.startNs = platform::MonotonicNanoseconds();
        uint32_t id = platform::TimerStart(periodMs, &LatenessRun::Tick, &run);
        if (id == 0) {
            state.SkipWithError("no timer");
            return;
        }
        uint32_t waitMs = periodMs * static_cast<uint32_t>(periods) * 2 + 10000;
        bool finished = run.done.Wait(waitMs);
        platform::TimerKill(id);
        if (!finished) {
            state.SkipWithError("the timer stopped ticking");
            return;
        }

        std::vector<int64_t> sorted(run.lateness);
        std::sort(sorted.begin(), sorted.end());
        double p50 = PercentileMicros(sorted, 0.50);
        double p99 = PercentileMicros(sorted, 0.99);
        double p999 = PercentileMicros(sorted, 0.999);
        double max = static_cast<double>(sorted.back()) / 1000.0;
        state.counters["p50_us"] = p50;
        state.counters["p99_us"] = p99;
        state.counters["p999_us"] = p999;
        state.counters["max_us"] = max;
        state.counters["skipped"] = run.skipped;
        std::printf(
            "timer %u ms, %d periods (%s): lateness p50 %.1f us, p99 %.1f us, p99.9 %.1f us, "
            "max %.1f us, skipped deadlines %d\n",
            periodMs, periods, run.realtime ? "SCHED_FIFO" : "normal scheduling", p50, p99, p999,
            max, run.skipped);
        std::fflush(stdout);
    }
}

BENCHMARK(BM_TimerWakeUpLateness)
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
