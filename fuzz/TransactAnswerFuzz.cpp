// Fuzzes the reading of an awaited command's answer: for any datagram and any awaited code, the
// verdict must follow from the command word at offset 4 and the status word at offset 8 alone,
// and nothing past the datagram's end may be read (the sanitizers watch the exact-size copy).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "link/DeviceLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first two bytes choose the awaited code among the catalogue's 16-bit codes.
    if (size < 2) return 0;
    const uint32_t command = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8);
    const std::vector<uint8_t> datagram(data + 2, data + size);

    uint32_t status = 0xA5A5A5A5u;
    const DeviceLink::AnswerKind kind =
        DeviceLink::ClassifyAnswer(datagram.data(), datagram.size(), command, &status);

    using K = DeviceLink::AnswerKind;
    if (datagram.size() < 8) {
        if (kind != K::TooShort || status != 0xA5A5A5A5u) __builtin_trap();
        return 0;
    }
    uint32_t word;
    std::memcpy(&word, datagram.data() + 4, 4);
    const bool accepted = word == (command | 0x40000000u);
    const bool refused = word == (command | 0x60000000u);
    if (!accepted && !refused) {
        if (kind != K::NotTheAnswer || status != 0xA5A5A5A5u) __builtin_trap();
        return 0;
    }
    if (datagram.size() < 12) {
        if (kind != K::TooShort || status != 0xA5A5A5A5u) __builtin_trap();
        return 0;
    }
    uint32_t expected;
    std::memcpy(&expected, datagram.data() + 8, 4);
    if (kind != (accepted ? K::Accepted : K::Refused) || status != expected) __builtin_trap();
    return 0;
}
