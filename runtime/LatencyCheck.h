// LatencyCheck: will this PC keep a board fed? It runs the update cycle's own periodic timer
// (platform/PeriodicTimer.h) at 1 ms and at 4 ms for a while and, where a board (or the
// simulator) is given, times the board's answer to a request; then it recommends the highest
// PollFrequency and the MaxBufferLevel this PC keeps fed with margin.
//
// The measurement follows bench_platform_timer: each tick reads the clock and the deadline it
// was due at (TimerTickDeadline); a tick whose deadline had already passed when the tick before
// it ended is a catch-up (counted, not taken as a wake-up's lateness). The round trip is a
// discovery request sent to the board's own address and port 62095, which any board answers
// with its identity at any time without touching its session, so the check can run beside a
// connected instance; it sends to that one address only.
//
// The recommendation (Recommend, pure and tested on its own): a report reaches the plug-in
// late by the timer's lateness plus the board's round trip. The highest PollFrequency of the
// configuration window's range whose period covers the usual delay (the timer's p99 plus the
// round trip's p99) is recommended, so nearly every tick finds its report; MaxBufferLevel by
// the configuration check's own rule (configcheck::MinimumBufferLevel) with the worst delay
// (the timer's maximum plus the round trip's p99) on top, so the board's buffer rides out the
// longest stall seen without running empty.
//
// Any thread but the update cycle's; blocks for about twice the given seconds. Allocates.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace latency {

struct TimerFigures {
    int periodMs = 0;
    int64_t wakeUps = 0;
    int64_t catchUps = 0;  // ticks owed after a late one, run at once
    double p50Us = 0.0;    // wake-up lateness
    double p99Us = 0.0;
    double maxUs = 0.0;
    bool ran = false;  // false when no timer could be started
};

struct RoundTripFigures {
    bool measured = false;
    int sent = 0;
    int answered = 0;
    double p50Us = 0.0;
    double p99Us = 0.0;
    double maxUs = 0.0;
};

struct Recommendation {
    int pollFrequency = 0;      // Hz, 0 when no timer ran
    int maxBufferLevel = 0;     // vectors
    double usualDelayMs = 0.0;  // what the rate allows for
    double worstDelayMs = 0.0;  // what the buffer allows for
};

struct Report {
    TimerFigures fast;  // 1 ms
    TimerFigures slow;  // 4 ms
    RoundTripFigures roundTrip;
    Recommendation recommendation;
};

struct Options {
    double seconds = 30.0;      // per timer period
    uint32_t boardAddress = 0;  // network order; 0: no round trip
};

// Whether the latency check may send to this board: when OSTREL_ADAPTERS restricts the
// plug-in's adapters (every test and demo sets it), the board must lie in one of their
// subnets. False with a reason.
bool BoardAllowed(uint32_t boardAddress, std::string* error);

// Runs the whole check. `cancel` (may be null) ends it early, with what was measured so far.
Report Run(const Options& options, const std::atomic<bool>* cancel = nullptr);

Recommendation Recommend(const TimerFigures& fast, const TimerFigures& slow,
                         const RoundTripFigures& roundTrip);

// The report as the host program prints it and the diagnostics window shows it.
std::string Format(const Report& report);

}  // namespace latency
