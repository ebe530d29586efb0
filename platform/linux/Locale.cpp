// The user's locale on Linux: newlocale from the environment, then only *_l functions,
// nl_langinfo_l, strfmon_l, strftime_l and iconv, so the host's global locale is neither read
// nor changed.
//
// Most of what the Windows locale functions return has a direct source here (code set,
// separators, grouping, currency, date and time forms, day and month names). What Linux
// does not keep per locale is filled in the way nearly every Windows locale has it and said so
// at the place: two decimals for plain numbers, "-1.1" for negatives, the long date built from
// the locale's date-and-time form, English words for sizes and intervals. Windows date and
// time pictures ("dddd, d MMMM yyyy", "h:mm tt") are interpreted here with the locale's names.
//
// The selected locale lives in an object published through an atomic pointer; a replaced one
// is kept until exit because a formatting thread may still hold it.
#include "platform/Locale.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <monetary.h>
#include <wchar.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace platform {
namespace {

struct UserLocale {
    locale_t loc = nullptr;
    char name[96] = {};
    char codeSet[48] = {};
    int maxCharSize = 1;
    bool utf8 = false;
    bool asciiSafe = true;
    bool tableDriven = true;  // leadLength answers for every byte
    uint8_t leadLength[256] = {};
    UserLocale* replaced = nullptr;  // kept alive: another thread may still be reading it
};

locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

bool EqualNoCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Runs a C library call that has no *_l form under the given locale on this thread only.
class ThreadLocaleScope {
public:
    explicit ThreadLocaleScope(locale_t loc) : previous(uselocale(loc)) {}
    ~ThreadLocaleScope() { uselocale(previous); }
    ThreadLocaleScope(const ThreadLocaleScope&) = delete;
    ThreadLocaleScope& operator=(const ThreadLocaleScope&) = delete;

private:
    locale_t previous;
};

UserLocale* BuildLocale(const char* name) {
    const bool fromEnvironment = name == nullptr || *name == '\0';
    locale_t loc = newlocale(LC_ALL_MASK, fromEnvironment ? "" : name, nullptr);
    if (loc == nullptr) {
        if (!fromEnvironment) return nullptr;
        loc = newlocale(LC_ALL_MASK, "C", nullptr);  // the environment names a missing locale
        if (loc == nullptr) return nullptr;
        name = "C";
    } else if (fromEnvironment) {
        name = nl_langinfo_l(_NL_LOCALE_NAME(LC_CTYPE), loc);
    }
    auto* u = new UserLocale;
    u->loc = loc;
    snprintf(u->name, sizeof u->name, "%s", name ? name : "C");
    snprintf(u->codeSet, sizeof u->codeSet, "%s", nl_langinfo_l(CODESET, loc));
    u->utf8 = EqualNoCase(u->codeSet, "UTF-8") || EqualNoCase(u->codeSet, "UTF8");
    {
        ThreadLocaleScope scope(loc);
        u->maxCharSize = static_cast<int>(MB_CUR_MAX);
        if (u->utf8) u->maxCharSize = 4;  // glibc says 6, Unicode stops at 4
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<unsigned char>(b);
            uint8_t len = 1;
            if (u->utf8) {
                len = byte >= 0xF0 && byte <= 0xF4   ? 4
                      : byte >= 0xE0 && byte <= 0xEF ? 3
                      : byte >= 0xC2 && byte <= 0xDF ? 2
                                                     : 1;
            } else if (u->maxCharSize == 2 && b != 0) {
                mbstate_t state{};
                const char c = static_cast<char>(byte);
                if (mbrlen(&c, 1, &state) == static_cast<size_t>(-2)) len = 2;
            }
            u->leadLength[b] = len;
        }
    }
    u->tableDriven = u->maxCharSize <= 2 || u->utf8;
    u->asciiSafe = u->maxCharSize == 1 || u->utf8 || strncasecmp(u->codeSet, "EUC", 3) == 0;
    return u;
}

// Byte sizes up to 8 EB times 100 need more than 64 bits for a moment.
__extension__ typedef unsigned __int128 Wide;
__extension__ typedef __int128 SignedWide;

std::atomic<UserLocale*> current{nullptr};
std::mutex selectMutex;

const UserLocale& User() {
    UserLocale* u = current.load(std::memory_order_acquire);
    if (u != nullptr) return *u;
    std::lock_guard<std::mutex> lock(selectMutex);
    u = current.load(std::memory_order_relaxed);
    if (u == nullptr) {
        u = BuildLocale(nullptr);
        if (u == nullptr) {  // not even "C": an empty object still answers everything
            u = new UserLocale;
            u->loc = CLocale();
            snprintf(u->name, sizeof u->name, "C");
            for (auto& len : u->leadLength) len = 1;
        }
        current.store(u, std::memory_order_release);
    }
    return *u;
}

// ---- Small text helpers -------------------------------------------------------------------

// Appends to a bounded buffer; remembers when something did not fit.
struct Out {
    char* data;
    int size;
    int len = 0;
    bool full = false;

    void Put(const char* text, size_t n) {
        if (full || n >= static_cast<size_t>(size - len)) {
            full = true;
            return;
        }
        memcpy(data + len, text, n);
        len += static_cast<int>(n);
        data[len] = '\0';
    }
    void Put(const char* text) { Put(text, strlen(text)); }
    void Put(char c) { Put(&c, 1); }
    void PutNumber(long value, int minDigits) {
        char buf[24];
        Put(buf, static_cast<size_t>(snprintf(buf, sizeof buf, "%0*ld", minDigits, value)));
    }
    // Length including the NUL, the Windows locale functions' result; 0 when it did not fit.
    int Result() const { return full ? 0 : len + 1; }
};

// A decimal number text split into its parts: "-0012.50" -> negative, "0012", "50".
struct Decimal {
    bool negative = false;
    char digits[400] = {};  // integer digits then fraction digits, no point
    int intDigits = 0;
    int fracDigits = 0;
};

bool ParseDecimal(const char* text, Decimal* d) {
    if (text == nullptr) return false;
    const char* p = text;
    if (*p == '-') {
        d->negative = true;
        ++p;
    }
    int n = 0;
    const int cap = static_cast<int>(sizeof d->digits) - 2;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (n >= cap) return false;
        d->digits[n++] = *p;
    }
    d->intDigits = n;
    if (*p == '.') {
        for (++p; *p >= '0' && *p <= '9'; ++p) {
            if (n >= cap) return false;
            d->digits[n++] = *p;
        }
    }
    d->fracDigits = n - d->intDigits;
    d->digits[n] = '\0';
    return *p == '\0' && n > 0;
}

// Rounds to `keep` fraction digits, half away from zero (the sign is kept aside), padding
// with zeros when there are fewer.
void RoundDecimal(Decimal* d, int keep) {
    const int cap = static_cast<int>(sizeof d->digits) - 2;
    if (keep > cap - d->intDigits) keep = cap - d->intDigits;
    if (d->fracDigits > keep) {
        const bool up = d->digits[d->intDigits + keep] >= '5';
        d->fracDigits = keep;
        int i = d->intDigits + keep - 1;
        d->digits[i + 1] = '\0';
        for (; up && i >= 0; --i) {
            if (d->digits[i] == '9') {
                d->digits[i] = '0';
            } else {
                ++d->digits[i];
                break;
            }
        }
        if (up && i < 0) {  // 99.96 -> 100.0: one more integer digit
            memmove(d->digits + 1, d->digits, static_cast<size_t>(d->intDigits + keep + 1));
            d->digits[0] = '1';
            ++d->intDigits;
        }
    }
    while (d->fracDigits < keep) d->digits[d->intDigits + d->fracDigits++] = '0';
    d->digits[d->intDigits + d->fracDigits] = '\0';
    // Leading zeros of the integer part go; a negative zero loses its sign.
    int lead = 0;
    while (lead < d->intDigits && d->digits[lead] == '0') ++lead;
    memmove(d->digits, d->digits + lead, strlen(d->digits + lead) + 1);
    d->intDigits -= lead;
    if (strspn(d->digits, "0") == strlen(d->digits)) d->negative = false;
}

// The grouping of NumberFormat (3, 32, 30) as group sizes from the decimal point leftwards;
// returns the count and whether the last one repeats.
int GroupSizes(unsigned grouping, int sizes[10], bool* repeat) {
    char text[16];
    snprintf(text, sizeof text, "%u", grouping);
    int n = 0;
    for (const char* p = text; *p && n < 10; ++p) sizes[n++] = *p - '0';
    *repeat = n > 0 && sizes[n - 1] != 0;
    if (!*repeat && n > 0) --n;  // "30": a group of three, then no more
    if (n == 1 && sizes[0] == 0) n = 0;
    return n;
}

// glibc's grouping bytes ("\3\3", "\3\2", "\3\177") as the NumberFormat value (3, 32, 30).
unsigned GroupingFromLocale(locale_t loc) {
    const char* g = nl_langinfo_l(GROUPING, loc);
    unsigned value = 0;
    int count = 0;
    for (; *g != '\0' && count < 4; ++g, ++count) {
        if (*g == CHAR_MAX || *g < 0) return count == 0 ? 0 : value * 10;  // stops repeating
        value = value * 10 + static_cast<unsigned>(*g > 9 ? 9 : *g);
    }
    // glibc repeats the last size; "\3\3" says the same as "\3".
    while (value >= 10 && value % 10 == (value / 10) % 10) value /= 10;
    return value;
}

NumberFormat DefaultNumberFormat(const UserLocale& u) {
    NumberFormat f{};
    f.numDigits = 2;  // Linux keeps no count of decimals for numbers; Windows mostly says 2
    f.leadingZero = 1;
    f.grouping = GroupingFromLocale(u.loc);
    f.decimalSep = nl_langinfo_l(RADIXCHAR, u.loc);
    f.thousandSep = nl_langinfo_l(THOUSEP, u.loc);
    f.negativeOrder = 1;  // "-1.1": LC_NUMERIC has no sign position
    return f;
}

// ---- Dates and times ----------------------------------------------------------------------

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

bool ValidDate(const SystemTime& t) {
    return t.year >= 1601 && t.year <= 30827 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= DaysInMonth(t.year, t.month);
}

bool ValidTime(const SystemTime& t) {
    return t.hour < 24 && t.minute < 60 && t.second < 60 && t.milliseconds < 1000;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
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
    tm.tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    tm.tm_yday = static_cast<int>(days - DaysFromCivil(t.year, 1, 1));
    tm.tm_isdst = 0;
    tm.tm_zone = "";
    return tm;
}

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

time_t ToEpoch(const SystemTime& t) {
    return static_cast<time_t>(DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 +
                               t.minute * 60 + t.second);
}

// One strftime conversion or literal run of a locale's format.
struct Token {
    const char* begin;
    int length;
    char letter;  // 0 for a literal
};

int Tokenize(const char* format, Token* tokens, int max) {
    int n = 0;
    for (const char* p = format; *p != '\0' && n < max;) {
        const char* start = p;
        if (*p == '%' && p[1] != '\0') {
            ++p;
            while (*p && strchr("_-0^#", *p)) ++p;
            while (*p >= '0' && *p <= '9') ++p;
            if (*p == 'E' || *p == 'O') ++p;
            const char letter = *p;
            if (letter != '\0') ++p;
            tokens[n++] = {start, static_cast<int>(p - start), letter ? letter : '%'};
        } else {
            while (*p != '\0' && *p != '%') ++p;
            if (p == start) ++p;
            tokens[n++] = {start, static_cast<int>(p - start), 0};
        }
    }
    return n;
}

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
    Token t[48];
    const int n = Tokenize(format, t, 48);
    bool keep[48];
    for (int i = 0; i < n; ++i) keep[i] = true;
    for (int i = 0; i < n; ++i) {
        if (t[i].letter == 0 || !strchr(drop, t[i].letter)) continue;
        keep[i] = false;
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
        if (len + length + 1 > size) break;
        memcpy(out + len, text, length);
        len += length;
        out[len] = '\0';
    }
    // Separators left dangling at either end ("%A ") go.
    while (len > 0 && (out[len - 1] == ' ' || out[len - 1] == ',')) out[--len] = '\0';
    size_t lead = strspn(out, " ,");
    memmove(out, out + lead, len - lead + 1);
}

// The locale's time form with %r, %T, %R and %X spelled out, so seconds can be found.
void ExpandTimeFormat(locale_t loc, char* out, size_t size) {
    const char* fmt = nl_langinfo_l(T_FMT, loc);
    if (*fmt == '\0' || strcmp(fmt, "%X") == 0) fmt = "%H:%M:%S";
    const char* ampm = nl_langinfo_l(T_FMT_AMPM, loc);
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
    int n = 1;
    while (p[n] == p[0]) ++n;
    return n;
}

// Copies one literal character of a picture (whole, in a multibyte code set).
const char* PutPictureChar(const char* p, Out* out) {
    int len = LocaleCharLength(p);
    for (int i = 1; i < len; ++i) {
        if (p[i] == '\0') len = i;
    }
    out->Put(p, static_cast<size_t>(len < 1 ? 1 : len));
    return p + (len < 1 ? 1 : len);
}

// Quoted literal text of a picture: 'text', with '' for a quote. Returns the position after.
const char* PutQuoted(const char* p, Out* out) {
    if (p[1] == '\'') {
        out->Put('\'');
        return p + 2;
    }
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
            default:
                out.Put("A.D.");  // glibc names no era for the Gregorian calendar
                break;
        }
    }
    return out.Result();
}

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
        const int width = n >= 2 ? 2 : 1;
        switch (c) {
            case 'h':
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

// ---- Code pages ---------------------------------------------------------------------------

// The iconv name of a Windows code page number; null for one that cannot be converted to.
const char* CodeSetOfPage(unsigned page, char* buf, size_t size) {
    switch (page) {
        case 0:
        case 1:
        case 3:
            return User().codeSet;  // ANSI, OEM, thread: the user's set
        case 2:
        case 10000:
            return "MACINTOSH";
        case 1200:
        case 1201:
        case 12000:
        case 12001:
        case 42:
            return nullptr;
        case 20127:
            return "ASCII";
        case 20866:
            return "KOI8-R";
        case 21866:
            return "KOI8-U";
        case 50220:
        case 50221:
        case 50222:
            return "ISO-2022-JP";
        case 51932:
        case 20932:
            return "EUC-JP";
        case 51936:
            return "EUC-CN";
        case 51949:
            return "EUC-KR";
        case 54936:
            return "GB18030";
        case 65000:
            return "UTF-7";
        case 65001:
            return "UTF-8";
        default:
            break;
    }
    if (page >= 28591 && page <= 28606) {
        snprintf(buf, size, "ISO-8859-%u", page - 28590);
    } else {
        snprintf(buf, size, "CP%u", page);
    }
    return buf;
}

size_t Utf16Length(const char16_t* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

}  // namespace

// ---- Public operations --------------------------------------------------------------------

bool LocaleSelect(const char* name) {
    UserLocale* u = BuildLocale(name);
    if (u == nullptr) return false;
    std::lock_guard<std::mutex> lock(selectMutex);
    u->replaced = current.load(std::memory_order_relaxed);
    current.store(u, std::memory_order_release);
    return true;
}

const char* LocaleName() { return User().name; }

int LocaleMaxCharSize() { return User().maxCharSize; }

bool LocaleAsciiSafe() { return User().asciiSafe; }

int LocaleCharLength(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    const UserLocale& u = User();
    const auto lead = static_cast<unsigned char>(*text);
    if (u.tableDriven) return u.leadLength[lead];
    if (lead < 0x80 && u.asciiSafe) return 1;
    const size_t available = strnlen(text, static_cast<size_t>(u.maxCharSize));
    mbstate_t state{};
    ThreadLocaleScope scope(u.loc);
    const size_t r = mbrlen(text, available, &state);
    if (r == static_cast<size_t>(-2)) return static_cast<int>(available) + 1;
    if (r == static_cast<size_t>(-1) || r == 0) return 1;
    return static_cast<int>(r);
}

int WideToMultiByte(unsigned codePage, const char16_t* src, int srcCount, char* dst, int dstSize,
                    bool* noRoom) {
    if (noRoom != nullptr) *noRoom = false;
    if (src == nullptr || (dst != nullptr && dstSize < 0)) return -1;
    char nameBuf[24];
    const char* codeSet = CodeSetOfPage(codePage, nameBuf, sizeof nameBuf);
    if (codeSet == nullptr) return -1;
    const char* wide = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
    iconv_t cd = iconv_open(codeSet, wide);
    if (cd == reinterpret_cast<iconv_t>(-1)) return -1;

    const size_t units = srcCount < 0 ? Utf16Length(src) : static_cast<size_t>(srcCount);
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(src));
    size_t inLeft = units * sizeof(char16_t);
    // Without a destination the text is converted into scratch space and only counted.
    char scratch[256];
    size_t total = 0;
    char* out = dst != nullptr ? dst : scratch;
    size_t outLeft = dst != nullptr ? static_cast<size_t>(dstSize) : sizeof scratch;
    const bool utf8 = EqualNoCase(codeSet, "UTF-8");
    int result = 0;
    for (bool flushed = false; !flushed;) {
        size_t r;
        if (inLeft > 0) {
            r = iconv(cd, &in, &inLeft, &out, &outLeft);
        } else {
            r = iconv(cd, nullptr, nullptr, &out, &outLeft);  // shift back to the initial state
            flushed = r != static_cast<size_t>(-1);
        }
        if (r != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) {
            if (dst != nullptr) {
                if (noRoom != nullptr) *noRoom = true;
                result = -1;
                break;
            }
            total += sizeof scratch - outLeft;
            out = scratch;
            outLeft = sizeof scratch;
            continue;
        }
        // A character the code set lacks, or an unpaired surrogate: substitute and go on.
        const char16_t* unit = reinterpret_cast<const char16_t*>(in);
        const bool pair = inLeft >= 4 && unit[0] >= 0xD800 && unit[0] <= 0xDBFF &&
                          unit[1] >= 0xDC00 && unit[1] <= 0xDFFF;
        const bool lone = !pair && unit[0] >= 0xD800 && unit[0] <= 0xDFFF;
        char16_t substitute[1] = {static_cast<char16_t>(utf8 && lone ? 0xFFFD : u'?')};
        char* subIn = reinterpret_cast<char*>(substitute);
        size_t subLeft = sizeof substitute;
        char* mark = out;
        size_t markLeft = outLeft;
        if (iconv(cd, &subIn, &subLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
            if (errno == E2BIG && dst != nullptr) {
                out = mark;
                outLeft = markLeft;
                if (noRoom != nullptr) *noRoom = true;
                result = -1;
                break;
            }
            if (errno == E2BIG) {  // counting: make room and substitute again
                total += sizeof scratch - markLeft;
                out = scratch;
                outLeft = sizeof scratch;
                continue;
            }
        }
        const size_t skip = pair ? 4 : 2;
        in += skip;
        inLeft = inLeft > skip ? inLeft - skip : 0;
    }
    iconv_close(cd);
    if (result < 0 && dst == nullptr) return -1;
    if (dst == nullptr) return static_cast<int>(total + (sizeof scratch - outLeft));
    return static_cast<int>(static_cast<size_t>(dstSize) - outLeft);
}

int LocaleGetInfo(LocaleItem item, char* out, int size) {
    const UserLocale& u = User();
    char grouping[24];
    const char* value = nullptr;
    switch (item) {
        case LocaleItem::LeadingZero:
            value = "1";
            break;
        case LocaleItem::NegativeNumberOrder:
            value = "1";
            break;
        case LocaleItem::DecimalSeparator:
            value = nl_langinfo_l(RADIXCHAR, u.loc);
            break;
        case LocaleItem::ThousandSeparator:
            value = nl_langinfo_l(THOUSEP, u.loc);
            break;
        case LocaleItem::Grouping: {
            // "3;0" for glibc's repeating "\3", "3" for one group then none, "0" for none.
            const char* g = nl_langinfo_l(GROUPING, u.loc);
            Out o{grouping, sizeof grouping};
            grouping[0] = '\0';
            bool repeats = true;
            int count = 0;
            while (count < 6 && g[count] != '\0' && g[count] != CHAR_MAX && g[count] > 0) ++count;
            if (g[count] == CHAR_MAX || g[count] < 0) repeats = false;
            // glibc's "\3\3" says what Windows writes as "3;0": the repeated size once.
            while (repeats && count >= 2 && g[count - 1] == g[count - 2]) --count;
            for (int i = 0; i < count; ++i) {
                if (i > 0) o.Put(';');
                o.PutNumber(g[i], 1);
            }
            if (o.len == 0)
                o.Put('0');
            else if (repeats)
                o.Put(";0");
            value = grouping;
            break;
        }
    }
    if (value == nullptr || out == nullptr) return 0;
    const size_t len = strlen(value);
    if (size <= 0 || len >= static_cast<size_t>(size)) return 0;
    memcpy(out, value, len + 1);
    return static_cast<int>(len) + 1;
}

int LocaleFormatNumber(const char* value, const NumberFormat* format, char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    out[0] = '\0';
    Decimal d;
    if (!ParseDecimal(value, &d)) return 0;
    const NumberFormat f = format != nullptr ? *format : DefaultNumberFormat(User());
    RoundDecimal(&d, static_cast<int>(f.numDigits));

    // The integer digits with their group separators, built from the right.
    char integer[800];
    int pos = sizeof integer - 1;
    integer[pos] = '\0';
    int sizes[10];
    bool repeat = false;
    const int groups = GroupSizes(f.grouping, sizes, &repeat);
    const char* sep = f.thousandSep != nullptr ? f.thousandSep : "";
    const int sepLen = static_cast<int>(strlen(sep));
    int group = 0;
    int inGroup = 0;
    for (int i = d.intDigits - 1; i >= 0; --i) {
        const int limit =
            group < groups ? sizes[group] : (repeat && groups > 0 ? sizes[groups - 1] : 0);
        if (limit > 0 && inGroup == limit) {
            if (pos - sepLen < 1) return 0;
            pos -= sepLen;
            memcpy(integer + pos, sep, static_cast<size_t>(sepLen));
            ++group;
            inGroup = 0;
        }
        if (pos < 1) return 0;
        integer[--pos] = d.digits[i];
        ++inGroup;
    }
    if (d.intDigits == 0 && (f.leadingZero != 0 || f.numDigits == 0)) integer[--pos] = '0';

    Out o{out, size};
    const bool neg = d.negative;
    const unsigned order = f.negativeOrder;
    if (neg && order == 0) o.Put('(');
    if (neg && order == 1) o.Put('-');
    if (neg && order == 2) o.Put("- ");
    o.Put(integer + pos);
    if (f.numDigits > 0) {
        o.Put(f.decimalSep != nullptr ? f.decimalSep : ".");
        o.Put(d.digits + d.intDigits, static_cast<size_t>(d.fracDigits));
    }
    if (neg && order == 0) o.Put(')');
    if (neg && order == 3) o.Put('-');
    if (neg && order == 4) o.Put(" -");
    return o.Result();
}

int LocaleFormatCurrency(const char* value, char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    out[0] = '\0';
    Decimal d;
    if (!ParseDecimal(value, &d)) return 0;
    const UserLocale& u = User();
    int digits = static_cast<signed char>(*nl_langinfo_l(__FRAC_DIGITS, u.loc));
    if (digits < 0 || digits > 9) digits = 2;  // the C locale has no currency digits
    // Round the text first, half away from zero as Windows does with the text it is given,
    // so strfmon's own binary rounding has nothing left to decide.
    RoundDecimal(&d, digits);
    char text[440];
    snprintf(text, sizeof text, "%s%.*s.%s", d.negative ? "-" : "", d.intDigits, d.digits,
             d.digits + d.intDigits);
    const double amount = strtod_l(text, nullptr, CLocale());
    char format[16];
    snprintf(format, sizeof format, "%%.%dn", digits);
    const ssize_t n = strfmon_l(out, static_cast<size_t>(size), u.loc, format, amount);
    if (n < 0 || n >= size) {
        out[0] = '\0';
        return 0;
    }
    return static_cast<int>(n) + 1;
}

int LocaleFormatDate(const SystemTime& time, bool longForm, const char* picture, char* out,
                     int size) {
    if (out != nullptr && size > 0) out[0] = '\0';
    if (!ValidDate(time) || out == nullptr || size <= 0) return 0;
    const UserLocale& u = User();
    if (picture != nullptr && *picture != '\0') return DatePicture(picture, time, u.loc, out, size);
    char format[128];
    if (longForm) {
        // No locale here has a "long date": take its date-and-time form and drop the time.
        const char* full = nl_langinfo_l(_DATE_FMT, u.loc);
        if (*full == '\0') full = nl_langinfo_l(D_T_FMT, u.loc);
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
    StripFormat(expanded, withSeconds ? "Zz" : "SZz", false, format, sizeof format);
    return StrftimeInto(format, time, u.loc, out, size);
}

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
