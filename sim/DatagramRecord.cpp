// The record of received datagrams and reconstructed vectors; see DatagramRecord.h.
#include "sim/DatagramRecord.h"

#include <algorithm>
#include <cstdio>

#include "link/Protocol.h"

namespace sim {

DatagramRecord::DatagramRecord(size_t datagramCapacity, size_t vectorCapacity)
    : datagramCapacity(std::max<size_t>(1, datagramCapacity)),
      vectorCapacity(std::max<size_t>(1, vectorCapacity)) {}

void DatagramRecord::SetCapacity(size_t datagramLimit, size_t vectorLimit) {
    datagramCapacity = std::max<size_t>(1, datagramLimit);
    vectorCapacity = std::max<size_t>(1, vectorLimit);
    while (datagrams.size() > datagramCapacity) datagrams.pop_front();
    while (vectors.size() > vectorCapacity) vectors.pop_front();
}

ReceivedDatagram& DatagramRecord::Add(ReceivedDatagram&& entry) {
    entry.sequence = datagramsAdded++;
    if (datagrams.size() == datagramCapacity) datagrams.pop_front();
    datagrams.push_back(std::move(entry));
    return datagrams.back();
}

void DatagramRecord::AddVector(const RecordedVector& vector) {
    ++vectorsAdded;
    if (vectors.size() == vectorCapacity) vectors.pop_front();
    vectors.push_back(vector);
}

void DatagramRecord::MarkLastVectorsDiscarded(uint32_t count) {
    for (auto it = vectors.rbegin(); it != vectors.rend() && count > 0; ++it, --count) it->queued = false;
}

std::vector<ReceivedDatagram> DatagramRecord::Datagrams() const {
    return {datagrams.begin(), datagrams.end()};
}

std::vector<ReceivedDatagram> DatagramRecord::WithCode(uint32_t code) const {
    std::vector<ReceivedDatagram> out;
    for (const auto& d : datagrams) {
        if (d.code == code) out.push_back(d);
    }
    return out;
}

size_t DatagramRecord::CountCode(uint32_t code) const {
    return static_cast<size_t>(
        std::count_if(datagrams.begin(), datagrams.end(), [code](const ReceivedDatagram& d) { return d.code == code; }));
}

std::vector<RecordedVector> DatagramRecord::Vectors() const { return {vectors.begin(), vectors.end()}; }

std::vector<std::string> DatagramRecord::Violations() const {
    std::vector<std::string> out;
    for (const auto& d : datagrams) {
        for (const auto& v : d.violations) {
            char prefix[48];
            std::snprintf(prefix, sizeof(prefix), "#%llu ", static_cast<unsigned long long>(d.sequence));
            out.push_back(prefix + v);
        }
    }
    return out;
}

void DatagramRecord::Clear() {
    datagrams.clear();
    vectors.clear();
}

}  // namespace sim
