// Held-back datagrams; see DelayQueue.h. Slots with length 0 are free; the queue is small,
// so a linear scan for the earliest entry is cheaper than keeping it ordered.
#include "sim/DelayQueue.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace sim {

bool DelayQueue::Push(int64_t dueNs, uint32_t address, uint16_t port, uint16_t localPort,
                      const void* data, size_t length) {
    if (length == 0 || length > sizeof(Entry::data) || used == entries.size()) return false;
    for (auto& e : entries) {
        if (e.length != 0) continue;
        e.dueNs = dueNs;
        e.order = ++pushed;
        e.address = address;
        e.port = port;
        e.localPort = localPort;
        e.length = length;
        std::memcpy(e.data, data, length);
        ++used;
        return true;
    }
    return false;
}

bool DelayQueue::PopDue(int64_t nowNs, Entry& out) {
    if (used == 0) return false;
    Entry* first = nullptr;
    for (auto& e : entries) {
        // Datagrams due at the same time leave in the order they came (a drain of the socket
        // gives several the same time stamp).
        if (e.length != 0 && (first == nullptr || e.dueNs < first->dueNs ||
                              (e.dueNs == first->dueNs && e.order < first->order))) {
            first = &e;
        }
    }
    if (first == nullptr || first->dueNs > nowNs) return false;
    out.dueNs = first->dueNs;
    out.address = first->address;
    out.port = first->port;
    out.localPort = first->localPort;
    out.length = first->length;
    std::memcpy(out.data, first->data, first->length);
    first->length = 0;
    --used;
    return true;
}

int64_t DelayQueue::NextDue() const {
    int64_t next = std::numeric_limits<int64_t>::max();
    if (used == 0) return next;
    for (const auto& e : entries) {
        if (e.length != 0) next = std::min(next, e.dueNs);
    }
    return next;
}

void DelayQueue::Clear() {
    for (auto& e : entries) e.length = 0;
    used = 0;
}

}  // namespace sim
