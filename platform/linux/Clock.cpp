// The system's one clock on Linux: CLOCK_MONOTONIC read in nanoseconds.
//
// The update cycle measures tick spacing as (counter difference) / frequency, the way it would
// with a hardware performance counter. Reporting the monotonic clock in nanoseconds with a
// frequency of 1e9 keeps that arithmetic exact and lets the periodic timer, the tests and the
// simulator all read the same time base. CLOCK_MONOTONIC (not _RAW) is what clock_nanosleep
// deadlines use, so timer deadlines and measured times never drift apart.
#include "platform/Clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;

}  // namespace

int64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

bool QueryPerformanceCounter(int64_t* value) {
    if (value == nullptr) return false;
    *value = MonotonicNanoseconds();
    return true;
}

bool QueryPerformanceFrequency(int64_t* frequency) {
    if (frequency == nullptr) return false;
    *frequency = kNanosPerSecond;
    return true;
}

void SleepMs(uint32_t ms) {
    // An absolute deadline makes the sleep immune to signals that interrupt it part way: the
    // retry sleeps only for what is left, never the whole interval again.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= kNanosPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNanosPerSecond;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace platform
