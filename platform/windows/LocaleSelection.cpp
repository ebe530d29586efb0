// Choosing the user's locale on Windows: the user's default locale (GetUserDefaultLocaleName)
// and the ANSI code page, or a locale chosen by name. A name may be the system's own ("de-DE")
// or the form the other systems use ("de_DE.UTF-8"): the part before the dot becomes the locale
// name, the code set after it the code page of narrow text (UTF-8 is 65001, GBK 936, CPnnn nnn);
// without a code set the locale's own ANSI code page is used. "C" and "POSIX" are the invariant
// locale. The choice is published through an atomic pointer so formatting threads never lock; a
// replaced choice is kept until exit because a formatting thread may still hold it.
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/Locale.h"
#include "platform/windows/LocaleInternal.h"

namespace platform {
namespace locale_detail {
namespace {

bool EqualNoCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

// The code page of a code set name; 0 when there is none.
UINT CodePageOfSet(const char* set) {
    struct Named {
        const char* name;
        UINT page;
    };
    static const Named kSets[] = {
        {"UTF-8", CP_UTF8},        {"UTF8", CP_UTF8},    {"GBK", 936},
        {"GB2312", 936},           {"BIG5", 950},        {"SJIS", 932},
        {"Shift_JIS", 932},        {"EUC-KR", 51949},    {"EUC-JP", 20932},
        {"ISO-8859-1", 28591},     {"ISO8859-1", 28591}, {"ISO-8859-15", 28605},
        {"ISO8859-15", 28605},     {"KOI8-R", 20866},    {"ASCII", 20127},
        {"ANSI_X3.4-1968", 20127},
    };
    for (const Named& entry : kSets) {
        if (EqualNoCase(set, entry.name)) return entry.page;
    }
    if ((set[0] == 'C' || set[0] == 'c') && (set[1] == 'P' || set[1] == 'p')) {
        char* end = nullptr;
        unsigned long page = std::strtoul(set + 2, &end, 10);
        if (end != set + 2 && *end == '\0') return static_cast<UINT>(page);
    }
    return 0;
}

void DeriveCodeSet(UserLocale* u) {
    CPINFO info{};
    if (::GetCPInfo(u->codePage, &info)) {
        u->maxCharSize = static_cast<int>(info.MaxCharSize);
        std::memcpy(u->leadBytes, info.LeadByte, sizeof(u->leadBytes));
    }
    u->utf8 = u->codePage == CP_UTF8;
    if (u->utf8) u->maxCharSize = 4;
    // Double-byte sets whose trail bytes can look like ASCII ("{" inside a GBK character).
    u->asciiSafe = u->maxCharSize == 1 || u->utf8 || u->codePage == 20932 || u->codePage == 51949;
}

UserLocale* BuildLocale(const char* name) {
    auto* u = new UserLocale;
    if (name == nullptr || *name == '\0') {
        if (::GetUserDefaultLocaleName(u->localeName, LOCALE_NAME_MAX_LENGTH) == 0) {
            u->localeName[0] = L'\0';
        }
        u->codePage = ::GetACP();
        std::snprintf(u->name, sizeof u->name, "%ls", u->localeName);
        if (u->name[0] == '\0') std::snprintf(u->name, sizeof u->name, "C");
        DeriveCodeSet(u);
        return u;
    }
    std::snprintf(u->name, sizeof u->name, "%s", name);
    char language[LOCALE_NAME_MAX_LENGTH] = {};
    const char* dot = std::strchr(name, '.');
    const size_t languageLength =
        dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name);
    const char* at = std::strchr(name, '@');
    if (languageLength == 0 || languageLength >= sizeof language || at != nullptr) {
        delete u;
        return nullptr;
    }
    std::memcpy(language, name, languageLength);
    for (char& c : language) {
        if (c == '_') c = '-';
    }
    const bool invariant = EqualNoCase(language, "C") || EqualNoCase(language, "POSIX");
    if (!invariant) {
        for (size_t i = 0; i <= languageLength; ++i) {
            u->localeName[i] = static_cast<wchar_t>(static_cast<unsigned char>(language[i]));
        }
        if (!::IsValidLocaleName(u->localeName)) {
            delete u;
            return nullptr;
        }
    }
    if (dot != nullptr) {
        u->codePage = CodePageOfSet(dot + 1);
    } else if (invariant) {
        u->codePage = 20127;  // the C locale's set is ASCII
    } else {
        DWORD page = 0;
        ::GetLocaleInfoEx(u->localeName, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                          reinterpret_cast<LPWSTR>(&page), sizeof(page) / sizeof(wchar_t));
        u->codePage = page != 0 ? page : CP_UTF8;  // Unicode-only locales have no ANSI page
    }
    if (u->codePage == 0 || !::IsValidCodePage(u->codePage)) {
        delete u;
        return nullptr;
    }
    DeriveCodeSet(u);
    return u;
}

std::atomic<UserLocale*> current{nullptr};
std::mutex selectMutex;

}  // namespace

const UserLocale& User() {
    UserLocale* u = current.load(std::memory_order_acquire);
    if (u != nullptr) return *u;
    std::lock_guard<std::mutex> lock(selectMutex);
    u = current.load(std::memory_order_relaxed);
    if (u == nullptr) {
        u = BuildLocale(nullptr);
        current.store(u, std::memory_order_release);
    }
    return *u;
}

std::wstring Widen(const char* text, int length) {
    if (text == nullptr) return std::wstring();
    const UINT page = User().codePage;
    const int count = ::MultiByteToWideChar(page, 0, text, length, nullptr, 0);
    if (count <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(count), L'\0');
    ::MultiByteToWideChar(page, 0, text, length, wide.data(), count);
    if (length < 0 && !wide.empty()) wide.pop_back();  // the converted NUL
    return wide;
}

int Narrow(const wchar_t* text, char* out, int size) {
    if (text == nullptr || out == nullptr || size <= 0) return 0;
    const UINT page = User().codePage;
    const int needed = ::WideCharToMultiByte(page, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0 || needed > size) return 0;
    return ::WideCharToMultiByte(page, 0, text, -1, out, size, nullptr, nullptr);
}

}  // namespace locale_detail

using namespace locale_detail;

bool LocaleSelect(const char* name) {
    UserLocale* u = BuildLocale(name);
    if (u == nullptr) return false;
    std::lock_guard<std::mutex> lock(selectMutex);
    u->replaced = current.load(std::memory_order_relaxed);
    current.store(u, std::memory_order_release);
    return true;
}

const char* LocaleName() { return User().name; }

int LocaleMaxCharSize() { return User().maxCharSize; }

bool LocaleAsciiSafe() { return User().asciiSafe; }

int LocaleCharLength(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    const UserLocale& u = User();
    const auto lead = static_cast<unsigned char>(*text);
    if (u.utf8) {
        const int length = lead >= 0xF0 && lead <= 0xF4   ? 4
                           : lead >= 0xE0 && lead <= 0xEF ? 3
                           : lead >= 0xC2 && lead <= 0xDF ? 2
                                                          : 1;
        return length;
    }
    if (u.maxCharSize < 2) return 1;
    return ::IsDBCSLeadByteEx(u.codePage, lead) ? 2 : 1;
}

}  // namespace platform
