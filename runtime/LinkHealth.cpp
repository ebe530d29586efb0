// LinkHealth (see LinkHealth.h).
#include "runtime/LinkHealth.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "link/Protocol.h"

void LinkHealth::SessionStarted(int64_t nowNs, int64_t wallSeconds) {
    // The next report opens the new session's timing: the silence between the old session's
    // last report and the new one's first is the reconnection, not a late report. The rates
    // count from here.
    lastReportNs = 0;
    // The per-second rates start counting from the session start, not from the previous second's
    // mark.
    lastSecondNs = nowNs;
    reportsAtLastSecond = reports.load(std::memory_order_relaxed);
    sessionStarts.fetch_add(1, std::memory_order_relaxed);
    lastSessionStart.store(wallSeconds, std::memory_order_relaxed);
}

// Example: with periodMs 4, a 9 ms gap exceeds 8 ms, so it counts as late and raises the largest
// gap to 9 if that is larger. A periodMs of 0 or less is taken as 1. A first report after a
// session start, or a time not after the previous report, counts only toward reports.
void LinkHealth::ReportReceived(int64_t nowNs, int periodMs) {
    reports.fetch_add(1, std::memory_order_relaxed);
    if (lastReportNs != 0 && nowNs > lastReportNs) {
        const double gapMs = static_cast<double>(nowNs - lastReportNs) / 1e6;
        if (gapMs > 2.0 * std::max(periodMs, 1)) {
            lateReports.fetch_add(1, std::memory_order_relaxed);
        }
        Raise(largestGapMs, gapMs);
    }
    lastReportNs = nowNs;
}

// Turns a cumulative counter into a delta and stores it as the new last value. Example: last 500
// and now 20 gives 20, taking the counter as restarted from 0.
uint32_t LinkHealth::Advance(uint32_t now, uint32_t& last) {
    // The link's counter restarts at 0 when the link is opened again.
    const uint32_t delta = now >= last ? now - last : now;
    last = now;
    return delta;
}

// sent is used as this span's count as given, while foreignCount and shortCount are cumulative
// counters passed through Advance. Example: 245 new reports over 0.98 s give 250 reports per
// second.
void LinkHealth::SecondElapsed(int64_t nowNs, uint32_t sent, double frequency,
                               uint32_t foreignCount, uint32_t shortCount) {
    const uint64_t total = reports.load(std::memory_order_relaxed);
    // The first call has no start of its span: it takes the span as one second.
    const double seconds = lastSecondNs != 0 && nowNs > lastSecondNs
                               ? static_cast<double>(nowNs - lastSecondNs) / 1e9
                               : 1.0;
    reportsPerSecond.store(static_cast<double>(total - reportsAtLastSecond) / seconds,
                           std::memory_order_relaxed);
    sentPerSecond.store(static_cast<double>(sent) / seconds, std::memory_order_relaxed);
    reportsAtLastSecond = total;
    lastSecondNs = nowNs;
    pollFrequency.store(frequency, std::memory_order_relaxed);
    foreignDropped.fetch_add(Advance(foreignCount, lastForeign), std::memory_order_relaxed);
    shortDropped.fetch_add(Advance(shortCount, lastShort), std::memory_order_relaxed);
}

// Only valid with a single writer: a concurrent writer could store a smaller value between the
// load and the store.
void LinkHealth::Raise(std::atomic<double>& value, double candidate) {
    // One writer: a load and a store are enough.
    if (candidate > value.load(std::memory_order_relaxed)) {
        value.store(candidate, std::memory_order_relaxed);
    }
}

// Each field is loaded on its own, so one Figures can mix values from before and after a
// concurrent update.
LinkHealth::Figures LinkHealth::Read() const {
    Figures f;
    f.reportsPerSecond = reportsPerSecond.load(std::memory_order_relaxed);
    f.sentPerSecond = sentPerSecond.load(std::memory_order_relaxed);
    f.pollFrequency = pollFrequency.load(std::memory_order_relaxed);
    f.reports = reports.load(std::memory_order_relaxed);
    f.lateReports = lateReports.load(std::memory_order_relaxed);
    f.largestGapMs = largestGapMs.load(std::memory_order_relaxed);
    f.foreignDropped = foreignDropped.load(std::memory_order_relaxed);
    f.shortDropped = shortDropped.load(std::memory_order_relaxed);
    f.sessionStarts = sessionStarts.load(std::memory_order_relaxed);
    f.lastSessionStart = lastSessionStart.load(std::memory_order_relaxed);
    return f;
}

namespace linkhealth {

// Reads each snapshot from its end as its newest entries and, on equal times, takes from first.
// Example: first {1,3,5} and second {2,4} with wanted 3 merge to 5,4,3, and out gets 3,4,5.
// Returns at most min(capacity, kCapacity) entries, oldest first.
size_t LastDatagrams(const DatagramRing& first, const DatagramRing& second,
                     DatagramRing::Entry* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    DatagramRing::Entry a[DatagramRing::kCapacity];
    DatagramRing::Entry b[DatagramRing::kCapacity];
    const size_t wanted = std::min(capacity, DatagramRing::kCapacity);
    const size_t na = first.Snapshot(a, wanted);
    const size_t nb = second.Snapshot(b, wanted);
    // Merge from the newest end, then the newest `wanted` stand at the end of out.
    size_t ia = na;
    size_t ib = nb;
    size_t count = 0;
    DatagramRing::Entry merged[DatagramRing::kCapacity];
    while (count < wanted && (ia > 0 || ib > 0)) {
        const bool takeA = ib == 0 || (ia > 0 && a[ia - 1].timeNs >= b[ib - 1].timeNs);
        merged[count++] = takeA ? a[--ia] : b[--ib];
    }
    for (size_t i = 0; i < count; ++i) out[i] = merged[count - 1 - i];
    return count;
}

int FormatDatagram(const DatagramRing::Entry& entry, int64_t nowNs, char* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    // The entry's time minus nowNs, in seconds.
    const double age = static_cast<double>(entry.timeNs - nowNs) / 1e9;
    const char* direction = entry.direction == DatagramRing::Direction::Sent ? "out" : "in ";
    // Commands without a name are printed as hexadecimal numbers in the same column.
    const char* name = ostrel::CommandName(entry.command);
    int n = 0;
    if (name != nullptr) {
        n = std::snprintf(out, capacity, "%8.3f s  %s  %-22s %5u", age, direction, name,
                          static_cast<unsigned>(entry.length));
    } else {
        n = std::snprintf(out, capacity, "%8.3f s  %s  0x%-20X %5u", age, direction,
                          static_cast<unsigned>(entry.command),
                          static_cast<unsigned>(entry.length));
    }
    if (n < 0) {
        out[0] = '\0';
        return 0;
    }
    // snprintf returns the length it wanted; the min gives the characters actually written when
    // the text was truncated to capacity - 1.
    return std::min(n, static_cast<int>(capacity) - 1);
}

int FormatFigures(const LinkHealth::Figures& f, char* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    // Stays "none" when no session has started or when localtime_r fails.
    char started[32] = "none";
    if (f.lastSessionStart != 0) {
        const auto clock = static_cast<std::time_t>(f.lastSessionStart);
        std::tm local{};
        if (localtime_r(&clock, &local) != nullptr) {
            std::strftime(started, sizeof started, "%H:%M:%S", &local);
        }
    }
    const int n = std::snprintf(
        out, capacity,
        "Reports/s: %.0f of %g Hz\nSent/s: %.0f of %g Hz\nLate reports: %" PRIu64 " of %" PRIu64
        ", largest gap %.1f ms\nDropped: %" PRIu64 " wrong sender, %" PRIu64
        " short\nSession restarts: %u, last start %s",
        f.reportsPerSecond, f.pollFrequency, f.sentPerSecond, f.pollFrequency, f.lateReports,
        f.reports, f.largestGapMs, f.foreignDropped, f.shortDropped, f.Restarts(), started);
    if (n < 0) {
        out[0] = '\0';
        return 0;
    }
    // As in FormatDatagram, a negative snprintf result leaves empty text, and a truncated one
    // reports capacity - 1 characters.
    return std::min(n, static_cast<int>(capacity) - 1);
}

}  // namespace linkhealth
