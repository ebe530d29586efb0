// The wire of a simulated run; see WireCapture.h.
#include "sim/WireCapture.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/Clock.h"

namespace sim {

bool WireCapture::Open(const std::string& recordPath, const std::string& pcapPath,
                       std::string* error) {
    // Close runs before the lock is taken because Close takes the same mutex itself, and
    // std::mutex is not recursive.
    Close();
    std::lock_guard<std::mutex> lock(mutex);
    if (!recordPath.empty()) {
        record = std::fopen(recordPath.c_str(), "w");
        if (record == nullptr) {
            if (error != nullptr)
                *error = "cannot write " + recordPath + ": " + std::strerror(errno);
            return false;
        }
    }
    // A pcap failure also closes the record file opened just above, so a failed Open leaves
    // neither file open; the reason comes from pcap.Open.
    if (!pcapPath.empty() && !pcap.Open(pcapPath, error)) {
        if (record != nullptr) std::fclose(record);
        record = nullptr;
        return false;
    }
    // The text state is reset and both clocks are sampled together, so line times count from zero
    // at this Open and each pcap time is the wall clock at Open plus the monotonic time since.
    text.Reset();
    startNs = platform::MonotonicNanoseconds();
    startUnixMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    return true;
}

void WireCapture::Close() {
    std::lock_guard<std::mutex> lock(mutex);
    if (record != nullptr) std::fclose(record);
    record = nullptr;
    pcap.Close();
}

void WireCapture::Note(bool toBoard, uint32_t boardAddress, uint16_t boardPort,
                       uint32_t hostAddress, uint16_t hostPort, const uint8_t* data,
                       size_t length) {
    // The time is read before waiting for the lock, so a datagram is stamped when it was noted,
    // not when another board released the capture.
    const int64_t elapsedNs = platform::MonotonicNanoseconds() - startNs;
    std::lock_guard<std::mutex> lock(mutex);
    if (record != nullptr) {
        const std::string line =
            text.Line(elapsedNs / 1000000, data, length, toBoard, boardAddress, boardPort);
        std::fputs(line.c_str(), record);
        std::fputc('\n', record);
    }
    if (pcap.IsOpen()) {
        const int64_t when = startUnixMicros + elapsedNs / 1000;
        // A pcap frame is written source first, so a request goes host to board and everything
        // else board to host.
        if (toBoard) {
            pcap.Write(when, hostAddress, hostPort, boardAddress, boardPort, data, length);
        } else {
            pcap.Write(when, boardAddress, boardPort, hostAddress, hostPort, data, length);
        }
    }
}

}  // namespace sim
