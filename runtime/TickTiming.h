// TickTiming: the measured-time periods of one instance's update cycle.
//
// A full tick (one that got past the connection checks) adds the time since the previous full
// tick to two accumulators: at 100 ms the host and the windows are refreshed, at 1000 ms the
// packet rates of the last second are checked against 0.8 x the poll rate. Time is measured,
// not counted in ticks, so a late or slow timer still refreshes and checks on time.
//
// Each instance keeps its own accumulators; the tick mirrors them into the process-wide values
// (LastTickTime, SecondAccumulator, RefreshAccumulator) that the diagnostics window shows. With
// one shared set, the ticks of several instances would add up into one second, and the
// instance that happened to close it would judge a fraction of a second's packets: a false
// rate warning. Ticks that end early (not connected, timed out) restart the measurement, so
// the first second after a connection counts only connected time.
//
// Timer thread only; no allocation, no lock.
#pragma once

#include <cstdint>

class TickTiming {
public:
    static constexpr double kRefreshPeriodMs = 100.0;
    static constexpr double kRatePeriodMs = 1000.0;
    // A second with fewer packets than this share of the poll rate draws a warning.
    static constexpr double kRateThreshold = 0.8;

    struct Due {
        bool refresh = false;    // 100 ms gathered: refresh the host and the windows
        bool rateCheck = false;  // a second gathered: check the packet rates
    };

    // The next full tick starts a new measurement: it adds nothing and both accumulators start
    // from 0.
    void Restart() {
        started = false;
        secondMs = 0.0;
        refreshMs = 0.0;
    }

    // A full tick ends at counter value `now` (`frequency` counts per second): adds the time
    // since the previous full tick and says what is due. The first tick of a measurement only
    // takes its start.
    Due Advance(int64_t now, double frequency);

    // The refresh was done / the rates were checked: that accumulator starts again from 0.
    void RefreshDone() { refreshMs = 0.0; }
    void SecondDone() { secondMs = 0.0; }

    // The counter value the next tick measures from (read at the very end of a tick).
    void Stamp(int64_t now) {
        lastTick = now;
        started = true;
    }

    double SecondMs() const { return secondMs; }
    double RefreshMs() const { return refreshMs; }
    bool Started() const { return started; }

    // True when `packets` in one second is below 0.8 x pollFrequency (strict: at 250 Hz, 200
    // packets pass and 199 warn).
    static bool RateIsReduced(double pollFrequency, uint32_t packets) {
        return kRateThreshold * pollFrequency > static_cast<double>(packets);
    }

private:
    bool started = false;
    int64_t lastTick = 0;
    double secondMs = 0.0;
    double refreshMs = 0.0;
};
