// Numbers and money in the user's locale on Windows: GetLocaleInfoEx, GetNumberFormatEx and
// GetCurrencyFormatEx on the selected locale. The system works in UTF-16; text comes in and goes
// out in the code page of the selected locale.
#include <string>

#include "platform/Locale.h"
#include "platform/windows/LocaleInternal.h"

namespace platform {

using locale_detail::Narrow;
using locale_detail::User;
using locale_detail::Widen;

namespace {

// Maps each LocaleItem to the LCTYPE that GetLocaleInfoEx reads. A value not listed here falls
// through to 0, which LocaleGetInfo takes as unknown and answers with 0.
LCTYPE TypeOf(LocaleItem item) {
    switch (item) {
        case LocaleItem::LeadingZero:
            return LOCALE_ILZERO;
        case LocaleItem::Grouping:
            return LOCALE_SGROUPING;
        case LocaleItem::DecimalSeparator:
            return LOCALE_SDECIMAL;
        case LocaleItem::ThousandSeparator:
            return LOCALE_STHOUSAND;
        case LocaleItem::NegativeNumberOrder:
            return LOCALE_INEGNUMBER;
    }
    return 0;
}

// A valid number text for the system: optional "-", digits, optional "." and digits.
bool IsNumberText(const char* value) {
    if (value == nullptr) return false;
    const char* p = value;
    if (*p == '-') ++p;
    int digits = 0;
    // Digits on both sides of the dot are counted together. So "5.", ".5" and "-.5" pass, while
    // "", "-" and "." fail. A "+", spaces or an exponent stop the scan before the NUL and are
    // refused.
    for (; *p >= '0' && *p <= '9'; ++p) ++digits;
    if (*p == '.') {
        for (++p; *p >= '0' && *p <= '9'; ++p) ++digits;
    }
    return *p == '\0' && digits > 0;
}

}  // namespace

int LocaleGetInfo(LocaleItem item, char* out, int size) {
    const LCTYPE type = TypeOf(item);
    if (type == 0 || out == nullptr || size <= 0) return 0;
    wchar_t value[64];
    // The value gets at most 64 UTF-16 units including the NUL. A longer value makes the call
    // fail, so the result is 0.
    if (::GetLocaleInfoEx(User().localeName, type, value, 64) == 0) return 0;
    return Narrow(value, out, size);
}

int LocaleFormatNumber(const char* value, const NumberFormat* format, char* out, int size) {
    if (!IsNumberText(value) || out == nullptr || size <= 0) return 0;
    const std::wstring number = Widen(value);
    NUMBERFMTW wideFormat{};
    // These strings are declared outside the if block so the pointers stored in wideFormat stay
    // valid until GetNumberFormatEx returns.
    std::wstring decimal;
    std::wstring thousand;
    // With a null format the locale's own number settings apply. Otherwise every NUMBERFMTW field
    // comes from the caller.
    if (format != nullptr) {
        decimal = Widen(format->decimalSep);
        thousand = Widen(format->thousandSep);
        wideFormat.NumDigits = format->numDigits;
        wideFormat.LeadingZero = format->leadingZero;
        wideFormat.Grouping = format->grouping;
        wideFormat.lpDecimalSep = decimal.data();
        wideFormat.lpThousandSep = thousand.data();
        wideFormat.NegativeOrder = format->negativeOrder;
    }
    wchar_t result[512];
    if (::GetNumberFormatEx(User().localeName, 0, number.c_str(),
                            format != nullptr ? &wideFormat : nullptr, result, 512) == 0) {
        return 0;
    }
    // Narrow counts the NUL, so "1,234.50" gives 9. It gives 0 when out holds fewer bytes than
    // that.
    return Narrow(result, out, size);
}

int LocaleFormatCurrency(const char* value, char* out, int size) {
    if (!IsNumberText(value) || out == nullptr || size <= 0) return 0;
    const std::wstring number = Widen(value);
    wchar_t result[512];
    // A null format means the locale's own currency symbol, digits and negative pattern are used.
    if (::GetCurrencyFormatEx(User().localeName, 0, number.c_str(), nullptr, result, 512) == 0) {
        return 0;
    }
    return Narrow(result, out, size);
}

}  // namespace platform
