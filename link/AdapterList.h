// The machine's network adapters as discovery sees them, and the dotted text of an address.
//
// Addresses are u32 in network byte order, as the packets carry them: the first octet of the
// dotted text is the lowest byte of the value. The list comes from the platform layer, which
// honours the OSTREL_ADAPTERS override (tests and demos name loopback subnets there, so nothing
// is broadcast on a real network).
#pragma once

#include <cstdint>
#include <string>

// The most adapters a connection attempt looks at; further adapters are ignored.
inline constexpr int kMaxAdapters = 10;

// Fills the two parallel lists with the first IPv4 address and its mask of each adapter, in
// the system's order, skipping adapters whose first address is 0.0.0.0. Returns the count
// (0 when the list cannot be read; the reason is traced). Any thread; does not block on the
// network.
int EnumerateAdapters(uint32_t addresses[kMaxAdapters], uint32_t masks[kMaxAdapters]);

// "a.b.c.d" from the lowest byte of the address to the highest (at most 15 characters).
std::string AddressToText(uint32_t address);

// The address with its last octet set to 255, whatever the mask: discovery's broadcast target
// (192.168.1.20 gives 192.168.1.255, and so does 192.168.1.20 with mask 255.255.0.0).
uint32_t BroadcastAddressOf(uint32_t address);
