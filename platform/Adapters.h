// The machine's network adapters: first IPv4 address and mask of each interface.
//
// The environment variable OSTREL_ADAPTERS replaces the system's list, e.g.
// "127.0.9.1/24,127.0.10.1/24". Every test and demo sets it, so nothing is ever broadcast on a
// real network from here.
#pragma once

#include <cstdint>

namespace platform {

struct AdapterEntry {
    uint32_t address;  // network byte order
    uint32_t mask;     // network byte order
};

// Fills at most max entries, in the system's order (or the override's), skipping adapters
// whose first address is 0.0.0.0. Returns the count, or -1 when the list cannot be read.
int ListAdapters(AdapterEntry* out, int max);

// The system's own list, ignoring the override (for listing, never for sending).
int ListSystemAdapters(AdapterEntry* out, int max);

// Parses an override text; returns the count, or -1 when the text is malformed.
int ParseAdapterOverride(const char* text, AdapterEntry* out, int max);

}  // namespace platform
