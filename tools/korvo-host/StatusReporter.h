// StatusReporter: the host program's one-line live status of an instance (script command
// "status").
//
// A machine builder watching a run wants to see, without reading the event log, whether the
// plug-in talks to its board, whether the drives are armed, where the motors are and how many
// status reports arrive. Everything on the line is read from the host's side, as an operator's
// screen would show it, plus the board's own armed state when the simulator is embedded:
//
//   [status 12.34s] instance 0: connected, enabled, board armed, 100 reports/s,
//     positions 0=0 1=1234 2=-50, error "..."
//
// - connected: the plug-in passed at least one status report to the host since the last line
//   (it gives the executing move id with koMotionSetMoveID once per report);
// - enabled: the host's machine enable state;
// - board armed / board disarmed: the simulated board's own state (board N of --sim); without
//   an embedded simulator the word is left out;
// - reports/s: those move id calls of this instance per second since the last line (the last
//   second for the first line);
// - positions: the last koMotionSetPos of every motor the host has enabled;
// - error: the host's last-error text, when there is one (cut at 60 characters).
//
// Lines are printed on demand (Line) or every MS milliseconds by a thread per instance (Every,
// until Off or StopAll). Each line is written with one call, so it never interleaves with the
// script's own output. Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "host/KorvoCore.h"
#include "tools/korvo-host/CoreBinding.h"

namespace korvohost {

class StatusReporter {
public:
    // The simulated board's armed state for an instance: 1 armed, 0 not, -1 unknown.
    using BoardQuery = std::function<int(int instance)>;

    explicit StatusReporter(const CoreApi& core);
    ~StatusReporter();
    StatusReporter(const StatusReporter&) = delete;
    StatusReporter& operator=(const StatusReporter&) = delete;

    // Where the board's armed state comes from (none: the word is left out).
    void SetBoardQuery(BoardQuery query);

    // The instance's status line now (no line break). Advances the instance's sample.
    std::string Line(int instance);
    // Prints a line every periodMs milliseconds (replacing an earlier period of the instance).
    void Every(int instance, int periodMs);
    // Stops the instance's periodic lines; StopAll stops every one.
    void Off(int instance);
    void StopAll();

    // Shortest period Every accepts.
    static constexpr int kMinPeriodMs = 50;

private:
    struct Sample {
        bool started = false;
        uint64_t nextSeq = 0;  // first event not yet counted
        std::chrono::steady_clock::time_point time;
    };
    struct Printer {
        std::thread thread;
        bool stop = false;
    };

    // Move id calls of the instance since the sample, and the seconds they cover.
    void CountReports(int instance, uint64_t* reports, double* seconds);
    void Run(int instance, int periodMs);

    const CoreApi& core;
    std::mutex lock;  // guards samples, printers' stop flags and the board query
    std::condition_variable wake;
    BoardQuery boardQuery;
    Sample samples[KO_MAX_INSTANCES];
    Printer printers[KO_MAX_INSTANCES];
    const std::chrono::steady_clock::time_point begin;
};

}  // namespace korvohost
