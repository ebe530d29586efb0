// The record of received datagrams and reconstructed vectors; see DatagramRecord.h.
//
// Entry n (counting from 0 since the board started) lives in slot n % capacity; the ring
// vector grows up to its capacity and is then overwritten in place.
#include "sim/DatagramRecord.h"

#include <algorithm>
#include <cstdio>

namespace sim {

// Both capacities are clamped to at least 1, so the slot arithmetic in Append and AddVector and
// the start computed in Walk never take a modulo by zero.
DatagramRecord::DatagramRecord(size_t datagramCapacity, size_t vectorCapacity)
    : datagramCapacity(std::max<size_t>(1, datagramCapacity)),
      vectorCapacity(std::max<size_t>(1, vectorCapacity)) {}

// Slot positions depend on the capacity, so entries laid out under the old capacity cannot be
// kept; both rings are emptied, while the running totals keep counting.
void DatagramRecord::SetCapacity(size_t datagramLimit, size_t vectorLimit) {
    datagramCapacity = std::max<size_t>(1, datagramLimit);
    vectorCapacity = std::max<size_t>(1, vectorLimit);
    datagrams.clear();
    vectors.clear();
    // Slots are counted from the last clear, so the next Append lands in slot 0 of the emptied
    // ring while its sequence number continues from the total.
    datagramsCleared = datagramsAdded;
    vectorsCleared = vectorsAdded;
}

ReceivedDatagram& DatagramRecord::Append() {
    // n is the absolute sequence number; the slot is taken relative to the last clear. With
    // capacity 3 and a clear at 10, n = 10, 11, 12 fill slots 0, 1, 2 by growing the vector, and n
    // = 13 reuses slot 0.
    const uint64_t n = datagramsAdded++;
    const size_t slot = static_cast<size_t>((n - datagramsCleared) % datagramCapacity);
    // While the ring is filling, the slot always equals the current size, so the vector grows by
    // exactly one; once full, the slot is below the size and the old entry is reused.
    if (slot == datagrams.size()) datagrams.emplace_back();
    ReceivedDatagram& entry = datagrams[slot];
    // Reset field by field so the two buffers keep their capacity.
    entry.bytes.clear();
    entry.violations.clear();
    // The absolute count is stored rather than the slot, so a reader sees a gap in sequence
    // numbers where entries were overwritten.
    entry.sequence = n;
    entry.timeNs = 0;
    entry.fromAddress = 0;
    entry.fromPort = 0;
    entry.localPort = 0;
    entry.code = 0;
    entry.dropped = entry.delayed = entry.refused = false;
    entry.firstVector = 0;
    entry.vectorCount = 0;
    return entry;
}

// Uses the same slot scheme as Append, but the caller's vector is copied into the slot.
void DatagramRecord::AddVector(const RecordedVector& vector) {
    const uint64_t n = vectorsAdded++;
    const size_t slot = static_cast<size_t>((n - vectorsCleared) % vectorCapacity);
    if (slot == vectors.size()) {
        vectors.push_back(vector);
    } else {
        vectors[slot] = vector;
    }
}

template <typename T, typename F>
void DatagramRecord::Walk(const std::vector<T>& ring, uint64_t added, size_t capacity, F visit) {
    // When the ring is full, the oldest entry is the one the next write would overwrite.
    const size_t start = ring.size() < capacity ? 0 : static_cast<size_t>(added % capacity);
    for (size_t i = 0; i < ring.size(); ++i) visit(ring[(start + i) % ring.size()]);
}

// Returns copies, so callers can hold the result after the board's lock is released.
std::vector<ReceivedDatagram> DatagramRecord::Datagrams() const {
    std::vector<ReceivedDatagram> out;
    out.reserve(datagrams.size());
    Walk(datagrams, datagramsAdded - datagramsCleared, datagramCapacity,
         [&](const ReceivedDatagram& d) { out.push_back(d); });
    return out;
}

std::vector<ReceivedDatagram> DatagramRecord::WithCode(uint32_t code) const {
    std::vector<ReceivedDatagram> out;
    Walk(datagrams, datagramsAdded - datagramsCleared, datagramCapacity,
         [&](const ReceivedDatagram& d) {
             if (d.code == code) out.push_back(d);
         });
    return out;
}

// The caller's vector is reused, so a repeated query allocates only when it needs more room than
// before.
void DatagramRecord::TimesOf(uint32_t code, int64_t sinceNs, std::vector<int64_t>* out) const {
    out->clear();
    Walk(datagrams, datagramsAdded - datagramsCleared, datagramCapacity,
         [&](const ReceivedDatagram& d) {
             if (d.code == code && !d.dropped && d.timeNs >= sinceNs) out->push_back(d.timeNs);
         });
}

// The ring is scanned in storage order, because order does not affect a count.
size_t DatagramRecord::CountCode(uint32_t code) const {
    return static_cast<size_t>(
        std::count_if(datagrams.begin(), datagrams.end(),
                      [code](const ReceivedDatagram& d) { return d.code == code; }));
}

std::vector<RecordedVector> DatagramRecord::Vectors() const {
    std::vector<RecordedVector> out;
    out.reserve(vectors.size());
    Walk(vectors, vectorsAdded - vectorsCleared, vectorCapacity,
         [&](const RecordedVector& v) { out.push_back(v); });
    return out;
}

// Each datagram contributes one line per violation, for example "#42 " followed by the text; a
// datagram with none contributes nothing.
std::vector<std::string> DatagramRecord::Violations() const {
    std::vector<std::string> out;
    Walk(datagrams, datagramsAdded - datagramsCleared, datagramCapacity,
         [&](const ReceivedDatagram& d) {
             for (const auto& v : d.violations) {
                 char prefix[48];
                 std::snprintf(prefix, sizeof(prefix), "#%llu ",
                               static_cast<unsigned long long>(d.sequence));
                 out.push_back(prefix + v);
             }
         });
    return out;
}

// The totals are kept, so TotalDatagrams, TotalVectors and sequence numbers keep counting across a
// clear.
void DatagramRecord::Clear() {
    datagrams.clear();
    vectors.clear();
    datagramsCleared = datagramsAdded;
    vectorsCleared = vectorsAdded;
}

}  // namespace sim
