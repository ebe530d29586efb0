// The arithmetic of the update cycle's measured periods: the rate-warning threshold, the 100 ms
// refresh and the one-second rate check, and the restart after ticks that end early. Tested on
// the numbers, because a live rate test would hinge on the machine's load.
#include <gtest/gtest.h>

#include "runtime/TickTiming.h"

namespace {

TEST(TickTiming, RateWarningThresholdIsStrictlyBelowEightyPercentOfThePollRate) {
    struct Case {
        double pollFrequency;
        uint32_t packets;
        bool reduced;
    } cases[] = {
        {250, 200, false}, {250, 199, true}, {250, 250, false}, {250, 0, true},
        {100, 80, false},  {100, 79, true},  {150, 120, false}, {150, 119, true},
        {2, 2, false},     {2, 1, true},     {0, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TickTiming::RateIsReduced(c.pollFrequency, c.packets), c.reduced)
            << c.pollFrequency << " Hz, " << c.packets << " packets";
    }
}

// Counter at 1 000 000 counts per second: one count is a microsecond.
constexpr double kFrequency = 1e6;

TEST(TickTiming, RefreshEveryHundredAndRateCheckEveryThousandMillisecondsOfMeasuredTime) {
    TickTiming timing;
    int64_t now = 0;
    timing.Stamp(now);
    int refreshes = 0;
    int checks = 0;
    int firstCheckTick = 0;
    for (int tick = 1; tick <= 500; ++tick) {  // 4 ms ticks: two seconds
        now += 4000;
        const TickTiming::Due due = timing.Advance(now, kFrequency);
        if (due.refresh) {
            ++refreshes;
            timing.RefreshDone();
        }
        if (due.rateCheck) {
            if (checks++ == 0) firstCheckTick = tick;
            timing.SecondDone();
        }
        timing.Stamp(now);
    }
    EXPECT_EQ(refreshes, 20);
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(firstCheckTick, 250);
}

TEST(TickTiming, ASlowTimerStillChecksOncePerMeasuredSecond) {
    TickTiming timing;
    int64_t now = 0;
    timing.Stamp(now);
    now += 1'250'000;  // one tick that took 1.25 s
    const TickTiming::Due due = timing.Advance(now, kFrequency);
    EXPECT_TRUE(due.refresh);
    EXPECT_TRUE(due.rateCheck);
    EXPECT_DOUBLE_EQ(timing.SecondMs(), 1250.0);
}

TEST(TickTiming, ARestartedMeasurementCountsOnlyFromItsFirstTick) {
    TickTiming timing;
    EXPECT_FALSE(timing.Advance(123456789, kFrequency).rateCheck) << "no start yet";
    timing.Stamp(0);
    timing.Advance(900'000, kFrequency);
    EXPECT_DOUBLE_EQ(timing.SecondMs(), 900.0);

    // Disconnected for ten seconds: the ticks in between ended early.
    timing.Restart();
    EXPECT_EQ(timing.SecondMs(), 0.0);
    const int64_t reconnected = 10'900'000;
    const TickTiming::Due first = timing.Advance(reconnected, kFrequency);
    EXPECT_FALSE(first.refresh);
    EXPECT_FALSE(first.rateCheck);
    timing.Stamp(reconnected);
    const TickTiming::Due next = timing.Advance(reconnected + 4000, kFrequency);
    EXPECT_FALSE(next.rateCheck);
    EXPECT_DOUBLE_EQ(timing.SecondMs(), 4.0);
}

TEST(TickTiming, ACounterThatDoesNotAdvanceAddsNothing) {
    TickTiming timing;
    timing.Stamp(1000);
    timing.Advance(500, kFrequency);
    timing.Advance(1000, 0.0);
    EXPECT_EQ(timing.SecondMs(), 0.0);
}

}  // namespace
