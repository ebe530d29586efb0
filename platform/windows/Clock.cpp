// The system's one clock on Windows: the performance counter.
//
// The update cycle measures tick spacing as (counter difference) / frequency. The performance
// counter is read in nanoseconds at a frequency of 1e9, as on the other systems: the counter's
// own ticks are converted, split into whole seconds and the rest so the product never overflows
// however long the machine has been up, and the periodic timer, the tests and the simulator all
// read that one time base.
#include "platform/Clock.h"

#include "platform/windows/Win32.h"

namespace platform {

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;

int64_t Frequency() {
    static const int64_t frequency = [] {
        LARGE_INTEGER value{};
        ::QueryPerformanceFrequency(&value);  // never fails since Windows XP
        return value.QuadPart > 0 ? value.QuadPart : 1;
    }();
    return frequency;
}

}  // namespace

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

int64_t MonotonicNanoseconds() {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    const int64_t frequency = Frequency();
    const int64_t seconds = now.QuadPart / frequency;
    const int64_t rest = now.QuadPart % frequency;
    return seconds * kNanosPerSecond + rest * kNanosPerSecond / frequency;
}

void SleepMs(uint32_t ms) {
    // Sleep is never cut short on Windows (no signals), so one call sleeps the whole pause.
    ::Sleep(ms);
}

}  // namespace platform
