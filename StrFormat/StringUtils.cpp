// Bounded text helpers. The multibyte rule lives in one place, CopyWhole(): a character whose
// bytes do not all fit, or whose bytes run into the end of the source, is not copied.
#include "StrFormat/StringUtils.h"

#include <cassert>
#include <cstdio>
#include <cstring>

namespace StringUtils {

int GetMaxCharSize() {
    // The locale layer computes it once per selected locale; asking it again costs one load.
    return platform::LocaleMaxCharSize();
}

int SafeStrCopy(const char* src, char* dst, int size) {
    // clang-format off
    assert(dst);
    assert(src);
    assert(size>0);
    // clang-format on
    if (dst == nullptr || size <= 0) return 0;
    if (src == nullptr) {
        dst[0] = '\0';
        return 0;
    }
    const int room = size - 1;
    int n = 0;
    if (GetMaxCharSize() == 1) {
        while (n < room && src[n] != '\0') {
            dst[n] = src[n];
            ++n;
        }
    } else {
        while (n < room && src[n] != '\0') {
            const int len = platform::LocaleCharLength(src + n);
            if (len > room - n) break;
            bool whole = true;
            for (int i = 1; i < len; ++i) whole = whole && src[n + i] != '\0';
            if (!whole) break;
            memcpy(dst + n, src + n, static_cast<size_t>(len));
            n += len;
        }
    }
    dst[n] = '\0';
    return n;
}

int SafePrintf(int size, char* dst, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = SafeVPrintf(format, size, dst, args);
    va_end(args);
    return n;
}

int SafeVPrintf(const char* format, int size, char* dst, va_list args) {
    // clang-format off
    assert(dst);
    assert(format);
    assert(size>0);
    // clang-format on
    if (dst == nullptr || size <= 0) return 0;
    if (format == nullptr) {
        dst[0] = '\0';
        return 0;
    }
    const int n = vsnprintf(dst, static_cast<size_t>(size), format, args);
    if (n < 0) {
        dst[0] = '\0';
        return 0;
    }
    return n >= size ? size - 1 : n;
}

int WideToNarrow(int size, char* dst, const char16_t* src, unsigned codePage) {
    if (dst == nullptr) {
        const int needed =
            src != nullptr ? platform::WideToMultiByte(codePage, src, -1, nullptr, 0, nullptr) : 0;
        return needed > 0 ? needed : 0;
    }
    // clang-format off
    assert(size);
    // clang-format on
    if (size <= 0) return 0;
    dst[0] = '\0';
    if (size == 1 || src == nullptr) return 0;
    // The tail is cleared first: a conversion that runs out of room leaves the bytes after
    // its last whole character untouched, and the length is read back from the end.
    const int clear = size < 10 ? size : 10;
    memset(dst + size - clear, 0, static_cast<size_t>(clear));
    bool noRoom = false;
    const int n = platform::WideToMultiByte(codePage, src, -1, dst, size - 1, &noRoom);
    if (n < 0) {
        dst[0] = '\0';
        return 0;
    }
    dst[n] = '\0';
    int len = n;
    while (len > 0 && dst[len - 1] == '\0') --len;
    return len;
}

void GetLocaleNumberFormat(int digits, platform::NumberFormat* format, char decimal[10],
                           char thousand[10]) {
    if (format == nullptr || decimal == nullptr || thousand == nullptr) return;
    char value[64];
    format->numDigits = digits > 0 ? static_cast<unsigned>(digits) : 0;
    format->leadingZero =
        platform::LocaleGetInfo(platform::LocaleItem::LeadingZero, value, sizeof value) > 0 &&
                value[0] == '0'
            ? 0
            : 1;
    // "3;2;0" -> 32: the non-zero sizes, left to right, as one decimal number.
    unsigned grouping = 0;
    if (platform::LocaleGetInfo(platform::LocaleItem::Grouping, value, sizeof value) > 0) {
        for (const char* p = value; *p != '\0'; ++p) {
            if (*p >= '1' && *p <= '9' && grouping < 100000000)
                grouping = grouping * 10 + static_cast<unsigned>(*p - '0');
        }
    }
    format->grouping = grouping;
    if (platform::LocaleGetInfo(platform::LocaleItem::DecimalSeparator, value, sizeof value) == 0) {
        snprintf(value, sizeof value, ".");
    }
    SafeStrCopy(value, decimal, 10);
    if (platform::LocaleGetInfo(platform::LocaleItem::ThousandSeparator, value, sizeof value) ==
        0) {
        value[0] = '\0';
    }
    SafeStrCopy(value, thousand, 10);
    format->decimalSep = decimal;
    format->thousandSep = thousand;
    format->negativeOrder =
        platform::LocaleGetInfo(platform::LocaleItem::NegativeNumberOrder, value, sizeof value) > 0
            ? static_cast<unsigned>(value[0] - '0')
            : 1;
    if (format->negativeOrder > 4) format->negativeOrder = 1;
}

}  // namespace StringUtils
