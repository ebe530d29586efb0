// The OSTREL_ADAPTERS override that replaces the system's adapter list, the same on every
// system; each system's file lists its own adapters (ListSystemAdapters).
//
// Discovery broadcasts on every listed adapter's network, so the override is a safety device:
// tests and demos name loopback subnets there and nothing leaves the machine. For that reason a
// malformed override is an error (-1) and never falls back to the real adapters; an empty one is
// an explicit "no adapters".
#include <cstring>
#include <string>

#include "platform/Adapters.h"
#include "platform/Process.h"
#include "platform/UdpSocket.h"

namespace platform {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

uint32_t MaskFromPrefix(unsigned prefix) {
    uint32_t hostOrder = prefix == 0 ? 0u : 0xFFFFFFFFu << (32 - prefix);
    // Network order: the first octet in the lowest byte.
    uint8_t octets[4] = {static_cast<uint8_t>(hostOrder >> 24),
                         static_cast<uint8_t>(hostOrder >> 16),
                         static_cast<uint8_t>(hostOrder >> 8), static_cast<uint8_t>(hostOrder)};
    uint32_t mask;
    std::memcpy(&mask, octets, sizeof(mask));
    return mask;
}

// Parses one "a.b.c.d/len" entry held in [begin, end), surrounding blanks allowed.
bool ParseEntry(const char* begin, const char* end, AdapterEntry* entry) {
    while (begin < end && IsSpace(*begin)) ++begin;
    while (end > begin && IsSpace(end[-1])) --end;
    const char* slash = static_cast<const char*>(std::memchr(begin, '/', end - begin));
    if (slash == nullptr) return false;

    char addressText[16];  // "255.255.255.255" and its terminator
    size_t addressLength = static_cast<size_t>(slash - begin);
    if (addressLength == 0 || addressLength >= sizeof(addressText)) return false;
    std::memcpy(addressText, begin, addressLength);
    addressText[addressLength] = '\0';
    uint32_t address;
    if (!ParseIPv4(addressText, &address) || address == 0) return false;

    const char* digits = slash + 1;
    if (digits == end || end - digits > 2) return false;
    unsigned prefix = 0;
    for (const char* p = digits; p < end; ++p) {
        if (*p < '0' || *p > '9') return false;
        prefix = prefix * 10 + static_cast<unsigned>(*p - '0');
    }
    if (prefix > 32) return false;

    entry->address = address;
    entry->mask = MaskFromPrefix(prefix);
    return true;
}

}  // namespace

int ParseAdapterOverride(const char* text, AdapterEntry* out, int max) {
    if (text == nullptr) return -1;
    if (out == nullptr && max > 0) return -1;

    const char* p = text;
    while (IsSpace(*p)) ++p;
    if (*p == '\0') return 0;  // an explicit empty list

    int count = 0;
    for (;;) {
        const char* end = std::strchr(p, ',');
        if (end == nullptr) end = p + std::strlen(p);
        AdapterEntry entry{};
        // Every entry is checked, also those beyond max: a typo anywhere is reported.
        if (!ParseEntry(p, end, &entry)) return -1;
        if (count < max) out[count++] = entry;
        if (*end == '\0') break;
        p = end + 1;  // an empty entry after a trailing comma fails in ParseEntry
    }
    return count;
}

int ListAdapters(AdapterEntry* out, int max) {
    std::string overrideText;
    if (EnvironmentValue("OSTREL_ADAPTERS", &overrideText)) {
        return ParseAdapterOverride(overrideText.c_str(), out, max);
    }
    return ListSystemAdapters(out, max);
}

}  // namespace platform
