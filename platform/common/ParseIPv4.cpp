// Dotted IPv4 text to an address, the same on every system: the socket layer of each system
// takes the number.
#include <cstring>

#include "platform/UdpSocket.h"

namespace platform {

bool ParseIPv4(const char* text, uint32_t* addressNetOrder) {
    if (text == nullptr || addressNetOrder == nullptr) return false;
    // Four decimal octets of one to three digits. A leading zero is refused: the classic
    // inet_addr reads "010" as octal 8, and a text that two parsers disagree on is not an address.
    uint8_t octets[4];
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (*p != '.') return false;
            ++p;
        }
        if (*p < '0' || *p > '9') return false;
        if (*p == '0' && p[1] >= '0' && p[1] <= '9') return false;
        unsigned value = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            if (++digits > 3) return false;
            value = value * 10 + static_cast<unsigned>(*p - '0');
            ++p;
        }
        if (value > 255) return false;
        octets[i] = static_cast<uint8_t>(value);
    }
    if (*p != '\0') return false;
    // Network order: the first octet is the lowest byte in memory order of the u32.
    uint32_t result;
    std::memcpy(&result, octets, sizeof(result));
    *addressNetOrder = result;
    return true;
}

}  // namespace platform
