// Windows code pages on Linux: each page number maps to an iconv code set (0, 1 and 3 are the
// user's own), and wide text is converted with iconv, substituting "?" (U+FFFD in UTF-8 for an
// unpaired surrogate) for what the code set lacks, as Windows does without its best-fit tables.
#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Locale.h"
#include "platform/linux/LocaleInternal.h"

namespace platform {
namespace {

using locale_detail::EqualNoCase;
using locale_detail::User;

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

}  // namespace platform
