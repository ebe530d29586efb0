// The one clock: a monotonic nanosecond counter whose frequency makes counter differences
// convert to milliseconds exactly, and a sleep that never returns early.
#include <gtest/gtest.h>

#include "platform/Clock.h"

namespace {

TEST(Clock, CounterIsMonotonicNanosecondsAtAFrequencyOfOneGigahertz) {
    int64_t frequency = 0;
    ASSERT_TRUE(platform::QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency, 1000000000);

    int64_t first = 0, second = 0;
    ASSERT_TRUE(platform::QueryPerformanceCounter(&first));
    int64_t between = platform::MonotonicNanoseconds();
    ASSERT_TRUE(platform::QueryPerformanceCounter(&second));
    EXPECT_LE(first, between);
    EXPECT_LE(between, second);

    EXPECT_FALSE(platform::QueryPerformanceCounter(nullptr));
    EXPECT_FALSE(platform::QueryPerformanceFrequency(nullptr));
}

TEST(Clock, SleepLastsAtLeastTheTimeAsked) {
    for (uint32_t ms : {0u, 1u, 25u}) {
        int64_t before = platform::MonotonicNanoseconds();
        platform::SleepMs(ms);
        EXPECT_GE(platform::MonotonicNanoseconds() - before, static_cast<int64_t>(ms) * 1000000)
            << ms << " ms";
    }
}

}  // namespace
