// Windows code pages on Windows: WideCharToMultiByte itself. 0, 1 and 3 (the ANSI, OEM and
// thread pages) are the user's chosen code page, as on the other systems, so text follows the
// locale the plug-in selected rather than the host process's. Without best-fit tables a
// character the code page lacks becomes "?", and in UTF-8 an unpaired surrogate U+FFFD.
//
// When the text does not fit, the characters that fit whole are written: the text is converted
// one character (one surrogate pair) at a time from the point where the room runs out.
#include "platform/Locale.h"
#include "platform/windows/LocaleInternal.h"

namespace platform {

namespace {

UINT PageOf(unsigned codePage) {
    switch (codePage) {
        case 0:
        case 1:
        case 3:
            return locale_detail::User().codePage;
        default:
            return codePage;
    }
}

DWORD FlagsOf(UINT page) {
    // WC_NO_BEST_FIT_CHARS is refused by UTF-8 and UTF-7, which need no best fit.
    return page == CP_UTF8 || page == CP_UTF7 ? 0 : WC_NO_BEST_FIT_CHARS;
}

int Convert(UINT page, const wchar_t* src, int count, char* dst, int size) {
    return ::WideCharToMultiByte(page, FlagsOf(page), src, count, dst, size, nullptr, nullptr);
}

}  // namespace

int WideToMultiByte(unsigned codePage, const char16_t* src, int srcCount, char* dst, int dstSize,
                    bool* noRoom) {
    if (noRoom != nullptr) *noRoom = false;
    if (src == nullptr) return -1;
    const UINT page = PageOf(codePage);
    if (!::IsValidCodePage(page)) return -1;
    const auto* wide = reinterpret_cast<const wchar_t*>(src);
    int count = srcCount;
    if (count < 0) {
        count = 0;
        while (wide[count] != 0) ++count;
    }
    if (count == 0) return 0;
    const int needed = Convert(page, wide, count, nullptr, 0);
    if (needed <= 0) return -1;
    if (dst == nullptr) return needed;
    if (needed <= dstSize) return Convert(page, wide, count, dst, dstSize);

    int written = 0;
    char piece[8];
    for (int i = 0; i < count;) {
        const bool pair = wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < count &&
                          wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
        const int units = pair ? 2 : 1;
        const int length = Convert(page, wide + i, units, piece, sizeof piece);
        if (length <= 0 || written + length > dstSize) break;
        for (int k = 0; k < length; ++k) dst[written + k] = piece[k];
        written += length;
        i += units;
    }
    if (noRoom != nullptr) *noRoom = true;
    return written;
}

}  // namespace platform
