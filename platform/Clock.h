// Monotonic performance counter and millisecond sleep: the one clock of the system.
#pragma once

#include <cstdint>

namespace platform {

// Counter value of a monotonic clock; always succeeds on this platform.
bool QueryPerformanceCounter(int64_t* value);
// Counts per second of that counter.
bool QueryPerformanceFrequency(int64_t* frequency);
// Monotonic time in nanoseconds (same clock as the counter).
int64_t MonotonicNanoseconds();
// Sleeps at least ms milliseconds. Blocks.
void SleepMs(uint32_t ms);

}  // namespace platform
