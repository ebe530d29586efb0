// The wire of a simulated run, written as it happens: every datagram a board receives or
// sends as one decoded line of text (--record FILE, see WireText.h) and/or as a frame of a
// pcap capture (--pcap FILE, see PcapFile.h).
//
// One capture serves every board of a simulator and its discovery listener, so it takes its
// own lock; each board calls it from its thread under the board's lock (the capture never
// calls back). Lines carry the milliseconds since the capture opened, the pcap frames the
// wall-clock time. Requests are noted as they arrive at the board, before any injected fault
// decides their fate, because that is what was on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "sim/PcapFile.h"
#include "sim/WireText.h"

namespace sim {

class WireCapture {
public:
    WireCapture() = default;
    ~WireCapture() { Close(); }
    WireCapture(const WireCapture&) = delete;
    WireCapture& operator=(const WireCapture&) = delete;

    // Either path may be empty. False with a reason when a file cannot be created.
    bool Open(const std::string& recordPath, const std::string& pcapPath, std::string* error);
    void Close();

    // One datagram between the board at boardAddress:boardPort and the host at
    // hostAddress:hostPort (network order addresses); toBoard gives the direction. Any thread.
    void Note(bool toBoard, uint32_t boardAddress, uint16_t boardPort, uint32_t hostAddress,
              uint16_t hostPort, const uint8_t* data, size_t length);

private:
    std::mutex mutex;
    std::FILE* record = nullptr;
    PcapWriter pcap;
    WireText text;
    int64_t startNs = 0;
    int64_t startUnixMicros = 0;
};

}  // namespace sim
