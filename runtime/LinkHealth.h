// LinkHealth: what the board link is doing, for the diagnostics window.
//
// The window's statistics say how fast reports arrive; when a machine stutters the operator
// needs more: are reports late or lost, is something else talking to the plug-in's sockets,
// did the session restart. The instance's timer thread counts those events as they happen
// (one writer, every figure an atomic, no lock, no allocation); the GUI thread reads a copy
// of the figures whenever it refreshes. The last datagrams on the wire come from the links'
// own rings (link/DatagramRing.h); the helpers at the end merge and format them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "link/DatagramRing.h"

class LinkHealth {
public:
    // A copy of the figures. Rates are those of the last whole second.
    struct Figures {
        double reportsPerSecond = 0.0;  // status reports handed out by the stream link
        double sentPerSecond = 0.0;     // datagrams sent on the stream link
        double pollFrequency = 0.0;     // the configured rate both should reach
        uint64_t reports = 0;           // status reports since the first session
        uint64_t lateReports = 0;       // reports that came more than two periods after the last
        double largestGapMs = 0.0;      // the longest time between two reports of a session
        uint64_t foreignDropped = 0;    // datagrams dropped for their sender, both links
        uint64_t shortDropped = 0;      // datagrams dropped as too short, both links
        uint32_t sessionStarts = 0;     // sessions started; every one after the first a restart
        int64_t lastSessionStart = 0;   // wall-clock seconds of the last start, 0 before one
        uint32_t Restarts() const { return sessionStarts > 1 ? sessionStarts - 1 : 0; }
    };

    // ---- Timer thread (the instance's one writer) ----
    // A session has started at monotonic time nowNs (wall-clock seconds wallSeconds): the
    // time since the previous session's last report is no gap between reports.
    void SessionStarted(int64_t nowNs, int64_t wallSeconds);
    // A status report was handed out at nowNs; the instance's timer period is periodMs.
    void ReportReceived(int64_t nowNs, int periodMs);
    // About a second has passed (the tick's rate check, at monotonic time nowNs): the stream
    // link's datagrams sent since the last call, the poll frequency, and the links' present
    // drop counters (which an Open clears: a counter that went down counts from 0 again). The
    // rates are per second of the clock, counted since the last call: the tick's own second
    // is measured in tick time and may be longer.
    void SecondElapsed(int64_t nowNs, uint32_t sent, double pollFrequency, uint32_t foreignCount,
                       uint32_t shortCount);

    // ---- Any thread ----
    Figures Read() const;

private:
    static void Raise(std::atomic<double>& value, double candidate);
    static uint32_t Advance(uint32_t now, uint32_t& last);

    std::atomic<double> reportsPerSecond{0.0};
    std::atomic<double> sentPerSecond{0.0};
    std::atomic<double> pollFrequency{0.0};
    std::atomic<uint64_t> reports{0};
    std::atomic<uint64_t> lateReports{0};
    std::atomic<double> largestGapMs{0.0};
    std::atomic<uint64_t> foreignDropped{0};
    std::atomic<uint64_t> shortDropped{0};
    std::atomic<uint32_t> sessionStarts{0};
    std::atomic<int64_t> lastSessionStart{0};
    // Timer thread only.
    int64_t lastReportNs = 0;
    uint32_t lastForeign = 0;
    uint32_t lastShort = 0;
    uint64_t reportsAtLastSecond = 0;
    int64_t lastSecondNs = 0;
};

namespace linkhealth {

// The newest `capacity` datagrams of two rings (a link each), oldest first. Any thread.
size_t LastDatagrams(const DatagramRing& first, const DatagramRing& second,
                     DatagramRing::Entry* out, size_t capacity);

// One line for a datagram: its age against nowNs in seconds, direction, command name (or the
// code in hex when it has none) and length, e.g. "  -0.012 s  out  OUTPUT_UPDATE  1200".
// Returns the line's length; never writes more than capacity bytes (with the terminator).
int FormatDatagram(const DatagramRing::Entry& entry, int64_t nowNs, char* out, size_t capacity);

// The figures as the window shows them, one per line:
//   "Reports/s: 248 of 250 Hz"
//   "Sent/s: 250 of 250 Hz"
//   "Late reports: 3 of 12345, largest gap 12.0 ms"
//   "Dropped: 0 wrong sender, 0 short"
//   "Session restarts: 1, last start 14:02:33"   ("none" before the first start)
// The time is local wall-clock time. Returns the text's length (cut to capacity).
int FormatFigures(const LinkHealth::Figures& figures, char* out, size_t capacity);

}  // namespace linkhealth
