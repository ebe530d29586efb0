// The last status report, readable whole from any thread.
//
// The timer thread writes a new report every tick; the GUI thread (windows), host threads
// (arming, register reactions) and the next tick read it. A sequence lock gives readers a
// consistent copy without ever blocking the writer: the words are atomics, bracketed by a
// counter that is odd while a write is under way; a reader that sees the counter change copies
// again. The words are stored with release and read with acquire instead of relaxed accesses
// between fences: a reader that has seen any word of a write in progress then also sees the
// odd counter, and on x86 both are plain moves (the thread sanitizer does not model fences).
// One writer only (the instance's timer thread, or whoever holds the instance while no timer
// runs).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "link/Packets.h"

class ReportSnapshot {
public:
    static constexpr size_t kWords = sizeof(ostrel::StatusReport) / 4;
    static_assert(sizeof(ostrel::StatusReport) % 4 == 0);

    ReportSnapshot() { Clear(); }

    void Store(const ostrel::StatusReport& report) {
        uint32_t words[kWords];
        std::memcpy(words, &report, sizeof words);
        const uint32_t s = sequence.load(std::memory_order_relaxed);
        sequence.store(s + 1, std::memory_order_relaxed);
        for (size_t i = 0; i < kWords; ++i) data[i].store(words[i], std::memory_order_release);
        sequence.store(s + 2, std::memory_order_release);
    }

    void Clear() {
        ostrel::StatusReport zero{};
        Store(zero);
    }

    // A whole report as one write left it.
    ostrel::StatusReport Load() const {
        uint32_t words[kWords];
        for (;;) {
            const uint32_t before = sequence.load(std::memory_order_acquire);
            if (before & 1u) continue;
            for (size_t i = 0; i < kWords; ++i) words[i] = data[i].load(std::memory_order_acquire);
            if (sequence.load(std::memory_order_relaxed) == before) break;
        }
        ostrel::StatusReport report;
        std::memcpy(&report, words, sizeof report);
        return report;
    }

private:
    std::atomic<uint32_t> sequence{0};
    std::atomic<uint32_t> data[kWords];
};
