// The board's check of every received request against the command catalogue: the first word,
// the port it arrived on, the exact datagram length, and the fixed fields of its layout (the
// words that must be zero, flags that have only two values, indexes that must name a motor or
// an encoder).
//
// A real board would silently mis-execute a malformed packet; the simulator instead names each
// departure, so a test of the plug-in fails on the first wrong byte rather than on a symptom
// much later. The checks are deliberately limited to what the packet tables fix: bytes the
// tables call "not used" without saying "zero" are not checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class PacketChecker {
public:
    // Appends one text per violation to `violations`; returns how many were added.
    // localPort is the board port the datagram arrived on.
    static int Check(const uint8_t* datagram, size_t length, uint16_t localPort,
                     std::vector<std::string>& violations);
};

}  // namespace sim
