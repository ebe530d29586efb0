// Datagrams held back by fault injection until their time comes, in either direction.
//
// A fixed set of slots allocated once: a board that delays all its traffic by 200 ms at 250
// reports a second holds about a hundred at a time (a report, an output packet and the blocks
// of a burst each tick), and a full queue drops the datagram (as an overloaded network would)
// rather than growing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/Packets.h"

namespace sim {

class DelayQueue {
public:
    struct Entry {
        int64_t dueNs = 0;
        uint64_t order = 0;    // when it was pushed, among the queue's entries
        uint32_t address = 0;  // the sender (incoming) or the destination (outgoing)
        uint16_t port = 0;
        uint16_t localPort = 0;  // incoming: the board port it arrived on
        size_t length = 0;
        uint8_t data[ostrel::MaxGraphDatagram];
    };

    explicit DelayQueue(size_t slots = 256) : entries(slots) {}

    // False when every slot is taken (the datagram is lost).
    bool Push(int64_t dueNs, uint32_t address, uint16_t port, uint16_t localPort, const void* data,
              size_t length);
    // Takes the entry due earliest if it is due by nowNs.
    bool PopDue(int64_t nowNs, Entry& out);
    // Earliest due time, or INT64_MAX when empty.
    int64_t NextDue() const;
    void Clear();

private:
    std::vector<Entry> entries;
    size_t used = 0;
    uint64_t pushed = 0;
};

}  // namespace sim
