// ProfileValue: locale-free parsing and formatting of profile values (see the header).
#include "config/ProfileValue.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

// The C locale's isspace set; the global locale must not widen it.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* SkipBlanks(const char* p) {
    while (IsBlank(*p)) ++p;
    return p;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int32_t ProfileValue::ParseInt(const char* text) {
    if (text == nullptr) return 0;
    const char* p = SkipBlanks(text);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Accumulate in 64 bits and stop growing once past the 32-bit range, so any number of
    // digits saturates instead of overflowing.
    constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    int64_t magnitude = 0;
    while (*p >= '0' && *p <= '9') {
        if (magnitude <= kLimit) magnitude = magnitude * 10 + (*p - '0');
        ++p;
    }
    if (negative) {
        return magnitude >= kLimit ? std::numeric_limits<int32_t>::min()
                                   : static_cast<int32_t>(-magnitude);
    }
    return magnitude >= kLimit ? std::numeric_limits<int32_t>::max()
                               : static_cast<int32_t>(magnitude);
}

double ProfileValue::ParseReal(const char* text) {
    if (text == nullptr) return 0.0;
    const char* p = SkipBlanks(text);
    // from_chars takes a '-' but not a '+'; strtod takes either (once).
    if (*p == '+' && p[1] != '-' && p[1] != '+') ++p;
    double value = 0.0;
    const char* end = p + std::strlen(p);
    const std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec != std::errc() || !std::isfinite(value)) return 0.0;
    return value;
}

bool ProfileValue::ParseHex(const char* text, uint32_t* value) {
    if (text == nullptr || value == nullptr) return false;
    const char* p = SkipBlanks(text);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // "0x" is a prefix only when a hexadecimal digit follows; "0x" alone is the number 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0) p += 2;
    if (HexDigit(*p) < 0) return false;
    uint64_t magnitude = 0;
    for (int d; (d = HexDigit(*p)) >= 0; ++p) {
        if (magnitude <= 0xFFFFFFFFull) magnitude = magnitude * 16 + static_cast<uint64_t>(d);
    }
    const uint32_t saturated =
        magnitude > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(magnitude);
    *value = negative ? static_cast<uint32_t>(0u - saturated) : saturated;
    return true;
}

std::string ProfileValue::FormatInt(int64_t value) {
    char buffer[24];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

std::string ProfileValue::FormatHex(uint32_t value) {
    char buffer[16];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    return std::string(buffer, r.ptr);
}

std::string ProfileValue::FormatReal(double value) {
    if (!std::isfinite(value)) return "0";
    char buffer[32];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

std::string ProfileValue::FormatFloat(float value) {
    if (!std::isfinite(value)) return "0";
    char buffer[32];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

int32_t ProfileValue::TruncateToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

float ProfileValue::NarrowToFloat(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) return std::numeric_limits<float>::max();
    if (value < -kMax) return -std::numeric_limits<float>::max();
    return static_cast<float>(value);
}
