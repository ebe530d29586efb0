// DatagramRing: the last datagrams a link sent and received (time, direction, command word,
// length), for the diagnostics window and for a fault trace.
//
// When something goes wrong on the wire, the first question is what went out and what came
// back just before. Every link keeps the answer in a small fixed ring: no allocation, no lock.
// Any thread may record (the tick, a host thread's arm, a window's one-way command): a writer
// claims a slot with one atomic increment and publishes it with a sequence word, odd while it
// writes and even once done, so a reader on another thread takes only whole entries and skips
// a slot that is being rewritten. (Two writers meet in one slot only when 64 more datagrams are
// recorded while one record is being written.) The whole ring takes under 2 KB.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class DatagramRing {
public:
    static constexpr size_t kCapacity = 64;

    enum class Direction : uint8_t { Sent = 0, Received = 1 };

    struct Entry {
        int64_t timeNs = 0;    // monotonic clock when sent or handed out
        uint64_t number = 0;   // how many datagrams the ring had recorded before this one
        uint32_t command = 0;  // the word at offset 4 (0 when shorter)
        uint32_t length = 0;
        Direction direction = Direction::Sent;
    };

    // Records one datagram. Any thread; lock-free, allocation-free, never waits.
    void Record(Direction direction, const void* datagram, int length, int64_t timeNs);
    // The same with the command word already known.
    void RecordWord(Direction direction, uint32_t command, uint32_t length, int64_t timeNs);

    // Copies up to `capacity` of the newest whole entries into out, oldest first; returns the
    // count. Entries overwritten or being written during the copy are left out. Any thread.
    size_t Snapshot(Entry* out, size_t capacity) const;

    // How many datagrams were ever recorded.
    uint64_t Recorded() const { return next.load(std::memory_order_acquire); }

    // Prints the ring through DebugPrint, oldest first, under a title line ("CommandLink" for
    // instance): time relative to the newest entry, direction, command word and name, length.
    // Any thread; for a fault trace and the diagnostics window.
    void Dump(const char* title) const;

private:
    struct Slot {
        std::atomic<uint64_t> sequence{0};  // 2n+1 while entry n is written, 2n+2 once done
        std::atomic<int64_t> timeNs{0};
        std::atomic<uint32_t> command{0};
        std::atomic<uint32_t> lengthAndDirection{0};  // length << 1 | direction
    };

    std::atomic<uint64_t> next{0};
    Slot slots[kCapacity];
};
