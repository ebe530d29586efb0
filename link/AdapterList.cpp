// The adapter list of a connection attempt and dotted address texts (see AdapterList.h).
//
// The platform layer does the system-specific listing; what is decided here is what a
// connection attempt needs: at most ten entries, none with address 0, and a clear trace when
// the list cannot be read (a malformed OSTREL_ADAPTERS override is named as such, since it
// would otherwise look like a machine without adapters).
#include "link/AdapterList.h"

#include <cstdio>
#include <cstdlib>

#include "platform/Adapters.h"
#include "platform/Ipv4Text.h"
#include "runtime/DebugConsole.h"

int EnumerateAdapters(uint32_t addresses[kMaxAdapters], uint32_t masks[kMaxAdapters]) {
    if (addresses == nullptr || masks == nullptr) return 0;
    platform::AdapterEntry entries[kMaxAdapters];
    const int listed = platform::ListAdapters(entries, kMaxAdapters);
    if (listed < 0) {
        if (std::getenv("OSTREL_ADAPTERS") != nullptr) {
            DebugPrint(
                "OSTREL_ADAPTERS is not a list of address/prefix entries: no adapter used\n");
        }
        DebugPrint("GetAdaptersInfo failed with error: %d\n", listed);
        return 0;
    }
    int count = 0;
    for (int i = 0; i < listed && i < kMaxAdapters; ++i) {
        if (entries[i].address == 0) continue;
        addresses[count] = entries[i].address;
        masks[count] = entries[i].mask;
        ++count;
    }
    return count;
}

std::string AddressToText(uint32_t address) { return platform::Ipv4Text(address); }

uint32_t BroadcastAddressOf(uint32_t address) {
    // The last octet of the dotted text is the highest byte of a network-order value.
    return (address & 0x00FFFFFFu) | 0xFF000000u;
}
