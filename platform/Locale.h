// The user's locale: code set, numbers, currency, dates, times, byte sizes and intervals.
//
// Messages for the operator carry numbers, sizes and dates in the form the operator's desktop
// uses, so they come from the user's locale, never from the host process's global locale: the
// plug-in lives inside the host and must not change (or depend on) what the host did with
// setlocale. The user's locale is read from the environment (LC_ALL, LC_xxx, LANG) the way a
// desktop session does, held in a per-object locale and used through the *_l functions or a
// per-thread uselocale for the length of one call.
//
// The operations mirror the Windows functions the formatter was first written against
// (GetCPInfo, WideCharToMultiByte, GetLocaleInfo, GetNumberFormat, GetCurrencyFormat,
// GetDateFormat, GetTimeFormat, the shell's byte-size and interval formatting), so the
// formatter calls one operation per Windows call and a Windows backend is a thin wrapper.
// Results that differ from the Windows ones are documented beside each operation.
//
// Every operation may be called from any thread at any time; none blocks, none takes a lock
// after the first use. Text in and out is narrow text in the user's code set ("the ANSI code
// page"), wide text is UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// A calendar time with the field layout of the Windows SYSTEMTIME (eight 16-bit fields).
struct SystemTime {
    uint16_t year;       // 1601..30827
    uint16_t month;      // 1..12
    uint16_t dayOfWeek;  // 0 = Sunday; ignored on input, the date decides
    uint16_t day;        // 1..31
    uint16_t hour;       // 0..23
    uint16_t minute;     // 0..59
    uint16_t second;     // 0..59
    uint16_t milliseconds;
};
static_assert(sizeof(SystemTime) == 16);
static_assert(offsetof(SystemTime, month) == 2);
static_assert(offsetof(SystemTime, dayOfWeek) == 4);
static_assert(offsetof(SystemTime, day) == 6);
static_assert(offsetof(SystemTime, hour) == 8);
static_assert(offsetof(SystemTime, minute) == 10);
static_assert(offsetof(SystemTime, second) == 12);
static_assert(offsetof(SystemTime, milliseconds) == 14);

// How a number is written: the fields of the Windows NUMBERFMT.
struct NumberFormat {
    unsigned numDigits;       // digits after the decimal separator
    unsigned leadingZero;     // 1: "0.5", 0: ".5"
    unsigned grouping;        // 0: none, 3: 1,234,567, 32: 12,34,567; a final 0 stops repeating
    const char* decimalSep;   // e.g. "." (never null)
    const char* thousandSep;  // e.g. "," (never null)
    unsigned negativeOrder;   // 0 "(1.1)", 1 "-1.1", 2 "- 1.1", 3 "1.1-", 4 "1.1 -"
};

// The values GetLocaleInfo gives for a number format, as text.
enum class LocaleItem {
    LeadingZero,          // "1" or "0"
    Grouping,             // "3;0", "3;2;0", "0" (the Windows grouping notation)
    DecimalSeparator,     // "." / ","
    ThousandSeparator,    // "," / "." / "" (may be several bytes in a multibyte code set)
    NegativeNumberOrder,  // "0".."4", as NumberFormat::negativeOrder
};

// Chooses the user's locale by name ("de_DE.UTF-8"), or with null (or "") from the
// environment again. False, and nothing changes, when the system has no such locale. Meant
// for start-up and tests; formatting that runs meanwhile sees either locale, never a mix.
bool LocaleSelect(const char* name);
// The selected locale's name ("C", "en_US.UTF-8"): the environment's choice, or "C" when the
// environment names a locale this system does not have.
const char* LocaleName();

// Longest character of the user's code set in bytes: 1 single-byte, 2 double-byte (GBK,
// Shift_JIS, Big5), 4 UTF-8.
int LocaleMaxCharSize();
// Bytes of the character that starts at text: 0 at the terminating NUL, else 1 up to
// LocaleMaxCharSize(); a byte that starts no valid character counts as 1. A character cut
// short by the end of the text reports a length that reaches past that NUL, so a caller that
// copies whole characters finds the NUL inside it and stops.
int LocaleCharLength(const char* text);
// True when no byte below 0x80 can be part of a multibyte character (single-byte sets, UTF-8,
// EUC): then "{" and "}" can be found bytewise. False for Shift_JIS, GBK, Big5 and the like,
// whose trail bytes may look like ASCII.
bool LocaleAsciiSafe();

// Converts wide text to the narrow code set of a Windows code page number: 0, 1 and 3 are
// the user's code set, 65001 UTF-8, 20127 ASCII, 285xx ISO-8859-x, others their "CPnnn"
// table. srcCount -1 converts up to the NUL (which is not written). With dst null returns the
// bytes needed. Else writes at most dstSize bytes (no terminator) and returns their count; when
// they do not all fit it writes the characters that fit whole, sets *noRoom and returns the
// count of those. -1 for an unknown code page or a null source. Characters the code set lacks
// become "?" (in UTF-8 an unpaired surrogate becomes U+FFFD), as Windows does without its "best
// fit" tables.
int WideToMultiByte(unsigned codePage, const char16_t* src, int srcCount, char* dst, int dstSize,
                    bool* noRoom);

// Reads one locale value into out (at most size bytes with the NUL). Returns the length
// including the NUL, 0 on failure (unknown item, no room).
int LocaleGetInfo(LocaleItem item, char* out, int size);

// Formats a decimal number text ("-1234.5": optional "-", digits, optional "." and digits)
// with the format, or with the user's defaults when format is null. Rounds half away from
// zero. Returns the length including the NUL, 0 when the text is not a number or out is too
// small. Linux has no per-locale count of decimals for plain numbers: the default is 2, as
// nearly every Windows locale has it, and no negative-number order: the default is "-1.1".
int LocaleFormatNumber(const char* value, const NumberFormat* format, char* out, int size);
// Formats a decimal number text as money in the user's locale (strfmon): "$1,234.50" in
// en_US, "1.234,50 €" in de_DE, "1234.50" in the C locale, which has no currency. Returns as
// LocaleFormatNumber.
int LocaleFormatCurrency(const char* value, char* out, int size);

// Date in the user's locale: the short form (en_US "03/07/2024", where Windows writes
// "3/7/2024"; the C locale "03/07/24"), the long form (en_US "Thursday March 7 2024": the
// locale's date-and-time form without the time, as glibc keeps no long date; Windows writes
// "Thursday, March 7, 2024"), or a Windows picture ("dddd, d MMMM yyyy", quotes for literal
// text). Returns as LocaleFormatNumber; 0 for an invalid date.
int LocaleFormatDate(const SystemTime& time, bool longForm, const char* picture, char* out,
                     int size);
// Time in the user's locale: with seconds (en_US "01:05:09 PM", C "13:05:09") or without
// (en_US "01:05 PM"; Windows writes "1:05 PM"), or a Windows picture ("HH:mm:ss", "h:mm tt").
int LocaleFormatTime(const SystemTime& time, bool withSeconds, const char* picture, char* out,
                     int size);

// A byte count the way the Windows shell shows it: "532 bytes", "1.50 KB", "2.11 MB", three
// significant digits, truncated, with the locale's decimal separator. Returns the length
// without the NUL, 0 when out is too small.
int FormatByteSize(int64_t bytes, char* out, int size);
// A byte count in whole kilobytes, rounded up, grouped: "1,024 KB" (en_US), "1024 KB" (C).
int FormatKBSize(int64_t bytes, char* out, int size);
// An interval of milliseconds in words with at most `digits` (1..6) significant digits,
// truncated: " 1 min 5 sec", " 2 hr 3 min 0 sec". As the Windows shell writes it, each part
// carries a leading space and the words are English in every locale.
int FormatTimeInterval(uint32_t milliseconds, int digits, char* out, int size);

// Converts a UTC time to local time with the time-zone rule in force on that date.
bool SystemTimeToLocal(const SystemTime& utc, SystemTime* local);
// Converts a UTC time to local time with the offset in force now (the Windows file-time
// conversion: a summer date converted in winter is off by the daylight hour).
bool SystemTimeToLocalNow(const SystemTime& utc, SystemTime* local);
// The current time as UTC.
void GetSystemTimeUtc(SystemTime* time);

}  // namespace platform
