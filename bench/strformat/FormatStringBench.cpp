// FormatString against snprintf producing the same texts, and the cost of a switched-off trace.
//
// Goals: a formatted message costs at most twice what snprintf into a stack buffer costs for
// the same text, and exactly one heap allocation (the CString block). The binary replaces
// malloc, calloc and realloc with counting wrappers around glibc's own, so every allocation
// made while formatting is seen, whoever makes it. After the runs a table prints each pair,
// their ratio and the allocations per formatted string.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "StrFormat/FormatString.h"
#include "runtime/DebugConsole.h"

extern "C" {
// glibc's own allocator entry points; the wrappers below forward to them, so replacing malloc does
// not call back into itself.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);

// One total for the whole process, counting calls from every thread, the benchmark library
// included; relaxed ordering is enough because only the total is read.
std::atomic<long> allocationCount{0};

void* malloc(size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);  // a new block or a resize
    return __libc_realloc(block, size);
}
}

namespace {

// Allocations per iteration, reported as a counter beside the time.
class AllocationCounter {
public:
    // Takes the total before the benchmark's loop; the destructor runs after the loop, when the
    // benchmark function returns.
    explicit AllocationCounter(benchmark::State& state) : state(state), start(allocationCount) {}
    ~AllocationCounter() {
        // The total is read before the counters map is touched, so inserting the counter is not
        // counted; free is not wrapped and never counts.
        const double allocations = static_cast<double>(allocationCount - start);
        state.counters["allocs/op"] =
            benchmark::Counter(allocations / static_cast<double>(state.iterations()));
    }

private:
    benchmark::State& state;
    long start;
};

void BM_FormatString_AxisKey(benchmark::State& state) {
    const char* device = "OSTREL";
    int axis = 0;
    AllocationCounter count(state);
    for (auto _ : state) {
        // A new CString on each iteration, so every iteration includes building its block and
        // destroying it.
        CString key;
        FormatString(key, "{0}_AXIS{1}_CONFIG", device, axis);
        benchmark::DoNotOptimize(key.Get());
        // The axis cycles from 0 to 7, so the text changes while its length stays the same.
        axis = (axis + 1) & 7;
    }
}
void BM_Snprintf_AxisKey(benchmark::State& state) {
    const char* device = "OSTREL";
    int axis = 0;
    AllocationCounter count(state);
    for (auto _ : state) {
        char key[64];
        // Writes into a stack buffer, so the counter shows what snprintf itself allocates.
        snprintf(key, sizeof key, "%s_AXIS%d_CONFIG", device, axis);
        benchmark::DoNotOptimize(key);
        axis = (axis + 1) & 7;
    }
}

void BM_FormatString_LimitError(benchmark::State& state) {
    int motor = 0;
    AllocationCounter count(state);
    for (auto _ : state) {
        CString text;
        FormatString(text, "ERROR: Limit Switch Low Triggered for Motor {0}", motor);
        benchmark::DoNotOptimize(text.Get());
        motor = (motor + 1) & 7;
    }
}
void BM_Snprintf_LimitError(benchmark::State& state) {
    int motor = 0;
    AllocationCounter count(state);
    for (auto _ : state) {
        char text[96];
        snprintf(text, sizeof text, "ERROR: Limit Switch Low Triggered for Motor %d", motor);
        benchmark::DoNotOptimize(text);
        motor = (motor + 1) & 7;
    }
}

void BM_FormatString_PidError(benchmark::State& state) {
    int code = 0xC000;
    AllocationCounter count(state);
    for (auto _ : state) {
        CString text;
        FormatString(text, "Error Download PID Config. Download Aborted. Code {0:X}", code);
        benchmark::DoNotOptimize(text.Get());
        // Starts at 0xC000 and wraps from 0xFFFF to 0, so for most iterations the code prints as
        // four hex digits.
        code = (code + 1) & 0xFFFF;
    }
}
void BM_Snprintf_PidError(benchmark::State& state) {
    int code = 0xC000;
    AllocationCounter count(state);
    for (auto _ : state) {
        char text[96];
        snprintf(text, sizeof text, "Error Download PID Config. Download Aborted. Code %X", code);
        benchmark::DoNotOptimize(text);
        code = (code + 1) & 0xFFFF;
    }
}

void BM_DebugPrint_SwitchedOff(benchmark::State& state) {
    // The console is switched off before counting starts, so this measures a DebugPrint that has
    // nothing to write.
    DebugConsole::SetEnabled(false);
    int motor = 0;
    AllocationCounter count(state);
    for (auto _ : state) {
        DebugPrint("SET STILL DELAYED Mtr %d: Bfr Seq Mismatch: Ctrl %d Korvo %d\n", motor, 1, 2);
        benchmark::ClobberMemory();
        motor = (motor + 1) & 7;
    }
}

BENCHMARK(BM_FormatString_AxisKey);
BENCHMARK(BM_Snprintf_AxisKey);
BENCHMARK(BM_FormatString_LimitError);
BENCHMARK(BM_Snprintf_LimitError);
BENCHMARK(BM_FormatString_PidError);
BENCHMARK(BM_Snprintf_PidError);
BENCHMARK(BM_DebugPrint_SwitchedOff);

// Keeps each run's time per iteration and allocation count for the closing table.
class PairReporter : public benchmark::ConsoleReporter {
public:
    // Only per-iteration runs are kept, not aggregates; runs with the same name overwrite, so the
    // last one wins before the console output goes on as usual.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            Figures& f = figures[run.benchmark_name()];
            // Per iteration in the run's time unit, which is nanoseconds here because no benchmark
            // sets a unit.
            f.nanoseconds = run.GetAdjustedCPUTime();  // CPU time: the machine is shared
            const auto it = run.counters.find("allocs/op");
            // A run without the counter counts as zero allocations.
            f.allocations = it != run.counters.end() ? it->second.value : 0;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Pairs runs by name; a pair with a missing half is skipped and leaves the goal untouched. For
    // example, 60 ns against 40 ns gives a ratio of 1.50.
    void PrintPairs() const {
        printf("\n%-12s %14s %12s %8s %16s\n", "template", "FormatString", "snprintf", "ratio",
               "allocs/string");
        bool met = true;
        for (const char* name : {"AxisKey", "LimitError", "PidError"}) {
            const auto ours = figures.find(std::string("BM_FormatString_") + name);
            const auto theirs = figures.find(std::string("BM_Snprintf_") + name);
            if (ours == figures.end() || theirs == figures.end()) continue;
            const double ratio = ours->second.nanoseconds / theirs->second.nanoseconds;
            printf("%-12s %11.1f ns %9.1f ns %8.2f %16.2f\n", name, ours->second.nanoseconds,
                   theirs->second.nanoseconds, ratio, ours->second.allocations);
            // The goal needs every printed pair at a ratio of 2 or less and at most one allocation
            // per string on average.
            met = met && ratio <= 2.0 && ours->second.allocations <= 1.0;
        }
        const auto off = figures.find("BM_DebugPrint_SwitchedOff");
        if (off != figures.end()) {
            printf("DebugPrint with the console switched off: %.2f ns\n", off->second.nanoseconds);
        }
        printf("goal (ratio <= 2, one allocation per string): %s\n", met ? "met" : "NOT met");
    }

private:
    struct Figures {
        double nanoseconds = 0;
        double allocations = 0;
    };
    std::map<std::string, Figures> figures;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    PairReporter reporter;
    // The pair table prints only after every benchmark has run.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintPairs();
    benchmark::Shutdown();
    return 0;
}
