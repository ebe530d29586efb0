// The machine's IPv4 adapters on Linux (the OSTREL_ADAPTERS override that replaces them is
// common to every system: platform/common/AdapterOverride.cpp).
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

#include <cstring>

namespace platform {

namespace {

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

}  // namespace platform
