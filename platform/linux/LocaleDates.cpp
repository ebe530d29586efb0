// Dates and times in the user's locale on Linux: the locale's date and time forms through
// strftime_l (the long date is its date-and-time form without the time, as glibc keeps no long
// date), Windows pictures ("dddd, d MMMM yyyy", "h:mm tt") interpreted with the locale's day,
// month and AM/PM names, and the UTC-to-local conversions of the Windows time functions.
#include <langinfo.h>
#include <locale.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/Locale.h"
#include "platform/linux/LocaleInternal.h"

namespace platform {
namespace {

using locale_detail::Out;
using locale_detail::User;
using locale_detail::UserLocale;

// Gregorian leap rule: 2024 and 2000 are leap years, 1900 is not, so February of 1900 has 28 days.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12 or the table is read out of range; ValidDate checks the month before it calls
// this, and the && order keeps that guarantee.
int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Accepts years 1601 to 30827. Checking the month range first is what makes the DaysInMonth lookup
// safe, so keep that order if the checks are rearranged.
bool ValidDate(const SystemTime& t) {
    return t.year >= 1601 && t.year <= 30827 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= DaysInMonth(t.year, t.month);
}

// Only upper bounds are tested. dayOfWeek is ignored because ToTm computes the weekday from the
// date itself.
bool ValidTime(const SystemTime& t) {
    return t.hour < 24 && t.minute < 60 && t.second < 60 && t.milliseconds < 1000;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so that February, with its leap day, falls at the end of the
    // counting year.
    y -= m <= 2;
    // Floors the division for negative years so that each era is a full 400-year block. Worked
    // example for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 +
    // 135080 - 719468 = 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from March 1: March 1 gives 0, and January 1 gives (153*10+2)/5 =
    // 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct tm ToTm(const SystemTime& t) {
    struct tm tm {};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    const int64_t days = DaysFromCivil(t.year, t.month, t.day);
    // days % 7 is negative before 1970, and adding 11 keeps the result in 0..6. For example, 0
    // gives 4 (Thursday), and -1 gives (-1+11)%7 = 3 (Wednesday).
    tm.tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    tm.tm_yday = static_cast<int>(days - DaysFromCivil(t.year, 1, 1));
    // The fields are filled as plain UTC with no daylight time. A %Z in a format prints the empty
    // zone name rather than a stale one.
    tm.tm_isdst = 0;
    tm.tm_zone = "";
    return tm;
}

// Copies the broken-down fields back. The milliseconds are passed in separately because struct tm
// has no sub-second field.
SystemTime FromTm(const struct tm& tm, uint16_t milliseconds) {
    SystemTime t{};
    t.year = static_cast<uint16_t>(tm.tm_year + 1900);
    t.month = static_cast<uint16_t>(tm.tm_mon + 1);
    t.dayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    t.day = static_cast<uint16_t>(tm.tm_mday);
    t.hour = static_cast<uint16_t>(tm.tm_hour);
    t.minute = static_cast<uint16_t>(tm.tm_min);
    t.second = static_cast<uint16_t>(tm.tm_sec);
    t.milliseconds = milliseconds;
    return t;
}

// Seconds since 1970 for the fields read as UTC, built from DaysFromCivil with no time zone
// applied. For example, 1970-01-02 00:00:01 gives 86401.
time_t ToEpoch(const SystemTime& t) {
    return static_cast<time_t>(DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 +
                               t.minute * 60 + t.second);
}

// One strftime conversion or literal run of a locale's format.
struct Token {
    // Points into the format string and is not NUL-terminated; length bounds it.
    const char* begin;
    int length;
    char letter;  // 0 for a literal
};

// Splits a strftime format into at most max tokens; any text after that limit is silently left
// out. For example, "%H:%M" gives three tokens: %H, ":" and %M.
int Tokenize(const char* format, Token* tokens, int max) {
    int n = 0;
    for (const char* p = format; *p != '\0' && n < max;) {
        const char* start = p;
        // Skips the glibc flags, the field width and an E or O modifier, so that "%-d" or "%Ey"
        // becomes one token keyed by its final letter.
        if (*p == '%' && p[1] != '\0') {
            ++p;
            while (*p && strchr("_-0^#", *p)) ++p;
            while (*p >= '0' && *p <= '9') ++p;
            if (*p == 'E' || *p == 'O') ++p;
            const char letter = *p;
            if (letter != '\0') ++p;
            // A "%" that ends right after its flags has no letter, so the token is recorded under
            // '%'.
            tokens[n++] = {start, static_cast<int>(p - start), letter ? letter : '%'};
        } else {
            while (*p != '\0' && *p != '%') ++p;
            // A lone "%" at the very end stops the literal scan at once; stepping one byte here
            // keeps the loop moving forward.
            if (p == start) ++p;
            tokens[n++] = {start, static_cast<int>(p - start), 0};
        }
    }
    return n;
}

// True only for a literal made of ASCII punctuation or spaces. Any byte of 0x80 or above, such as
// the bytes of a UTF-8 unit like "时", makes it a non-separator.
bool IsSeparator(const Token& t) {
    for (int i = 0; i < t.length; ++i) {
        const auto c = static_cast<unsigned char>(t.begin[i]);
        const bool alnum = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
        if (c >= 0x80 || alnum) return false;
    }
    return true;
}

// Removes the conversions whose letter is in `drop`, each with the separator that tied it to
// its neighbour: ":" before "%S" in "%H:%M:%S", but the unit after it in "%H时%M分%S秒".
// Conversions in `longNames` turn into their long forms ("%a" -> "%A", "%d" -> "%-d").
void StripFormat(const char* format, const char* drop, bool longNames, char* out, size_t size) {
    // The token arrays are fixed at 48 entries, so longer formats are cut off by Tokenize.
    Token t[48];
    const int n = Tokenize(format, t, 48);
    bool keep[48];
    for (int i = 0; i < n; ++i) keep[i] = true;
    for (int i = 0; i < n; ++i) {
        if (t[i].letter == 0 || !strchr(drop, t[i].letter)) continue;
        keep[i] = false;
        // Worked example for "%H:%M:%S" with S dropped: the ":" before it is a separator and goes,
        // giving "%H:%M". In "%H时%M分%S秒", "分" is not a separator, so the following "秒" goes
        // instead, giving "%H时%M分".
        const bool before = i > 0 && t[i - 1].letter == 0 && keep[i - 1] && IsSeparator(t[i - 1]);
        if (before) {
            keep[i - 1] = false;
        } else if (i + 1 < n && t[i + 1].letter == 0) {
            keep[i + 1] = false;
        } else if (i > 0 && t[i - 1].letter == 0) {
            keep[i - 1] = false;
        }
    }
    size_t len = 0;
    out[0] = '\0';
    for (int i = 0; i < n; ++i) {
        if (!keep[i]) continue;
        const char* text = t[i].begin;
        size_t length = static_cast<size_t>(t[i].length);
        if (longNames && t[i].letter != 0) {
            switch (t[i].letter) {
                case 'a':
                    text = "%A", length = 2;
                    break;
                case 'b':
                case 'h':
                    text = "%B", length = 2;
                    break;
                case 'd':
                case 'e':
                    text = "%-d", length = 3;
                    break;
                default:
                    break;
            }
        }
        // Output that does not fit is cut at a token boundary, and it is always NUL-terminated.
        if (len + length + 1 > size) break;
        memcpy(out + len, text, length);
        len += length;
        out[len] = '\0';
    }
    // Separators left dangling at either end ("%A ") go.
    while (len > 0 && (out[len - 1] == ' ' || out[len - 1] == ',')) out[--len] = '\0';
    // The + 1 moves the terminator as well. When the output is empty, lead is 0 and only the NUL
    // is moved.
    size_t lead = strspn(out, " ,");
    memmove(out, out + lead, len - lead + 1);
}

// The locale's time form with %r, %T, %R and %X spelled out, so seconds can be found.
void ExpandTimeFormat(locale_t loc, char* out, size_t size) {
    const char* fmt = nl_langinfo_l(T_FMT, loc);
    // A bare "%X" would only refer back to this same locale form, so the 24-hour form "%H:%M:%S"
    // is used instead.
    if (*fmt == '\0' || strcmp(fmt, "%X") == 0) fmt = "%H:%M:%S";
    const char* ampm = nl_langinfo_l(T_FMT_AMPM, loc);
    // The 12-hour form replaces %r below, so a form that itself holds %r falls back to "%I:%M:%S
    // %p".
    if (*ampm == '\0' || strstr(ampm, "%r")) ampm = "%I:%M:%S %p";
    size_t len = 0;
    out[0] = '\0';
    Token t[48];
    const int n = Tokenize(fmt, t, 48);
    for (int i = 0; i < n; ++i) {
        const char* text = t[i].begin;
        size_t length = static_cast<size_t>(t[i].length);
        if (t[i].letter == 'r') text = ampm, length = strlen(ampm);
        if (t[i].letter == 'T') text = "%H:%M:%S", length = 8;
        if (t[i].letter == 'R') text = "%H:%M", length = 5;
        if (len + length + 1 > size) break;
        memcpy(out + len, text, length);
        len += length;
        out[len] = '\0';
    }
}

// Returns the length including the NUL, or 0 when the output does not fit. An empty format gives
// 1, because strftime_l also returns 0 for empty output and that would look like a failure.
int StrftimeInto(const char* format, const SystemTime& time, locale_t loc, char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    struct tm tm = ToTm(time);
    if (*format == '\0') {
        out[0] = '\0';
        return 1;
    }
    const size_t n = strftime_l(out, static_cast<size_t>(size), format, &tm, loc);
    return n == 0 ? 0 : static_cast<int>(n) + 1;
}

// Length of the run of `c` at p (Windows pictures repeat a letter: "dddd", "MM").
int RunLength(const char* p) {
    // p[0] must not be NUL. Stopping at a different byte also stops at the terminator.
    int n = 1;
    while (p[n] == p[0]) ++n;
    return n;
}

// Copies one literal character of a picture (whole, in a multibyte code set).
const char* PutPictureChar(const char* p, Out* out) {
    // A multibyte length that would run past an embedded NUL is cut back to it. A length below 1
    // still copies one byte, so the caller always moves forward.
    int len = LocaleCharLength(p);
    for (int i = 1; i < len; ++i) {
        if (p[i] == '\0') len = i;
    }
    out->Put(p, static_cast<size_t>(len < 1 ? 1 : len));
    return p + (len < 1 ? 1 : len);
}

// Quoted literal text of a picture: 'text', with '' for a quote. Returns the position after.
const char* PutQuoted(const char* p, Out* out) {
    // Two quotes in a row outside quoted text produce one literal quote.
    if (p[1] == '\'') {
        out->Put('\'');
        return p + 2;
    }
    // An unclosed quote copies everything up to the end of the picture.
    for (++p; *p != '\0';) {
        if (*p == '\'') {
            if (p[1] != '\'') return p + 1;
            out->Put('\'');
            p += 2;
        } else {
            p = PutPictureChar(p, out);
        }
    }
    return p;
}

// Interprets runs of d, M, y and g; any other character is copied. For example, "dddd, d MMMM
// yyyy" for 2024-03-05 gives the locale's Tuesday and March names around 5 and 2024.
int DatePicture(const char* picture, const SystemTime& time, locale_t loc, char* buf, int size) {
    Out out{buf, size};
    if (size > 0) buf[0] = '\0';
    const struct tm tm = ToTm(time);
    for (const char* p = picture; *p != '\0';) {
        const char c = *p;
        if (c == '\'') {
            p = PutQuoted(p, &out);
            continue;
        }
        if (!strchr("dMyg", c)) {
            p = PutPictureChar(p, &out);
            continue;
        }
        const int n = RunLength(p);
        p += n;
        switch (c) {
            case 'd':
                if (n <= 2)
                    out.PutNumber(time.day, n);
                else
                    out.Put(nl_langinfo_l((n == 3 ? ABDAY_1 : DAY_1) + tm.tm_wday, loc));
                break;
            case 'M':
                if (n <= 2)
                    out.PutNumber(time.month, n);
                else
                    out.Put(nl_langinfo_l((n == 3 ? ABMON_1 : MON_1) + tm.tm_mon, loc));
                break;
            case 'y':
                if (n <= 2)
                    out.PutNumber(time.year % 100, n);
                else
                    out.PutNumber(time.year, 1);
                break;
            // Reached only for runs of 'g', whatever their length.
            default:
                out.Put("A.D.");  // glibc names no era for the Gregorian calendar
                break;
        }
    }
    return out.Result();
}

// Interprets runs of h, H, m, s and t. For example, "h:mm tt" at 13:05 gives 1:05 followed by the
// locale's PM string.
int TimePicture(const char* picture, const SystemTime& time, locale_t loc, char* buf, int size) {
    Out out{buf, size};
    if (size > 0) buf[0] = '\0';
    for (const char* p = picture; *p != '\0';) {
        const char c = *p;
        if (c == '\'') {
            p = PutQuoted(p, &out);
            continue;
        }
        if (!strchr("hHmst", c)) {
            p = PutPictureChar(p, &out);
            continue;
        }
        const int n = RunLength(p);
        p += n;
        // Runs longer than two letters behave like two, so "hhh" is the same as "hh".
        const int width = n >= 2 ? 2 : 1;
        switch (c) {
            case 'h':
                // In 12-hour form, hour 0 prints as 12 and hour 13 as 1.
                out.PutNumber(time.hour % 12 == 0 ? 12 : time.hour % 12, width);
                break;
            case 'H':
                out.PutNumber(time.hour, width);
                break;
            case 'm':
                out.PutNumber(time.minute, width);
                break;
            case 's':
                out.PutNumber(time.second, width);
                break;
            default: {
                const char* marker = nl_langinfo_l(time.hour < 12 ? AM_STR : PM_STR, loc);
                // An empty marker goes through Put, because PutPictureChar would copy its
                // terminating NUL byte.
                if (n >= 2 || *marker == '\0') {
                    out.Put(marker);
                } else {
                    PutPictureChar(marker, &out);  // "t": the marker's first character
                }
                break;
            }
        }
    }
    return out.Result();
}

}  // namespace

int LocaleFormatDate(const SystemTime& time, bool longForm, const char* picture, char* out,
                     int size) {
    // The output is cleared first, so a caller that ignores a 0 result still sees an empty string.
    if (out != nullptr && size > 0) out[0] = '\0';
    if (!ValidDate(time) || out == nullptr || size <= 0) return 0;
    const UserLocale& u = User();
    if (picture != nullptr && *picture != '\0') return DatePicture(picture, time, u.loc, out, size);
    char format[128];
    if (longForm) {
        // No locale here has a "long date": take its date-and-time form and drop the time.
        const char* full = nl_langinfo_l(_DATE_FMT, u.loc);
        if (*full == '\0') full = nl_langinfo_l(D_T_FMT, u.loc);
        // The drop list covers every time, AM/PM, zone, epoch and %c conversion. The true flag
        // turns the remaining short names and padded days into long ones.
        StripFormat(full, "HIklMSrTRXcpPZzs", true, format, sizeof format);
    } else {
        snprintf(format, sizeof format, "%s", nl_langinfo_l(D_FMT, u.loc));
    }
    return StrftimeInto(format, time, u.loc, out, size);
}

int LocaleFormatTime(const SystemTime& time, bool withSeconds, const char* picture, char* out,
                     int size) {
    if (out != nullptr && size > 0) out[0] = '\0';
    if (!ValidTime(time) || out == nullptr || size <= 0) return 0;
    const UserLocale& u = User();
    if (picture != nullptr && *picture != '\0') return TimePicture(picture, time, u.loc, out, size);
    char expanded[128];
    char format[128];
    ExpandTimeFormat(u.loc, expanded, sizeof expanded);
    // Time zone conversions are always dropped; seconds are dropped only when withSeconds is
    // false.
    StripFormat(expanded, withSeconds ? "Zz" : "SZz", false, format, sizeof format);
    return StrftimeInto(format, time, u.loc, out, size);
}

// localtime_r applies the zone's rules for that instant, so a summer date gets the summer offset
// even when it is converted in winter.
bool SystemTimeToLocal(const SystemTime& utc, SystemTime* local) {
    if (local == nullptr || !ValidDate(utc) || !ValidTime(utc)) return false;
    const time_t t = ToEpoch(utc);
    struct tm tm {};
    if (localtime_r(&t, &tm) == nullptr) return false;
    *local = FromTm(tm, utc.milliseconds);
    return true;
}

bool SystemTimeToLocalNow(const SystemTime& utc, SystemTime* local) {
    if (local == nullptr || !ValidDate(utc) || !ValidTime(utc)) return false;
    const time_t now = time(nullptr);
    struct tm nowTm {};
    if (localtime_r(&now, &nowTm) == nullptr) return false;
    // Every time is shifted by the offset in force right now, whatever its date. gmtime_r then
    // splits the shifted seconds without applying any zone rules.
    const time_t t = ToEpoch(utc) + nowTm.tm_gmtoff;
    struct tm tm {};
    if (gmtime_r(&t, &tm) == nullptr) return false;
    *local = FromTm(tm, utc.milliseconds);
    return true;
}

void GetSystemTimeUtc(SystemTime* time) {
    if (time == nullptr) return;
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm {};
    gmtime_r(&ts.tv_sec, &tm);
    *time = FromTm(tm, static_cast<uint16_t>(ts.tv_nsec / 1000000));
}

}  // namespace platform
