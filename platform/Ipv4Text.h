// IPv4 addresses as dotted text, for the few places where a text is wanted (traces, banners,
// the windows), and an address slot that one thread rewrites while others read it.
//
// Addresses travel through the system as u32 in network byte order (first octet in the lowest
// byte), the form the packets carry; they are formatted only where a person reads them. The
// slot holds the number in one atomic word, so a reader never sees half of an old and half of
// a new address, and reading or writing it never takes a lock. 0 (0.0.0.0) is "no address".
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/UdpSocket.h"

namespace platform {

// Room for "255.255.255.255" and its NUL.
inline constexpr size_t kIpv4TextBytes = 16;

// Formats a network-order address as "%u.%u.%u.%u", lowest byte first, into out (always
// terminated). Returns out. Any thread; no allocation.
inline char* FormatIpv4(uint32_t addressNetOrder, char (&out)[kIpv4TextBytes]) {
    std::snprintf(out, kIpv4TextBytes, "%u.%u.%u.%u", addressNetOrder & 0xFFu,
                  (addressNetOrder >> 8) & 0xFFu, (addressNetOrder >> 16) & 0xFFu,
                  (addressNetOrder >> 24) & 0xFFu);
    return out;
}

// The same as a string (allocates: not for the periodic tick).
inline std::string Ipv4Text(uint32_t addressNetOrder) {
    char text[kIpv4TextBytes];
    return FormatIpv4(addressNetOrder, text);
}

// An address that one thread sets and others read, as a number; its text only on demand.
class AtomicIpv4Address {
public:
    void Set(uint32_t addressNetOrder) { value.store(addressNetOrder); }
    // Parses dotted text; anything that is not an address clears the slot.
    void Set(const char* text) {
        uint32_t parsed = 0;
        value.store(text != nullptr && ParseIPv4(text, &parsed) ? parsed : 0);
    }
    void Set(const std::string& text) { Set(text.c_str()); }
    void Clear() { value.store(0); }

    uint32_t Load() const { return value.load(); }
    bool Empty() const { return value.load() == 0; }
    // The dotted text, "" when empty (always terminated).
    void CopyTo(char (&out)[kIpv4TextBytes]) const {
        const uint32_t address = value.load();
        if (address == 0) {
            out[0] = '\0';
            return;
        }
        FormatIpv4(address, out);
    }
    std::string Text() const {
        char text[kIpv4TextBytes];
        CopyTo(text);
        return text;
    }

private:
    std::atomic<uint32_t> value{0};
};

}  // namespace platform
