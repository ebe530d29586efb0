// Character-at-a-time writers to standard output. Wide text goes through the locale layer's
// conversion, one character (a unit, or a surrogate pair) at a time.
#include "StrFormat/CFormatStringOut.h"

#include <cstdio>

#include "platform/Locale.h"

CFormatStringOutA FormatStringOutA;
CFormatStringOutW FormatStringOutW;

bool CFormatStringOutA::Write(const char* data, int count) {
    if (data == nullptr && count > 0) return false;
    for (int i = 0; i < count; ++i) {
        if (putchar(static_cast<unsigned char>(data[i])) == EOF) return false;
    }
    return true;
}

bool CFormatStringOutW::Write(const char16_t* data, int count) {
    if (data == nullptr && count > 0) return false;
    for (int i = 0; i < count;) {
        const bool pair = i + 1 < count && data[i] >= 0xD800 && data[i] <= 0xDBFF &&
                          data[i + 1] >= 0xDC00 && data[i + 1] <= 0xDFFF;
        const int units = pair ? 2 : 1;
        char bytes[16];
        bool noRoom = false;
        const int n = platform::WideToMultiByte(0, data + i, units, bytes, sizeof bytes, &noRoom);
        if (n <= 0) return false;
        for (int b = 0; b < n; ++b) {
            if (putchar(static_cast<unsigned char>(bytes[b])) == EOF) return false;
        }
        i += units;
    }
    return true;
}
