// Counts the heap allocations a benchmark's measured steps make.
//
// Linking AllocationCounter.cpp into a benchmark replaces the C allocator's entry points (malloc
// and its relatives; operator new goes through malloc) with ones that count, on the threads that
// asked, before they hand over to the C library. A steady-state step that allocates shows up as
// a count above zero. Link it into a benchmark program only, never into a library.
#pragma once

#include <atomic>
#include <cstdint>

namespace bench {

// Allocations counted so far, by every thread that has counting on.
extern std::atomic<uint64_t> allocations;
// Per thread: count this thread's allocations while true.
extern thread_local bool countingAllocations;

}  // namespace bench
