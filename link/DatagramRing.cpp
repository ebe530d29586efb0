// DatagramRing (see DatagramRing.h).
//
// The slot's fields are atomics of their own, so that a reader racing
// a writer reads stale or new values but never undefined ones; the sequence word around them
// tells the reader whether what it read belongs to one entry.
#include "link/DatagramRing.h"

#include <cstring>

#include "link/Protocol.h"
#include "runtime/DebugConsole.h"

void DatagramRing::Record(Direction direction, const void* datagram, int length, int64_t timeNs) {
    uint32_t command = 0;
    if (datagram != nullptr && length >= 8) {
        std::memcpy(&command, static_cast<const uint8_t*>(datagram) + 4, sizeof command);
    }
    RecordWord(direction, command, length > 0 ? static_cast<uint32_t>(length) : 0, timeNs);
}

void DatagramRing::RecordWord(Direction direction, uint32_t command, uint32_t length,
                              int64_t timeNs) {
    const uint64_t n = next.fetch_add(1, std::memory_order_relaxed);
    Slot& slot = slots[n % kCapacity];
    slot.sequence.store(2 * n + 1, std::memory_order_relaxed);
    // Release stores: a reader that sees any new field also sees the odd sequence before it.
    slot.timeNs.store(timeNs, std::memory_order_release);
    slot.command.store(command, std::memory_order_release);
    slot.lengthAndDirection.store((length << 1) | static_cast<uint32_t>(direction),
                                  std::memory_order_release);
    slot.sequence.store(2 * n + 2, std::memory_order_release);
}

size_t DatagramRing::Snapshot(Entry* out, size_t capacity) const {
    if (out == nullptr || capacity == 0) return 0;
    const uint64_t end = next.load(std::memory_order_acquire);
    const uint64_t wanted = capacity < kCapacity ? capacity : kCapacity;
    const uint64_t first = end > wanted ? end - wanted : 0;
    size_t count = 0;
    for (uint64_t n = first; n < end; ++n) {
        const Slot& slot = slots[n % kCapacity];
        const uint64_t before = slot.sequence.load(std::memory_order_acquire);
        if (before != 2 * n + 2) continue;  // overwritten since, or not yet published
        Entry entry;
        // Acquire loads: the sequence read after them is at least as new as any field read.
        entry.timeNs = slot.timeNs.load(std::memory_order_acquire);
        entry.command = slot.command.load(std::memory_order_acquire);
        const uint32_t packed = slot.lengthAndDirection.load(std::memory_order_acquire);
        if (slot.sequence.load(std::memory_order_relaxed) != before) continue;  // torn
        entry.number = n;
        entry.length = packed >> 1;
        entry.direction = (packed & 1u) != 0 ? Direction::Received : Direction::Sent;
        out[count++] = entry;
    }
    return count;
}

void DatagramRing::Dump(const char* title) const {
    Entry entries[kCapacity];
    const size_t count = Snapshot(entries, kCapacity);
    DebugPrint("---- %s: last %u of %llu datagrams ----\n", title != nullptr ? title : "link",
               static_cast<unsigned>(count), static_cast<unsigned long long>(Recorded()));
    if (count == 0) return;
    const int64_t newest = entries[count - 1].timeNs;
    for (size_t i = 0; i < count; ++i) {
        const Entry& e = entries[i];
        // An answer is named after its request, with its flag.
        const char* name = ostrel::CommandName(e.command);
        const char* flag = "";
        if (name == nullptr && (e.command & ostrel::REFUSE_FLAG) == ostrel::REFUSE_FLAG) {
            name = ostrel::CommandName(e.command & ~ostrel::REFUSE_FLAG);
            flag = " refused";
        } else if (name == nullptr && (e.command & ostrel::ACK_FLAG) != 0) {
            name = ostrel::CommandName(e.command & ~ostrel::ACK_FLAG);
            flag = " accepted";
        }
        DebugPrint("%10.3f ms %s %08X %s%s, %u bytes\n",
                   static_cast<double>(e.timeNs - newest) / 1e6,
                   e.direction == Direction::Sent ? "TX" : "RX", static_cast<unsigned>(e.command),
                   name != nullptr ? name : "?", flag, static_cast<unsigned>(e.length));
    }
}
