// The record of every datagram a simulated board received, decoded by command, and of every
// motion vector reconstructed from them, for tests and diagnostics to query.
//
// Both lists are bounded rings (the oldest entries are overwritten) so a simulator left running
// for hours keeps a fixed footprint; sequence numbers keep counting, so a reader can tell that
// entries were dropped. Once a ring is full its entries are reused in place, buffers included,
// so recording costs no allocation at a steady rate (six boards record a few thousand datagrams
// a second). The record holds no lock: its board calls it under the board's own lock and hands
// out copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimTypes.h"

namespace sim {

class DatagramRecord {
public:
    explicit DatagramRecord(size_t datagramCapacity = 16384, size_t vectorCapacity = 262144);

    // Drops everything recorded so far.
    void SetCapacity(size_t datagrams, size_t vectors);

    // The entry for the next datagram, cleared, with its sequence number set; valid until the
    // next call. The caller fills it in place (its buffers keep their capacity from earlier use).
    ReceivedDatagram& Append();
    // The index the next vector will get.
    uint64_t NextVectorIndex() const { return vectorsAdded; }
    void AddVector(const RecordedVector& vector);

    std::vector<ReceivedDatagram> Datagrams() const;
    std::vector<ReceivedDatagram> WithCode(uint32_t code) const;
    size_t CountCode(uint32_t code) const;
    // The times of the datagrams with this code handled at or after sinceNs, oldest first
    // (dropped ones left out), into *out (cleared first).
    void TimesOf(uint32_t code, int64_t sinceNs, std::vector<int64_t>* out) const;
    std::vector<RecordedVector> Vectors() const;
    // Every violation text, each prefixed with the datagram's sequence number.
    std::vector<std::string> Violations() const;

    uint64_t TotalDatagrams() const { return datagramsAdded; }
    uint64_t TotalVectors() const { return vectorsAdded; }
    void Clear();

private:
    // Oldest first: index i of `count` entries in a ring that starts at `first`.
    template <typename T, typename F>
    static void Walk(const std::vector<T>& ring, uint64_t added, size_t capacity, F visit);

    std::vector<ReceivedDatagram> datagrams;
    std::vector<RecordedVector> vectors;
    size_t datagramCapacity;
    size_t vectorCapacity;
    uint64_t datagramsAdded = 0;
    uint64_t vectorsAdded = 0;
    uint64_t datagramsCleared = 0;  // sequence at the last Clear
    uint64_t vectorsCleared = 0;
};

}  // namespace sim
