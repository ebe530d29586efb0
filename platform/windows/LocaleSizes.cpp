// Byte sizes and intervals as the Windows shell writes them: StrFormatByteSizeW ("1.50 KB"),
// the shell's kilobytes ("1,024 KB") and StrFromTimeIntervalW (" 1 min 5 sec"), in the selected
// locale's code page. The shell formats with the user's default locale; the selected locale's
// separators replace its own (they are the same unless a caller chose another locale).
#include <cwchar>

#include "platform/Locale.h"
#include "platform/windows/LocaleInternal.h"

namespace platform {

using locale_detail::Narrow;

namespace {

// Length without the NUL, the shell formatting's own count; 0 when out is too small.
int NarrowWithoutNul(const wchar_t* text, char* out, int size) {
    const int length = Narrow(text, out, size);
    if (length == 0) {
        out[0] = '\0';
        return 0;
    }
    return length - 1;
}

}  // namespace

int FormatByteSize(int64_t bytes, char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    wchar_t text[64];
    if (::StrFormatByteSizeW(bytes, text, 64) == nullptr) return out[0] = '\0', 0;
    wchar_t shellDecimal[8] = {};
    wchar_t chosenDecimal[8] = {};
    if (::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, shellDecimal, 8) > 0 &&
        ::GetLocaleInfoEx(locale_detail::User().localeName, LOCALE_SDECIMAL, chosenDecimal, 8) >
            0 &&
        shellDecimal[1] == L'\0' && chosenDecimal[1] == L'\0') {
        for (wchar_t* p = text; *p != L'\0'; ++p) {
            if (*p == shellDecimal[0]) *p = chosenDecimal[0];
        }
    }
    return NarrowWithoutNul(text, out, size);
}

int FormatKBSize(int64_t bytes, char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    out[0] = '\0';
    // Whole kilobytes, rounded up, grouped as the locale groups: what StrFormatKBSize writes.
    const long long kb = bytes <= 0 ? 0 : static_cast<long long>((bytes - 1) / 1024 + 1);
    wchar_t number[32];
    std::swprintf(number, 32, L"%lld", kb);
    NUMBERFMTW format{};
    wchar_t decimal[8] = L".";
    wchar_t thousand[8] = L",";
    wchar_t grouping[16] = L"3;0";
    const wchar_t* name = locale_detail::User().localeName;
    ::GetLocaleInfoEx(name, LOCALE_SDECIMAL, decimal, 8);
    ::GetLocaleInfoEx(name, LOCALE_STHOUSAND, thousand, 8);
    ::GetLocaleInfoEx(name, LOCALE_SGROUPING, grouping, 16);
    format.NumDigits = 0;
    format.LeadingZero = 1;
    // "3;0" is 3, "3;2;0" is 32: the NUMBERFMT form of the locale's grouping text.
    for (const wchar_t* g = grouping; *g != L'\0'; ++g) {
        if (*g >= L'1' && *g <= L'9') format.Grouping = format.Grouping * 10 + (*g - L'0');
    }
    format.lpDecimalSep = decimal;
    format.lpThousandSep = thousand;
    format.NegativeOrder = 1;
    wchar_t grouped[48];
    if (::GetNumberFormatEx(name, 0, number, &format, grouped, 48) == 0) return 0;
    wchar_t text[64];
    std::swprintf(text, 64, L"%ls KB", grouped);
    return NarrowWithoutNul(text, out, size);
}

int FormatTimeInterval(uint32_t milliseconds, int digits, char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    out[0] = '\0';
    if (digits <= 0) return 0;
    wchar_t text[128] = {};
    // The count it returns is not to be relied on (some versions give 0): the text decides.
    ::StrFromTimeIntervalW(text, 128, milliseconds, digits);
    if (text[0] == L'\0') return 0;
    return NarrowWithoutNul(text, out, size);
}

}  // namespace platform
