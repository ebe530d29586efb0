// FormText (see FormText.h).
#include "ui/FormText.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace configforms {

namespace {

// Returns the first index at or after `at` that is not a blank, or text.size() when only blanks
// remain; the unsigned char cast keeps isspace defined for bytes above 127.
size_t SkipBlanks(const std::string& text, size_t at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return at;
}

// A real at `at`: optional sign, digits with an optional fraction, an optional exponent.
// Returns the end of the number, or `at` when none stands there.
size_t ParseRealAt(const std::string& text, size_t at, double* value) {
    size_t p = at;
    bool negative = false;
    // The sign is read here and applied after parsing, because std::from_chars does not accept a
    // leading '+'.
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    const char* begin = text.data() + p;
    const char* end = text.data() + text.size();
    double parsed = 0.0;
    const auto result = std::from_chars(begin, end, parsed, std::chars_format::general);
    // Nothing parsed, such as a lone "-" or "abc", returns `at` unchanged, so callers see no
    // number.
    if (result.ec == std::errc::invalid_argument || result.ptr == begin) return at;
    // Both overflow and underflow become infinity here, so callers that check std::isfinite reject
    // either.
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow or underflow: the digits are there, the value is not finite or is 0.
        parsed = std::numeric_limits<double>::infinity();
    }
    *value = negative ? -parsed : parsed;
    return static_cast<size_t>(result.ptr - text.data());
}

}  // namespace

std::string IntText(int64_t value) { return std::to_string(value); }

std::string RealText(double value) {
    if (value == 0.0) value = 0.0;  // "-0" says nothing a person wants to read
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

std::string FixedText4(double value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    return std::string(buffer, result.ptr);
}

std::string HexText(uint32_t value) {
    char buffer[16];
    // Sixteen bytes hold the eight hex digits of any uint32_t plus the terminator.
    std::snprintf(buffer, sizeof buffer, "%x", value);
    return buffer;
}

std::optional<int64_t> LeadingInt(const std::string& text) {
    size_t p = SkipBlanks(text, 0);
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    if (p >= text.size() || !std::isdigit(static_cast<unsigned char>(text[p]))) return {};
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])); ++p) {
        const int digit = text[p] - '0';
        // The test catches value*10+digit exceeding kMax before it happens; once saturated, value
        // stays at kMax, and a negative text gives -kMax.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return negative ? -value : value;
}

std::optional<uint32_t> LeadingHex(const std::string& text) {
    size_t p = SkipBlanks(text, 0);
    // "0x" is skipped only when a hex digit follows it, so "0x" or "0xg" reads the leading '0' as
    // 0.
    if (p + 1 < text.size() && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X') &&
        p + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[p + 2]))) {
        p += 2;
    }
    if (p >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[p]))) return {};
    uint64_t value = 0;
    for (; p < text.size() && std::isxdigit(static_cast<unsigned char>(text[p])); ++p) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[p])));
        const int digit = c <= '9' ? c - '0' : c - 'a' + 10;
        value = value * 16 + static_cast<uint64_t>(digit);
        // Clamping after every digit keeps the 64-bit accumulator from overflowing: "1FFFFFFFF"
        // ends at 0xFFFFFFFF.
        if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;
    }
    return static_cast<uint32_t>(value);
}

std::optional<double> WholeReal(const std::string& text) {
    const size_t start = SkipBlanks(text, 0);
    double value = 0.0;
    const size_t end = ParseRealAt(text, start, &value);
    if (end == start || !std::isfinite(value)) return {};
    // Anything but blanks after the number refuses the text: "12mm" gives nothing, while " 12 "
    // gives 12.
    if (SkipBlanks(text, end) != text.size()) return {};
    return value;
}

double LeadingReal(const std::string& text) {
    const size_t start = SkipBlanks(text, 0);
    double value = 0.0;
    // "12mm" gives 12; "abc", or a number out of range, gives 0.
    if (ParseRealAt(text, start, &value) == start || !std::isfinite(value)) return 0.0;
    return value;
}

}  // namespace configforms
