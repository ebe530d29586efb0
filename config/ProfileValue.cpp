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

// Enough significant digits for every double to read back exactly.
constexpr int kMaxSignificantDigits = 17;

// The decimal order of magnitude of a number text (digits, optional fraction, optional
// exponent): positive for 1 and above, 0 or below for smaller ones. Only its sign is used,
// to tell an overflow from an underflow.
int64_t DecimalOrder(const char* p, const char* end) {
    if (p < end && *p == '-') ++p;
    int64_t order = 0;
    bool seenDigit = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        if (*p != '0') seenDigit = true;
        if (seenDigit) ++order;
    }
    if (p < end && *p == '.') {
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p) {
            if (seenDigit) continue;
            if (*p != '0') {
                seenDigit = true;
            } else {
                --order;
            }
        }
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        int64_t exponent = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');
        }
        order += negative ? -exponent : exponent;
    }
    return order;
}

// An exponent without padding or '+': "e-05" -> "e-5", "e+20" -> "e20".
std::string BareExponent(const char* begin, const char* end) {
    std::string text(begin, end);
    const size_t e = text.find('e');
    if (e == std::string::npos) return text;
    size_t digits = e + 1;
    if (digits < text.size() && text[digits] == '+') {
        text.erase(digits, 1);
    } else if (digits < text.size() && text[digits] == '-') {
        ++digits;
    }
    while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
    return text;
}

// Trailing zeros of a mantissa go ("1.2500e3" -> "1.25e3", "2.000e3" -> "2e3").
std::string TrimMantissa(std::string text) {
    const size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    const std::string exponent = e == std::string::npos ? "" : text.substr(e);
    if (mantissa.find('.') != std::string::npos) {
        while (mantissa.back() == '0') mantissa.pop_back();
        if (mantissa.back() == '.') mantissa.pop_back();
    }
    return mantissa + exponent;
}

// The shortest text that reads back exactly, in the given form, with a bare exponent.
std::string Shortest(double value, std::chars_format form) {
    char buffer[400];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, form);
    return BareExponent(buffer, r.ptr);
}

// The value rounded to `digits` significant digits, in the given form, as short as it goes.
std::string WithDigits(double value, std::chars_format form, int digits) {
    char buffer[400];
    // "%g" counts significant digits, "%e" the digits after the point.
    const int precision = form == std::chars_format::scientific ? digits - 1 : digits;
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, form, precision);
    return TrimMantissa(BareExponent(buffer, r.ptr));
}

// What a writer of the shortest "%g" text that reads back makes of a value: printf's form,
// padded exponent and all.
std::string HostText(double value) {
    char buffer[400];
    for (int digits = 1; digits <= kMaxSignificantDigits; ++digits) {
        const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value,
                                                     std::chars_format::general, digits);
        double back = 0.0;
        std::from_chars(buffer, r.ptr, back);
        if (back == value) return std::string(buffer, r.ptr);
    }
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value,
                                                 std::chars_format::general, kMaxSignificantDigits);
    return std::string(buffer, r.ptr);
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

ProfileValue::RealText ProfileValue::ParseReal(const char* text, double* value) {
    *value = 0.0;
    if (text == nullptr) return RealText::NoNumber;
    const char* p = SkipBlanks(text);
    // from_chars takes a '-' but not a '+'; strtod takes either (once).
    if (*p == '+' && p[1] != '-' && p[1] != '+') ++p;
    double parsed = 0.0;
    const char* end = p + std::strlen(p);
    const std::from_chars_result r = std::from_chars(p, end, parsed, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the double range one way or the other: an underflow reads as 0, as strtod
        // gives it; an overflow is no usable number.
        if (DecimalOrder(p, r.ptr) > 0) return RealText::NotFinite;
        return RealText::Number;
    }
    if (r.ec != std::errc()) return RealText::NoNumber;
    if (!std::isfinite(parsed)) return RealText::NotFinite;
    *value = parsed;
    return RealText::Number;
}

double ProfileValue::ParseReal(const char* text) {
    double value = 0.0;
    return ParseReal(text, &value) == RealText::Number ? value : 0.0;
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
    // The shortest exact text, in either form: a bare exponent can make the scientific form
    // the shorter one ("1.23456789012345e-4" beside "0.000123456789012345").
    std::string best = Shortest(value, std::chars_format::general);
    const std::string scientific = Shortest(value, std::chars_format::scientific);
    if (scientific.size() < best.size()) best = scientific;
    if (best.size() <= static_cast<size_t>(kMaxTextLength)) return best;
    // Too long for a read: the most significant digits that fit, rounded to nearest.
    for (int digits = kMaxSignificantDigits - 1; digits >= 1; --digits) {
        std::string fitting;
        for (const std::string& text : {WithDigits(value, std::chars_format::general, digits),
                                        WithDigits(value, std::chars_format::scientific, digits)}) {
            if (text.size() > static_cast<size_t>(kMaxTextLength)) continue;
            if (!std::isfinite(ParseReal(text.c_str()))) continue;
            if (fitting.empty() || text.size() < fitting.size()) fitting = text;
        }
        if (!fitting.empty()) return fitting;
    }
    return "0";
}

double ProfileValue::FitHostReal(double value) {
    if (!std::isfinite(value)) return 0.0;
    if (HostText(value).size() <= static_cast<size_t>(kMaxTextLength)) return value;
    for (int digits = kMaxSignificantDigits - 1; digits >= 1; --digits) {
        double rounded = 0.0;
        const std::string text = WithDigits(value, std::chars_format::general, digits);
        if (ParseReal(text.c_str(), &rounded) != RealText::Number) continue;
        if (HostText(rounded).size() <= static_cast<size_t>(kMaxTextLength)) return rounded;
    }
    return 0.0;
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
