// What the per-tick benchmarks share: how many ticks to measure, the calling thread's CPU time,
// and the p50 / p99 / mean of a set of samples in microseconds.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace bench {

// Ticks to measure: OSTREL_BENCH_TICKS, else 20 000.
inline int Samples() {
    const char* text = std::getenv("OSTREL_BENCH_TICKS");
    const int value = text != nullptr ? std::atoi(text) : 0;
    return value > 0 ? value : 20000;
}

inline int64_t ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Figures {
    double p50 = 0.0;
    double p99 = 0.0;
    double mean = 0.0;
};

// Samples in nanoseconds (at least one); figures in microseconds.
inline Figures Summarise(std::vector<int64_t> samples) {
    std::sort(samples.begin(), samples.end());
    Figures f;
    const size_t n = samples.size();
    f.p50 = static_cast<double>(samples[n / 2]) / 1000.0;
    f.p99 = static_cast<double>(samples[std::min(n - 1, n * 99 / 100)]) / 1000.0;
    double sum = 0.0;
    for (int64_t s : samples) sum += static_cast<double>(s);
    f.mean = sum / static_cast<double>(n) / 1000.0;
    return f;
}

}  // namespace bench
