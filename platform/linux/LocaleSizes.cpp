// Byte sizes and intervals the way the Windows shell writes them: three significant digits,
// truncated, with the locale's separators; whole kilobytes grouped; intervals in English words
// in every locale, each part with a leading space.
#include <cstdint>
#include <cstdio>

#include "platform/Locale.h"
#include "platform/linux/LocaleInternal.h"

namespace platform {
namespace {

// Byte sizes up to 8 EB times 100 need more than 64 bits for a moment.
__extension__ typedef unsigned __int128 Wide;
__extension__ typedef __int128 SignedWide;

}  // namespace

using locale_detail::DefaultNumberFormat;
using locale_detail::Out;
using locale_detail::User;

int FormatByteSize(int64_t bytes, char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    out[0] = '\0';
    if (bytes < 1024) {
        const int n =
            snprintf(out, static_cast<size_t>(size), "%lld bytes", static_cast<long long>(bytes));
        if (n < 0 || n >= size) return out[0] = '\0', 0;
        return n;
    }
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    // Three significant digits, cut (not rounded) as the shell does: 1023 KB is "0.99 MB".
    for (int e = 1; e <= 6; ++e) {
        const Wide unit = static_cast<Wide>(1) << (10 * e);
        const auto value = static_cast<Wide>(bytes);
        int decimals;
        if (value < 10 * unit)
            decimals = 2;
        else if (value < 100 * unit)
            decimals = 1;
        else if (value < 1000 * unit || e == 6)
            decimals = 0;
        else
            continue;
        Wide scale = 1;
        for (int i = 0; i < decimals; ++i) scale *= 10;
        const auto scaled = static_cast<unsigned long long>(value * scale / unit);
        const auto pow = static_cast<unsigned long long>(scale);
        char text[48];
        snprintf(text, sizeof text, "%llu.%0*llu", scaled / pow, decimals, scaled % pow);
        if (decimals == 0) snprintf(text, sizeof text, "%llu", scaled);
        NumberFormat f = DefaultNumberFormat(User());
        f.numDigits = static_cast<unsigned>(decimals);
        char number[64];
        if (LocaleFormatNumber(text, &f, number, sizeof number) == 0) return 0;
        const int n = snprintf(out, static_cast<size_t>(size), "%s %s", number, units[e - 1]);
        if (n < 0 || n >= size) return out[0] = '\0', 0;
        return n;
    }
    return 0;
}

int FormatKBSize(int64_t bytes, char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    out[0] = '\0';
    const auto kb = static_cast<long long>((static_cast<SignedWide>(bytes) + 1023) >> 10);
    char text[32];
    snprintf(text, sizeof text, "%lld", kb);
    NumberFormat f = DefaultNumberFormat(User());
    f.numDigits = 0;
    char number[64];
    if (LocaleFormatNumber(text, &f, number, sizeof number) == 0) return 0;
    const int n = snprintf(out, static_cast<size_t>(size), "%s KB", number);
    if (n < 0 || n >= size) return out[0] = '\0', 0;
    return n;
}

int FormatTimeInterval(uint32_t milliseconds, int digits, char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    out[0] = '\0';
    if (digits <= 0) return 0;
    uint32_t seconds = static_cast<uint32_t>((static_cast<uint64_t>(milliseconds) + 500) / 1000);
    const uint32_t hours = seconds / 3600;
    seconds -= hours * 3600;
    const uint32_t minutes = seconds / 60;
    seconds -= minutes * 60;
    Out o{out, size};
    // Each part uses up its digits; once they run out the lower digits read as zeros and the
    // smaller parts are left out: 74 s with two digits is " 1 min 10 sec".
    auto part = [&](uint32_t value, const char* unit) {
        char text[16];
        const int n = snprintf(text, sizeof text, "%u", value);
        for (int i = digits; i < n; ++i) text[i] = '0';
        digits = digits > n ? digits - n : 0;
        o.Put(' ');
        o.Put(text);
        o.Put(unit);
    };
    if (hours != 0) part(hours, " hr");
    if (minutes != 0 && digits > 0) part(minutes, " min");
    if (digits > 0) part(seconds, " sec");
    if (o.full) return out[0] = '\0', 0;
    return o.len;
}

}  // namespace platform
