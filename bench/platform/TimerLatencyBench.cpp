// Wake-up lateness of the periodic timer at the update cycle's fast periods (1 ms and 4 ms),
// measured the way cyclictest measures its own, so that the two can be compared figure by figure.
//
// Each tick reads the clock first and learns the deadline it was due at from the timer itself
// (TimerTickDeadline), so no tick's deadline is guessed from outside. Ticks come in two kinds:
// - a wake-up: the deadline still lay ahead when the previous tick ended, so the thread slept
//   and was woken; its lateness (clock - deadline) is what cyclictest reports for each loop;
// - a catch-up: the previous tick ended past this deadline (it was itself woken a period or
//   more late), so the thread never slept. The timer owes the update cycle that one immediate
//   tick; cyclictest instead skips every passed deadline and counts nothing. A catch-up tick's
//   lateness repeats the hiccup before it (a wake-up 2.6 ms late at 1 ms is followed by a
//   catch-up 0.6 ms late), so counting them as wake-ups would turn each hiccup into two late
//   samples: with a few dozen hiccups in 10 000 periods that alone moves p99 from the body of
//   the distribution into the hiccups.
// The run lasts until PERIODS wake-ups (cyclictest's loop count) have been recorded. Printed,
// in microseconds: wake-up lateness p50, p99, p99.9 and max; the number of catch-up ticks and
// of skipped deadlines (gaps in the deadline grid); and p99 over all ticks for reference.
// OSTREL_BENCH_PERIODS overrides the 10 000 wake-ups. OSTREL_BENCH_DUMP=FILE writes each wake-up's
// lateness in nanoseconds, one per line in the order they happened (the last run's), to see when
// in a run the late ones came.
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
    int target = 0;
    // Sized before the timer starts: no allocation per tick.
    std::vector<int64_t> wakeUps;
    std::vector<int64_t> catchUps;
    int wakeUpCount = 0;
    int catchUpCount = 0;
    int64_t skipped = 0;
    int64_t previousDeadline = 0;
    int64_t previousEnd = 0;
    bool realtime = false;
    bool deadlineMissing = false;
    std::atomic<bool> finished{false};
    platform::AutoResetEvent done;

    static void Tick(uint32_t, void* user) {
        int64_t now = platform::MonotonicNanoseconds();
        auto* run = static_cast<LatenessRun*>(user);
        if (run->finished.load(std::memory_order_relaxed)) return;
        int64_t deadline = platform::TimerTickDeadline();
        if (deadline == 0) {
            run->deadlineMissing = true;
            run->finished.store(true);
            run->done.Set();
            return;
        }
        if (run->previousDeadline == 0) {
            int policy = 0;
            sched_param param{};
            pthread_getschedparam(pthread_self(), &policy, &param);
            run->realtime = policy == SCHED_FIFO;
        } else if (deadline - run->previousDeadline > run->periodNs) {
            run->skipped += (deadline - run->previousDeadline) / run->periodNs - 1;
        }
        int64_t lateness = now - deadline;
        if (run->previousDeadline != 0 && run->previousEnd >= deadline) {
            if (run->catchUpCount < run->target) run->catchUps[run->catchUpCount++] = lateness;
        } else {
            run->wakeUps[run->wakeUpCount++] = lateness;
        }
        run->previousDeadline = deadline;
        if (run->wakeUpCount == run->target) {
            run->finished.store(true);
            run->done.Set();
        }
        run->previousEnd = platform::MonotonicNanoseconds();
    }
};

int PeriodsPerRun() {
    const char* text = std::getenv("OSTREL_BENCH_PERIODS");
    int value = text != nullptr ? std::atoi(text) : 0;
    return value > 0 ? value : 10000;
}

// Nearest-rank percentile of sorted nanoseconds, in microseconds (0 for no samples).
double PercentileMicros(const std::vector<int64_t>& sorted, double fraction) {
    if (sorted.empty()) return 0.0;
    size_t index = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return static_cast<double>(sorted[std::min(index, sorted.size() - 1)]) / 1000.0;
}

// The wake-ups' lateness in order, to OSTREL_BENCH_DUMP's file when it is set.
void DumpInOrder(const std::vector<int64_t>& lateness) {
    const char* path = std::getenv("OSTREL_BENCH_DUMP");
    if (path == nullptr || *path == '\0') return;
    FILE* file = std::fopen(path, "w");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return;
    }
    for (int64_t ns : lateness) std::fprintf(file, "%lld\n", static_cast<long long>(ns));
    std::fclose(file);
}

void BM_TimerWakeUpLateness(benchmark::State& state) {
    const uint32_t periodMs = static_cast<uint32_t>(state.range(0));
    const int periods = PeriodsPerRun();
    for (auto _ : state) {
        LatenessRun run;
        run.periodNs = static_cast<int64_t>(periodMs) * 1000000;
        run.target = periods;
        run.wakeUps.assign(static_cast<size_t>(periods), 0);
        run.catchUps.assign(static_cast<size_t>(periods), 0);
        uint32_t id = platform::TimerStart(periodMs, &LatenessRun::Tick, &run);
        if (id == 0) {
            state.SkipWithError("no timer");
            return;
        }
        uint32_t waitMs = periodMs * static_cast<uint32_t>(periods) * 3 + 10000;
        bool finished = run.done.Wait(waitMs);
        platform::TimerKill(id);
        if (!finished || run.deadlineMissing) {
            state.SkipWithError(finished ? "ticks do not know their deadline"
                                         : "the timer stopped ticking");
            return;
        }

        std::vector<int64_t> wakeUps(run.wakeUps.begin(), run.wakeUps.begin() + run.wakeUpCount);
        DumpInOrder(wakeUps);
        std::vector<int64_t> all(wakeUps);
        all.insert(all.end(), run.catchUps.begin(), run.catchUps.begin() + run.catchUpCount);
        std::sort(wakeUps.begin(), wakeUps.end());
        std::sort(all.begin(), all.end());
        double p50 = PercentileMicros(wakeUps, 0.50);
        double p99 = PercentileMicros(wakeUps, 0.99);
        double p999 = PercentileMicros(wakeUps, 0.999);
        double max = static_cast<double>(wakeUps.back()) / 1000.0;
        double allP99 = PercentileMicros(all, 0.99);
        state.counters["p50_us"] = p50;
        state.counters["p99_us"] = p99;
        state.counters["p999_us"] = p999;
        state.counters["max_us"] = max;
        state.counters["catch_ups"] = run.catchUpCount;
        state.counters["skipped"] = static_cast<double>(run.skipped);
        state.counters["all_ticks_p99_us"] = allP99;
        std::printf(
            "timer %u ms, %d wake-ups (%s): lateness p50 %.1f us, p99 %.1f us, p99.9 %.1f us, "
            "max %.1f us; catch-up ticks %d, skipped deadlines %lld, all ticks p99 %.1f us\n",
            periodMs, run.wakeUpCount, run.realtime ? "SCHED_FIFO" : "normal scheduling", p50, p99,
            p999, max, run.catchUpCount, static_cast<long long>(run.skipped), allP99);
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
