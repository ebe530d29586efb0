// The machine's IPv4 adapters on Linux, and the OSTREL_ADAPTERS override that replaces them.
//
// Discovery broadcasts on every listed adapter's network, so the override is a safety device:
// tests and demos name loopback subnets there and nothing leaves the machine. For that reason a
// malformed override is an error (-1) and never falls back to the real adapters; an empty one is
// an explicit "no adapters".
//
// The system list follows the host's own adapter list: one entry per interface holding that
// interface's first IPv4 address and its mask, interfaces whose first address is 0.0.0.0
// skipped. The loopback interface is left out too, as that list never shows it; loopback
// subnets are reached through the override only.
#include "platform/Adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>

#include "platform/UdpSocket.h"

namespace platform {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

uint32_t MaskFromPrefix(unsigned prefix) {
    uint32_t hostOrder = prefix == 0 ? 0u : 0xFFFFFFFFu << (32 - prefix);
    return htonl(hostOrder);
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

// True when an AF_INET entry before `item` in the list belongs to the same interface.
bool InterfaceSeenBefore(const ifaddrs* list, const ifaddrs* item) {
    for (const ifaddrs* p = list; p != item; p = p->ifa_next) {
        if (p->ifa_addr != nullptr && p->ifa_addr->sa_family == AF_INET &&
            std::strcmp(p->ifa_name, item->ifa_name) == 0) {
            return true;
        }
    }
    return false;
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

int ListSystemAdapters(AdapterEntry* out, int max) {
    if (out == nullptr && max > 0) return -1;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return -1;

    int count = 0;
    for (const ifaddrs* item = list; item != nullptr && count < max; item = item->ifa_next) {
        if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_INET) continue;
        if (InterfaceSeenBefore(list, item)) continue;  // only the first address counts
        if ((item->ifa_flags & IFF_LOOPBACK) != 0) continue;
        uint32_t address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr.s_addr;
        if (address == 0) continue;
        uint32_t mask = 0;
        if (item->ifa_netmask != nullptr) {
            mask = reinterpret_cast<const sockaddr_in*>(item->ifa_netmask)->sin_addr.s_addr;
        }
        out[count++] = AdapterEntry{address, mask};
    }
    freeifaddrs(list);
    return count;
}

int ListAdapters(AdapterEntry* out, int max) {
    const char* overrideText = std::getenv("OSTREL_ADAPTERS");
    if (overrideText != nullptr) return ParseAdapterOverride(overrideText, out, max);
    return ListSystemAdapters(out, max);
}

}  // namespace platform
