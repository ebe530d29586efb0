// Windows code pages on Windows: WideCharToMultiByte itself. 0, 1 and 3 (the ANSI, OEM and
// thread pages) are the user's chosen code page, as on the other systems, so text follows the
// locale the plug-in selected rather than the host process's. Without best-fit tables a
// character the code page lacks becomes "?", and in UTF-8 an unpaired surrogate U+FFFD.
//
// The text is converted one character (one surrogate pair) at a time: a missing character is
// one "?", and when the text does not fit, the characters that fit whole are written.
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
    // Character by character (a surrogate pair is one character), so that a character the
    // code page lacks becomes one "?" (the system would write one per UTF-16 unit of a pair),
    // and so that only whole characters are written when the room runs out.
    const bool utf = page == CP_UTF8 || page == CP_UTF7;
    int written = 0;
    char piece[16];
    for (int i = 0; i < count;) {
        const bool pair = wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < count &&
                          wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
        const int units = pair ? 2 : 1;
        BOOL usedDefault = FALSE;
        int length = ::WideCharToMultiByte(page, FlagsOf(page), wide + i, units, piece,
                                           sizeof piece, nullptr, utf ? nullptr : &usedDefault);
        if (length <= 0) return -1;
        if (usedDefault) {
            piece[0] = '?';
            length = 1;
        }
        if (dst != nullptr) {
            if (written + length > dstSize) {
                if (noRoom != nullptr) *noRoom = true;
                return written;
            }
            for (int k = 0; k < length; ++k) dst[written + k] = piece[k];
        }
        written += length;
        i += units;
    }
    return written;
}

}  // namespace platform
