// The latency check; see LatencyCheck.h.
#include "runtime/LatencyCheck.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/ConfigurationCheck.h"
#include "link/Protocol.h"
#include "platform/Adapters.h"
#include "platform/Clock.h"
#include "platform/PeriodicTimer.h"
#include "platform/Thread.h"
#include "platform/UdpSocket.h"

namespace latency {

namespace {

// The configuration window's range of PollFrequency, highest first.
constexpr int kFrequencies[] = {250, 200, 125, 100, 50, 25, 10, 2};

// Shared between MeasureTimer and the timer's ticks: the tick writes the fields, and MeasureTimer
// reads them only after TimerKill has returned.
struct TimerRun {
    int64_t periodNs = 0;
    // Lateness of each counted wake-up in nanoseconds; once all slots are used, further wake-ups
    // are neither stored nor counted, though catch-ups still are.
    std::vector<int64_t> wakeUps;  // sized before the timer starts: no allocation per tick
    size_t wakeUpCount = 0;
    int64_t catchUps = 0;
    int64_t previousEnd = 0;
    bool first = true;

    // A tick whose deadline is 0 stores nothing and only records its end time. The first tick with
    // a deadline is never a catch-up because no earlier tick ended. After that, a tick whose
    // deadline had already passed when the previous tick ended counts as a catch-up.
    static void Tick(uint32_t, void* user) {
        const int64_t now = platform::MonotonicNanoseconds();
        auto* run = static_cast<TimerRun*>(user);
        const int64_t deadline = platform::TimerTickDeadline();
        if (deadline != 0) {
            if (!run->first && run->previousEnd >= deadline) {
                ++run->catchUps;
            } else if (run->wakeUpCount < run->wakeUps.size()) {
                run->wakeUps[run->wakeUpCount++] = now - deadline;
            }
            run->first = false;
        }
        // The end is read after the tick's own work, so that work is part of the next tick's
        // catch-up test.
        run->previousEnd = platform::MonotonicNanoseconds();
    }
};

// Reorders values, because nth_element partially sorts them, and returns microseconds. With 200
// values, a share of 0.99 gives k = 198 and 0.50 gives k = 100; the min keeps a share of 1.0 at
// the last element.
double Percentile(std::vector<int64_t>& values, double share) {
    if (values.empty()) return 0.0;
    const size_t k = std::min(values.size() - 1, static_cast<size_t>(share * values.size()));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(k), values.end());
    return static_cast<double>(values[k]) / 1000.0;
}

// Sleeps in short steps until `until` (monotonic ns) or cancel.
void SleepUntil(int64_t until, const std::atomic<bool>* cancel) {
    // Checks the clock and cancel every 20 ms, so it can overrun `until` or a cancel by up to one
    // step.
    while (platform::MonotonicNanoseconds() < until && !(cancel && cancel->load())) {
        platform::SleepMs(20);
    }
}

TimerFigures MeasureTimer(int periodMs, double seconds, const std::atomic<bool>* cancel) {
    TimerFigures figures;
    figures.periodMs = periodMs;
    TimerRun run;
    run.periodNs = static_cast<int64_t>(periodMs) * 1000000;
    // One slot per expected tick plus 64 spare: 30 s at 4 ms gives 7500 + 64 = 7564 slots.
    run.wakeUps.assign(static_cast<size_t>(seconds * 1000.0 / periodMs) + 64, 0);
    const int64_t start = platform::MonotonicNanoseconds();
    const uint32_t timer =
        platform::TimerStart(static_cast<uint32_t>(periodMs), &TimerRun::Tick, &run);
    // A timer that cannot start leaves ran false, and Recommend and Format treat the run as
    // absent.
    if (timer == 0) return figures;
    SleepUntil(start + static_cast<int64_t>(seconds * 1e9), cancel);
    platform::TimerKill(timer);
    figures.ran = true;
    // Only the filled slots are copied, so Percentile's reordering leaves run untouched.
    std::vector<int64_t> late(run.wakeUps.begin(),
                              run.wakeUps.begin() + static_cast<long>(run.wakeUpCount));
    figures.wakeUps = static_cast<int64_t>(late.size());
    figures.catchUps = run.catchUps;
    figures.p50Us = Percentile(late, 0.50);
    figures.p99Us = Percentile(late, 0.99);
    figures.maxUs = late.empty()
                        ? 0.0
                        : static_cast<double>(*std::max_element(late.begin(), late.end())) / 1000.0;
    return figures;
}

// Discovery requests to the board every 10 ms for `seconds`; each answer's time.
RoundTripFigures MeasureRoundTrip(uint32_t board, double seconds, const std::atomic<bool>* cancel) {
    RoundTripFigures figures;
    platform::UdpSocket socket;
    // Without a socket, measured stays false and Format prints the line for no board.
    if (!socket.Open(0, 0)) return figures;
    figures.measured = true;
    std::vector<int64_t> times;
    const uint32_t request[3] = {ostrel::DiscoveryMagic, ostrel::DISCOVER, 0};
    const int64_t end = platform::MonotonicNanoseconds() + static_cast<int64_t>(seconds * 1e9);
    uint8_t buffer[1500];
    while (platform::MonotonicNanoseconds() < end && !(cancel && cancel->load())) {
        const int64_t sent = platform::MonotonicNanoseconds();
        // A failed send ends the whole measurement and keeps what has been timed so far.
        if (socket.SendTo(board, ostrel::DiscoveryPort, request, sizeof request) <= 0) break;
        ++figures.sent;
        // The answer, or 100 ms: a board answers within a millisecond or two.
        for (;;) {
            // The wait is counted from the send, so datagrams that are skipped do not extend the
            // 100 ms.
            const int64_t left = sent + 100000000 - platform::MonotonicNanoseconds();
            // left / 1000 turns the remaining nanoseconds into microseconds; a timeout or wait
            // failure counts the request as unanswered.
            if (left <= 0 || socket.WaitReadable(left / 1000) != 1) break;
            uint32_t from = 0;
            uint16_t port = 0;
            const int n = socket.ReceiveFrom(buffer, sizeof buffer, &from, &port);
            // Datagrams shorter than 8 bytes, from another address, or carrying another code are
            // skipped, and waiting continues for the rest of the 100 ms.
            if (n >= 8 && from == board) {
                uint32_t code = 0;
                // The reply code sits at byte offset 4; memcpy reads it without an unaligned
                // access.
                std::memcpy(&code, buffer + 4, sizeof code);
                if (code == ostrel::DISCOVER_REPLY) {
                    times.push_back(platform::MonotonicNanoseconds() - sent);
                    ++figures.answered;
                    break;
                }
            }
        }
        // Paces requests at one per 10 ms counted from each send; an answer slower than 10 ms lets
        // the next request go at once.
        SleepUntil(sent + 10000000, cancel);
    }
    figures.p50Us = Percentile(times, 0.50);
    figures.p99Us = Percentile(times, 0.99);
    figures.maxUs =
        times.empty() ? 0.0
                      : static_cast<double>(*std::max_element(times.begin(), times.end())) / 1000.0;
    return figures;
}

}  // namespace

// An unset or empty OSTREL_ADAPTERS allows every board. Otherwise up to 16 parsed entries are
// tried, and the board matches an entry when both agree on every bit of that entry's mask.
bool BoardAllowed(uint32_t board, std::string* error) {
    const char* restriction = std::getenv("OSTREL_ADAPTERS");
    if (restriction == nullptr || *restriction == '\0') return true;
    platform::AdapterEntry adapters[16];
    const int count = platform::ParseAdapterOverride(restriction, adapters, 16);
    for (int i = 0; i < count; ++i) {
        if ((adapters[i].address & adapters[i].mask) == (board & adapters[i].mask)) return true;
    }
    if (error != nullptr) {
        *error =
            std::string("the board address lies outside the adapters OSTREL_ADAPTERS allows (") +
            restriction + "): nothing is sent to it";
    }
    return false;
}

Recommendation Recommend(const TimerFigures& fast, const TimerFigures& slow,
                         const RoundTripFigures& roundTrip) {
    Recommendation out;
    // The update cycle runs at 4 ms and slower: the 4 ms timer's worst wake-up is what a
    // report's handling can be late by; the 1 ms timer shows the same system's resolution and
    // counts only where the 4 ms run did not happen.
    const TimerFigures& timer = slow.ran ? slow : fast;
    // Neither timer ran, so the recommendation stays all zero, which Format reports as nothing.
    if (!timer.ran) return out;
    const double answerMs =
        roundTrip.measured && roundTrip.answered > 0 ? roundTrip.p99Us / 1000.0 : 0.0;
    out.usualDelayMs = timer.p99Us / 1000.0 + answerMs;
    // The max keeps the worst delay no smaller than the usual one.
    out.worstDelayMs = std::max(timer.maxUs / 1000.0 + answerMs, out.usualDelayMs);
    for (int frequency : kFrequencies) {
        // Integer division: 125 Hz gives 8 ms and 250 Hz gives 4 ms.
        const double periodMs = 1000 / frequency;  // whole milliseconds, as the update cycle
        if (out.usualDelayMs <= periodMs) {
            out.pollFrequency = frequency;
            break;
        }
    }
    // A delay that no period in the range covers falls back to the slowest entry, 2 Hz.
    if (out.pollFrequency == 0) out.pollFrequency = kFrequencies[std::size(kFrequencies) - 1];
    out.maxBufferLevel = configcheck::MinimumBufferLevel(out.pollFrequency, out.worstDelayMs);
    return out;
}

// The 1 ms run comes first, then the 4 ms run. A board's round trip runs on a second thread during
// the 4 ms run, so the whole check takes about twice options.seconds.
Report Run(const Options& options, const std::atomic<bool>* cancel) {
    Report report;
    report.fast = MeasureTimer(1, options.seconds, cancel);
    if (options.boardAddress != 0) {
        // The round trip while the 4 ms timer runs, as the update cycle's traffic does.
        platform::Thread probe;
        // The lambda writes report.roundTrip by reference; Join finishes before Recommend reads
        // it. If the thread cannot start, roundTrip keeps its defaults.
        const bool started = probe.Start([&] {
            report.roundTrip = MeasureRoundTrip(options.boardAddress, options.seconds, cancel);
        });
        report.slow = MeasureTimer(4, options.seconds, cancel);
        if (started) probe.Join(platform::AutoResetEvent::kInfinite);
    } else {
        report.slow = MeasureTimer(4, options.seconds, cancel);
    }
    report.recommendation = Recommend(report.fast, report.slow, report.roundTrip);
    return report;
}

std::string Format(const Report& report) {
    std::string out;
    char line[256];
    for (const TimerFigures* t : {&report.fast, &report.slow}) {
        if (!t->ran) {
            std::snprintf(line, sizeof line, "timer %d ms: could not be started\n", t->periodMs);
        } else {
            // The tick count adds catch-ups back to the counted wake-ups.
            std::snprintf(line, sizeof line,
                          "timer %d ms: %lld ticks, lateness p50 %.0f us, p99 %.0f us, max %.0f "
                          "us, catch-up ticks %lld\n",
                          t->periodMs, static_cast<long long>(t->wakeUps + t->catchUps), t->p50Us,
                          t->p99Us, t->maxUs, static_cast<long long>(t->catchUps));
        }
        out += line;
    }
    if (report.roundTrip.measured) {
        std::snprintf(line, sizeof line,
                      "round trip: %d of %d answered, p50 %.0f us, p99 %.0f us, max %.0f us\n",
                      report.roundTrip.answered, report.roundTrip.sent, report.roundTrip.p50Us,
                      report.roundTrip.p99Us, report.roundTrip.maxUs);
        out += line;
    } else {
        out += "round trip: no board given\n";
    }
    const Recommendation& r = report.recommendation;
    if (r.pollFrequency > 0) {
        std::snprintf(line, sizeof line,
                      "recommended: PollFrequency=%d MaxBufferLevel=%d (reports usually up to "
                      "%.1f ms late, at worst %.1f ms)\n",
                      r.pollFrequency, r.maxBufferLevel, r.usualDelayMs, r.worstDelayMs);
    } else {
        std::snprintf(line, sizeof line, "recommended: nothing (no timer ran)\n");
    }
    out += line;
    return out;
}

}  // namespace latency
