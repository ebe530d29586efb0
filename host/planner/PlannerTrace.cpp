// PlannerTrace: ring on the tick, file on the writer thread (see the header).
#include "host/planner/PlannerTrace.h"

#include <chrono>

namespace korvo {

std::unique_ptr<PlannerTrace> PlannerTrace::Open(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return nullptr;
    // The CSV header goes in before the writer thread starts.
    std::fputs("ms,line,moveId,type,m0,m1,m2,m3,m4,m5,m6,m7\n", f);
    return std::unique_ptr<PlannerTrace>(new PlannerTrace(f));
}

PlannerTrace::PlannerTrace(std::FILE* f) : file(f), ring(new Entry[kCapacity]) {
    // Touch the ring now, so the tick never takes a first-use page fault.
    for (uint32_t i = 0; i < kCapacity; ++i) ring[i] = Entry{};
    // Started last, after the ring is filled, so the writer never sees a half-built object.
    writer = std::thread([this] { Run(); });
}

PlannerTrace::~PlannerTrace() {
    // Run drains once more after seeing stop, and the file is closed only after the join, so
    // nothing recorded earlier is lost and the writer never uses a closed file.
    stop.store(true, std::memory_order_release);
    if (writer.joinable()) writer.join();
    std::fclose(file);
}

void PlannerTrace::Record(const KoPlannerRecord& record, int line) {
    const uint64_t h = head.load(std::memory_order_relaxed);
    // Counts every call, dropped ones too, so the first column skips where cycles are missing.
    const int64_t ms = cycles++;
    // head and tail only grow; their difference is the number of unread entries.
    if (h - tail.load(std::memory_order_acquire) >= kCapacity) {
        dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    Entry& e = ring[h % kCapacity];
    e.ms = ms;
    e.line = line;
    e.moveId = record.moveId;
    e.type = record.motionType;
    e.valid = 0;
    for (int m = 0; m < KO_MAX_MOTORS; ++m) {
        const KoPlannerMotor& pm = record.motors[m];
        if (pm.valid != 0 && pm.skip >= 0) {
            e.valid |= 1u << m;
            e.position[m] = pm.position + pm.offset;
        }
    }
    // The release store publishes the filled entry to Drain's acquire load of head.
    head.store(h + 1, std::memory_order_release);
}

void PlannerTrace::Drain() {
    const uint64_t h = head.load(std::memory_order_acquire);
    uint64_t t = tail.load(std::memory_order_relaxed);
    const uint64_t lost = dropped.load(std::memory_order_relaxed);
    for (; t < h; ++t) {
        const Entry& e = ring[t % kCapacity];
        std::fprintf(file, "%lld,%d,%d,%d", static_cast<long long>(e.ms), e.line, e.moveId, e.type);
        for (int m = 0; m < KO_MAX_MOTORS; ++m) {
            if ((e.valid & (1u << m)) != 0)
                std::fprintf(file, ",%.4f", e.position[m]);
            else
                std::fputc(',', file);
        }
        std::fputc('\n', file);
        // Freed slot by slot, so Record can reuse each one as soon as it is written out.
        tail.store(t + 1, std::memory_order_release);
    }
    // droppedWritten holds the drops already reported, so each note counts only new ones.
    if (lost != droppedWritten) {
        std::fprintf(file, "# %llu cycles dropped\n",
                     static_cast<unsigned long long>(lost - droppedWritten));
        droppedWritten = lost;
    }
    std::fflush(file);
}

void PlannerTrace::Run() {
    while (!stop.load(std::memory_order_acquire)) {
        Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Drain();
}

}  // namespace korvo
