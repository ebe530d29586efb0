// What the Linux locale files share: the user's locale object, a bounded text appender and the
// decimal-text helpers that numbers, sizes and dates all use. Private to platform/linux: the
// public operations are declared in platform/Locale.h, one file per topic implements them
// (LocaleSelection, LocaleNumbers, LocaleDates, LocaleCodePages, LocaleSizes), and a Windows
// backend mirrors the same split.
#pragma once

#include <locale.h>
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/Locale.h"

namespace platform::locale_detail {

// The selected user locale and what is derived from it once.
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

// The selected user locale; built from the environment on first use. Never fails: without
// even a "C" locale an empty object answers everything.
const UserLocale& User();
// The "C" locale, for conversions that must not depend on the user's.
locale_t CLocale();

inline bool EqualNoCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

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

// Reads "-1234.5" (optional "-", digits, optional "." and digits); false for anything else.
bool ParseDecimal(const char* text, Decimal* d);
// Rounds to `keep` fraction digits, half away from zero (the sign is kept aside), padding
// with zeros when there are fewer.
void RoundDecimal(Decimal* d, int keep);
// The user's number format with the Windows defaults where Linux keeps none.
NumberFormat DefaultNumberFormat(const UserLocale& u);

}  // namespace platform::locale_detail
