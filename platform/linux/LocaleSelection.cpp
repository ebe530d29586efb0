// Choosing the user's locale on Linux: newlocale from the environment (or by name), published
// through an atomic pointer so formatting threads never lock; a replaced locale is kept until
// exit because a formatting thread may still hold it. Also the facts of its code set that the
// formatter asks for character by character (longest character, lead-byte lengths, whether
// ASCII bytes can hide inside multibyte characters).
#include <langinfo.h>
#include <locale.h>
#include <wchar.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/Locale.h"
#include "platform/linux/LocaleInternal.h"

namespace platform {
namespace locale_detail {
namespace {

// Runs a C library call that has no *_l form under the given locale on this thread only.
class ThreadLocaleScope {
public:
    explicit ThreadLocaleScope(locale_t loc) : previous(uselocale(loc)) {}
    ~ThreadLocaleScope() { uselocale(previous); }
    ThreadLocaleScope(const ThreadLocaleScope&) = delete;
    ThreadLocaleScope& operator=(const ThreadLocaleScope&) = delete;

private:
    locale_t previous;
};

UserLocale* BuildLocale(const char* name) {
    const bool fromEnvironment = name == nullptr || *name == '\0';
    locale_t loc = newlocale(LC_ALL_MASK, fromEnvironment ? "" : name, nullptr);
    if (loc == nullptr) {
        if (!fromEnvironment) return nullptr;
        loc = newlocale(LC_ALL_MASK, "C", nullptr);  // the environment names a missing locale
        if (loc == nullptr) return nullptr;
        name = "C";
    } else if (fromEnvironment) {
        name = nl_langinfo_l(_NL_LOCALE_NAME(LC_CTYPE), loc);
    }
    auto* u = new UserLocale;
    u->loc = loc;
    snprintf(u->name, sizeof u->name, "%s", name ? name : "C");
    snprintf(u->codeSet, sizeof u->codeSet, "%s", nl_langinfo_l(CODESET, loc));
    u->utf8 = EqualNoCase(u->codeSet, "UTF-8") || EqualNoCase(u->codeSet, "UTF8");
    {
        ThreadLocaleScope scope(loc);
        u->maxCharSize = static_cast<int>(MB_CUR_MAX);
        if (u->utf8) u->maxCharSize = 4;  // glibc says 6, Unicode stops at 4
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<unsigned char>(b);
            uint8_t len = 1;
            if (u->utf8) {
                len = byte >= 0xF0 && byte <= 0xF4   ? 4
                      : byte >= 0xE0 && byte <= 0xEF ? 3
                      : byte >= 0xC2 && byte <= 0xDF ? 2
                                                     : 1;
            } else if (u->maxCharSize == 2 && b != 0) {
                mbstate_t state{};
                const char c = static_cast<char>(byte);
                if (mbrlen(&c, 1, &state) == static_cast<size_t>(-2)) len = 2;
            }
            u->leadLength[b] = len;
        }
    }
    u->tableDriven = u->maxCharSize <= 2 || u->utf8;
    u->asciiSafe = u->maxCharSize == 1 || u->utf8 || strncasecmp(u->codeSet, "EUC", 3) == 0;
    return u;
}

std::atomic<UserLocale*> current{nullptr};
std::mutex selectMutex;

}  // namespace

locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

const UserLocale& User() {
    UserLocale* u = current.load(std::memory_order_acquire);
    if (u != nullptr) return *u;
    std::lock_guard<std::mutex> lock(selectMutex);
    u = current.load(std::memory_order_relaxed);
    if (u == nullptr) {
        u = BuildLocale(nullptr);
        if (u == nullptr) {  // not even "C": an empty object still answers everything
            u = new UserLocale;
            u->loc = CLocale();
            snprintf(u->name, sizeof u->name, "C");
            for (auto& len : u->leadLength) len = 1;
        }
        current.store(u, std::memory_order_release);
    }
    return *u;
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
    if (u.tableDriven) return u.leadLength[lead];
    if (lead < 0x80 && u.asciiSafe) return 1;
    const size_t available = strnlen(text, static_cast<size_t>(u.maxCharSize));
    mbstate_t state{};
    ThreadLocaleScope scope(u.loc);
    const size_t r = mbrlen(text, available, &state);
    if (r == static_cast<size_t>(-2)) return static_cast<int>(available) + 1;
    if (r == static_cast<size_t>(-1) || r == 0) return 1;
    return static_cast<int>(r);
}

}  // namespace platform
