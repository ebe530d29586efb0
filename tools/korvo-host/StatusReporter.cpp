// StatusReporter: the live status line (see StatusReporter.h).
#include "tools/korvo-host/StatusReporter.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace korvohost {

namespace {

// Events fetched per kcEventRead call while counting.
constexpr int kChunk = 1024;
// Longest error text shown. A 75-character error becomes its first 60 characters plus "...".
constexpr size_t kErrorShown = 60;
constexpr int64_t kFirstWindowNs = 1000000000;  // the first line looks one second back

// The first held event at or after timeNs (binary search over the log's sequence numbers).
uint64_t FirstEventFrom(const CoreApi& core, int64_t timeNs) {
    // Binary search for the first event whose time is at least timeNs. If every held event is
    // older, the search ends at the last sequence number, which is then still counted. A failed
    // read stops the search early at the current low.
    uint64_t low = core.kcEventOldestSeq();
    uint64_t high = core.kcEventLastSeq();
    // A first sequence number of 0 means an empty log. The 0 returned here keeps CountReports'
    // reading loop from running.
    if (low == 0) return 0;
    KcEvent e;
    while (low < high) {
        const uint64_t mid = low + (high - low) / 2;
        if (core.kcEventRead(mid, &e, 1) != 1) break;
        if (e.timeNs < timeNs) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

}  // namespace

StatusReporter::StatusReporter(const CoreApi& core)
    : core(core), begin(std::chrono::steady_clock::now()) {}

StatusReporter::~StatusReporter() { StopAll(); }

void StatusReporter::SetBoardQuery(BoardQuery query) {
    std::lock_guard<std::mutex> guard(lock);
    boardQuery = std::move(query);
}

// Counts koMotionSetMoveID events of the instance with sequence numbers from the sample's start up
// to last. last is fixed before counting, so events appended meanwhile are left for the next line.
// Line calls this with the lock held.
void StatusReporter::CountReports(int instance, uint64_t* reports, double* seconds) {
    Sample& sample = samples[instance];
    const auto now = std::chrono::steady_clock::now();
    const uint64_t last = core.kcEventLastSeq();
    uint64_t from = sample.nextSeq;
    if (!sample.started) {
        // No earlier line: the last second of the log, measured in the log's own clock.
        KcEvent newest;
        *seconds = 0.0;
        // The first window is measured in the log's own timestamps: one second back from the
        // newest event, covering 1.0 s. With an empty log, seconds stays 0, from stays 0 and the
        // rate comes out as 0.
        if (last != 0 && core.kcEventRead(last, &newest, 1) == 1) {
            from = FirstEventFrom(core, newest.timeNs - kFirstWindowNs);
            *seconds = static_cast<double>(kFirstWindowNs) / 1e9;
        }
    } else {
        *seconds = std::chrono::duration<double>(now - sample.time).count();
    }
    // Calls that have already left the log are not counted.
    if (from < core.kcEventOldestSeq()) from = core.kcEventOldestSeq();

    *reports = 0;
    std::vector<KcEvent> chunk(kChunk);
    // Reads in chunks. With 2500 events in range the reads return 1024, 1024 and 452, and the
    // short read ends the loop.
    while (from != 0 && from <= last) {
        const int n = core.kcEventRead(from, chunk.data(), kChunk);
        if (n <= 0) break;
        for (int i = 0; i < n; ++i) {
            const KcEvent& e = chunk[static_cast<size_t>(i)];
            if (e.seq > last) break;
            if (e.instance == instance && std::strcmp(e.op, "koMotionSetMoveID") == 0) ++*reports;
        }
        // The next read starts just after the last event received, whatever sequence numbers the
        // log skipped.
        from = chunk[static_cast<size_t>(n - 1)].seq + 1;
        if (n < kChunk) break;
    }
    sample.started = true;
    // The next line starts right after this one's last event, so no event is counted twice.
    sample.nextSeq = last + 1;
    sample.time = now;
}

// The whole line is built under the lock, so printer threads and direct callers never advance the
// same sample at once. For example, 250 reports over 2.5 s give 100 reports/s, and "connected"
// simply means at least one report in this window.
std::string StatusReporter::Line(int instance) {
    if (instance < 0 || instance >= KO_MAX_INSTANCES) return "";
    std::lock_guard<std::mutex> guard(lock);
    uint64_t reports = 0;
    double seconds = 0.0;
    CountReports(instance, &reports, &seconds);
    const double rate = seconds > 0.0 ? static_cast<double>(reports) / seconds : 0.0;

    KcInstanceState state{};
    core.kcGetInstanceState(instance, &state);
    char head[160];
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::snprintf(head, sizeof head, "[status %.2fs] instance %d: %s, %s", elapsed, instance,
                  reports > 0 ? "connected" : "not connected",
                  state.enabled ? "enabled" : "disabled");
    std::string line = head;
    // The board query is called with the lock held.
    const int board = boardQuery ? boardQuery(instance) : -1;
    if (board >= 0) line += board ? ", board armed" : ", board disarmed";
    char part[64];
    std::snprintf(part, sizeof part, ", %.0f reports/s, positions", rate);
    line += part;
    bool any = false;
    for (int m = 0; m < KO_MAX_MOTORS; ++m) {
        KoMotorInfo motor{};
        // Motors whose info cannot be read, or that the host has not enabled, are left off the
        // line.
        if (core.kcMotorGetInfo(instance, m, &motor) != KO_OK || !motor.enabled) continue;
        std::snprintf(part, sizeof part, " %d=%.0f", m, motor.position);
        line += part;
        any = true;
    }
    if (!any) line += " (no motor enabled)";
    std::string error = state.lastError;
    if (!error.empty()) {
        if (error.size() > kErrorShown) error = error.substr(0, kErrorShown) + "...";
        line += ", error \"" + error + "\"";
    }
    return line;
}

// Sleeps periodMs or until Off sets stop; wait_for with a predicate returns true only once stop is
// set. The line is built after the lock is released, because Line takes the same non-recursive
// mutex itself.
void StatusReporter::Run(int instance, int periodMs) {
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lock);
            if (wake.wait_for(guard, std::chrono::milliseconds(periodMs),
                              [&] { return printers[instance].stop; })) {
                return;
            }
        }
        const std::string line = Line(instance) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
}

void StatusReporter::Every(int instance, int periodMs) {
    if (instance < 0 || instance >= KO_MAX_INSTANCES) return;
    // Off joins any running printer first. Assigning a new thread over a joinable std::thread
    // would call std::terminate. A period below the minimum is raised, so 10 becomes 50.
    Off(instance);
    if (periodMs < kMinPeriodMs) periodMs = kMinPeriodMs;
    std::lock_guard<std::mutex> guard(lock);
    printers[instance].stop = false;
    printers[instance].thread =
        std::thread([this, instance, periodMs] { Run(instance, periodMs); });
}

void StatusReporter::Off(int instance) {
    if (instance < 0 || instance >= KO_MAX_INSTANCES) return;
    std::thread finished;
    {
        std::lock_guard<std::mutex> guard(lock);
        printers[instance].stop = true;
        // The thread is moved out under the lock and joined outside it, because Run needs the lock
        // to see stop and return. For an instance with no printer, the moved thread is not
        // joinable and nothing is joined.
        finished = std::move(printers[instance].thread);
    }
    wake.notify_all();
    if (finished.joinable()) finished.join();
}

void StatusReporter::StopAll() {
    // Called from the destructor, so no printer thread outlives the reporter it reads.
    for (int n = 0; n < KO_MAX_INSTANCES; ++n) Off(n);
}

}  // namespace korvohost
