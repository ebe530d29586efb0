// The record of every datagram a simulated board received, decoded by command, and of every
// motion vector reconstructed from them, for tests and diagnostics to query.
//
// Both lists are bounded (oldest entries go first) so a simulator left running for hours keeps
// a fixed footprint; sequence numbers keep counting, so a reader can tell that entries were
// dropped. The record holds no lock: its board calls it under the board's own lock and hands
// out copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/SimTypes.h"

namespace sim {

class DatagramRecord {
public:
    explicit DatagramRecord(size_t datagramCapacity = 16384, size_t vectorCapacity = 262144);

    void SetCapacity(size_t datagrams, size_t vectors);

    // Stores an entry and gives it the next sequence number; the reference stays valid until
    // the next Add.
    ReceivedDatagram& Add(ReceivedDatagram&& entry);
    // The index the next vector will get.
    uint64_t NextVectorIndex() const { return vectorsAdded; }
    void AddVector(const RecordedVector& vector);
    // Marks the last `count` vectors as not queued (the block was discarded after decoding).
    void MarkLastVectorsDiscarded(uint32_t count);

    std::vector<ReceivedDatagram> Datagrams() const;
    std::vector<ReceivedDatagram> WithCode(uint32_t code) const;
    size_t CountCode(uint32_t code) const;
    std::vector<RecordedVector> Vectors() const;
    // Every violation text, each prefixed with the datagram's sequence and command name.
    std::vector<std::string> Violations() const;

    uint64_t TotalDatagrams() const { return datagramsAdded; }
    uint64_t TotalVectors() const { return vectorsAdded; }
    void Clear();

private:
    std::deque<ReceivedDatagram> datagrams;
    std::deque<RecordedVector> vectors;
    size_t datagramCapacity;
    size_t vectorCapacity;
    uint64_t datagramsAdded = 0;
    uint64_t vectorsAdded = 0;
};

}  // namespace sim
