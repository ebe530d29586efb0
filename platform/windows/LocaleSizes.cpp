// Byte sizes and intervals as the Windows shell writes them: StrFormatByteSizeW ("1.50 KB"),
// StrFormatKBSizeW ("1,024 KB") and StrFromTimeIntervalW (" 1 min 5 sec"), turned into the
// selected locale's code page. The shell formats with the user's own separators.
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
    return NarrowWithoutNul(text, out, size);
}

int FormatKBSize(int64_t bytes, char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    wchar_t text[64];
    if (::StrFormatKBSizeW(bytes, text, 64) == nullptr) return out[0] = '\0', 0;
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
