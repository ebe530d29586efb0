// Both allocators sit on realloc, so the formatter's growth steps and the final trim can
// extend or shrink a block in place, and a CString block is released with free().
#include "StrFormat/CFormatStringAllocator.h"

#include <climits>
#include <cstdlib>

#include "StrFormat/CString.h"

CFormatStringAllocatorExtra CStringAllocator{CString::kCountBytes};
CFormatStringAllocator HeapStringAllocator;

bool CFormatStringAllocator::Realloc(char** buffer, int size) {
    if (buffer == nullptr) return false;
    char* grown =
        size > 0 ? static_cast<char*>(realloc(*buffer, static_cast<size_t>(size))) : nullptr;
    if (grown == nullptr) {
        free(*buffer);
        *buffer = nullptr;
        return false;
    }
    *buffer = grown;
    return true;
}

bool CFormatStringAllocatorExtra::Realloc(char** buffer, int size) {
    if (buffer == nullptr) return false;
    char* block = *buffer != nullptr ? *buffer - extra : nullptr;
    char* grown = nullptr;
    if (size > 0 && extra >= 0 && size <= INT_MAX - extra) {
        grown = static_cast<char*>(
            realloc(block, static_cast<size_t>(size) + static_cast<size_t>(extra)));
    }
    if (grown == nullptr) {
        free(block);
        *buffer = nullptr;
        return false;
    }
    *buffer = grown + extra;
    return true;
}
