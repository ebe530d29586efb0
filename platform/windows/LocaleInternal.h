// What the Windows locale files share: the user's locale (a locale name for the *Ex functions
// and the code page of its narrow text) and the conversions between that narrow text and the
// UTF-16 the system's locale functions work in. Private to platform/windows: the public
// operations are declared in platform/Locale.h, and one file per topic implements them
// (LocaleSelection, LocaleNumbers, LocaleDates, LocaleCodePages, LocaleSizes), as on Linux.
#pragma once

#include <string>

#include "platform/Locale.h"
#include "platform/windows/Win32.h"

namespace platform::locale_detail {

// The selected user locale and what is derived from it once.
struct UserLocale {
    wchar_t localeName[LOCALE_NAME_MAX_LENGTH] = {};  // "de-DE"; "" for the invariant locale
    char name[96] = {};                               // as the caller named it
    UINT codePage = CP_ACP;                           // the narrow text's code page
    int maxCharSize = 1;
    bool utf8 = false;
    bool asciiSafe = true;
    BYTE leadBytes[MAX_LEADBYTES] = {};  // pairs of ranges, as CPINFO gives them
    UserLocale* replaced = nullptr;      // kept alive: another thread may still be reading it
};

// The selected user locale; the user's default on first use. Never fails.
const UserLocale& User();

// Narrow text of the user's code page to UTF-16 (length -1: up to the NUL). Empty on failure.
std::wstring Widen(const char* text, int length = -1);
// UTF-16 to the user's code page into out (with the NUL); the length including the NUL, as
// the Windows locale functions count, or 0 when it does not fit.
int Narrow(const wchar_t* text, char* out, int size);

}  // namespace platform::locale_detail
