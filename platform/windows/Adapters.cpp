// The machine's IPv4 adapters on Windows: the IP helper's adapter list (GetAdaptersInfo), one
// entry per adapter with its first IPv4 address and mask, adapters whose first address is
// 0.0.0.0 (no address yet, cable out) skipped. The list never shows the loopback interface;
// loopback subnets are reached through the OSTREL_ADAPTERS override only
// (platform/common/AdapterOverride.cpp).
#include "platform/Adapters.h"

#include <vector>

#include "platform/UdpSocket.h"
#include "platform/windows/Win32.h"

namespace platform {

int ListSystemAdapters(AdapterEntry* out, int max) {
    if (out == nullptr && max > 0) return -1;
    // The size the list needs is asked for first; adapters may come and go between the two
    // calls, so a list that grew is asked for again.
    ULONG size = 0;
    std::vector<unsigned char> buffer;
    DWORD result = ::GetAdaptersInfo(nullptr, &size);
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    }
    if (result == ERROR_NO_DATA) return 0;  // no adapter at all
    if (result != ERROR_SUCCESS || buffer.empty()) return -1;

    int count = 0;
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data());
         adapter != nullptr && count < max; adapter = adapter->Next) {
        uint32_t address = 0;
        uint32_t mask = 0;
        if (!ParseIPv4(adapter->IpAddressList.IpAddress.String, &address) || address == 0) {
            continue;
        }
        ParseIPv4(adapter->IpAddressList.IpMask.String, &mask);
        out[count++] = AdapterEntry{address, mask};
    }
    return count;
}

}  // namespace platform
