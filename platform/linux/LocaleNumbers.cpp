// Numbers and money in the user's locale on Linux: the Windows number layout (digits, grouping
// notation "3;2;0", negative orders) built by hand on decimal texts, so rounding is decimal and
// half away from zero as on Windows, with separators and grouping from LC_NUMERIC; money through
// strfmon_l. Linux keeps no count of decimals and no negative order for plain numbers: the
// defaults are 2 and "-1.1", as nearly every Windows locale has them.
#include <langinfo.h>
#include <locale.h>
#include <monetary.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Locale.h"
#include "platform/linux/LocaleInternal.h"

namespace platform {
namespace locale_detail {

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

namespace {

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

}  // namespace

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

}  // namespace locale_detail

using namespace locale_detail;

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

}  // namespace platform
