// TickTiming: the measured-time periods of the update cycle (see TickTiming.h).
#include "runtime/TickTiming.h"

TickTiming::Due TickTiming::Advance(int64_t now, double frequency) {
    Due due;
    if (!started) return due;
    // A counter that went backwards or a frequency that is not positive adds nothing rather
    // than a negative or infinite time.
    if (now > lastTick && frequency > 0.0) {
        const double elapsedMs = static_cast<double>(now - lastTick) / frequency * 1000.0;
        secondMs += elapsedMs;
        refreshMs += elapsedMs;
    }
    due.refresh = refreshMs >= kRefreshPeriodMs;
    due.rateCheck = secondMs >= kRatePeriodMs;
    return due;
}
