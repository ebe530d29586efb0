// Small helpers shared by the simulator's machine files: printf-style texts for its event log,
// rounding of model positions to the i32 counts the wire carries, and bit tests.
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/PrintfFormat.h"

namespace sim::detail {

inline std::string Text(const char* format, ...)
    __attribute__((format(OSTREL_PRINTF_ARCHETYPE, 1, 2)));
inline std::string Text(const char* format, ...) {
    char text[240];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// Nearest count, saturated to the i32 range.
inline int32_t Round(double value) {
    if (value > 2147483647.0) return 2147483647;
    if (value < -2147483648.0) return static_cast<int32_t>(-2147483647 - 1);
    return static_cast<int32_t>(std::lround(value));
}

inline bool Bit(uint64_t word, int bit) { return ((word >> bit) & 1u) != 0; }

}  // namespace sim::detail
