// The counting allocator entry points (see AllocationCounter.h).
#include "bench/support/AllocationCounter.h"

#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
// Serves both aligned_alloc and posix_memalign below.
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace bench {
std::atomic<uint64_t> allocations{0};
// False by default on each thread, so only threads that set it are counted.
thread_local bool countingAllocations = false;
}  // namespace bench

namespace {
// Checks the calling thread's flag, then counts with a relaxed increment.
inline void CountAllocation() {
    if (bench::countingAllocations) bench::allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* malloc(size_t size) noexcept {
    CountAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
    CountAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) noexcept {
    CountAllocation();
    return __libc_realloc(pointer, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
    CountAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    CountAllocation();
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : 12;  // ENOMEM
}
// Not counted; it only forwards to glibc.
void free(void* pointer) noexcept { __libc_free(pointer); }
}
