// CFormatArg: one argument of a formatted message, and NoArg, the filler for unused slots.
//
// An argument is 64 bits of value and a 32-bit type code that says how to read them (the
// codes are those every template of the system was written against, so they are fixed). Text,
// wide text and times are held by pointer, never copied: an argument lives only for the call
// that formats it. Implicit constructors let callers pass plain values:
//
//     FormatString(msg, "[P{0}] Input {1}", port, input);      // two ints
//     FormatString(msg, "{0} = {1:f3}", name, 2.5);            // text and a double
//     FormatString(msg, "Size {0:f}", uint64_t{1536});         // "Size 1.50 KB"
//
// Integers of up to 32 bits become TYPE_INT or TYPE_UINT, wider ones TYPE_INT64 or
// TYPE_UINT64, by their signedness; floating values TYPE_DOUBLE; `const char*` (and
// std::string, CString) TYPE_STRING; `const char16_t*` (UTF-16) TYPE_WSTRING;
// `const platform::SystemTime*` TYPE_TIME.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "StrFormat/CString.h"
#include "platform/Locale.h"

class CFormatArg {
public:
    enum Type : int32_t {
        TYPE_NONE = 0,     // ends the argument list
        TYPE_INT = 1,      // signed 32-bit, default specifier "d"
        TYPE_UINT = 2,     // unsigned 32-bit, default "u"
        TYPE_INT64 = 3,    // signed 64-bit, default "d"
        TYPE_UINT64 = 4,   // unsigned 64-bit, default "u"
        TYPE_DOUBLE = 5,   // double, default "f"
        TYPE_STRING = 6,   // narrow text, used in place
        TYPE_WSTRING = 7,  // UTF-16 text, converted with a code page (default 0)
        TYPE_TIME = 8,     // platform::SystemTime, default "d" (short date)
    };

    union Value {
        int32_t i;  // the low word for TYPE_INT and TYPE_UINT
        uint32_t u;
        int64_t i64;
        uint64_t u64;
        double d;
        const char* s;
        const char16_t* ws;
        const platform::SystemTime* t;
    };

    Value value;
    int32_t type;

    constexpr CFormatArg() noexcept : value{.u64 = 0}, type(TYPE_NONE) {}

    template <std::integral T>
    constexpr CFormatArg(T v) noexcept : value{.u64 = 0}, type(TYPE_NONE) {  // NOLINT: implicit
        if constexpr (sizeof(T) <= 4 && std::is_signed_v<T>) {
            value.i = static_cast<int32_t>(v), type = TYPE_INT;
        } else if constexpr (sizeof(T) <= 4) {
            value.u = static_cast<uint32_t>(v), type = TYPE_UINT;
        } else if constexpr (std::is_signed_v<T>) {
            value.i64 = static_cast<int64_t>(v), type = TYPE_INT64;
        } else {
            value.u64 = static_cast<uint64_t>(v), type = TYPE_UINT64;
        }
    }
    template <class E>
    requires std::is_enum_v<E>
    constexpr CFormatArg(E v) noexcept  // NOLINT: implicit
        : CFormatArg(static_cast<std::underlying_type_t<E>>(v)) {}
    template <std::floating_point T>
    constexpr CFormatArg(T v) noexcept  // NOLINT: implicit
        : value{.d = static_cast<double>(v)}, type(TYPE_DOUBLE) {}
    constexpr CFormatArg(const char* s) noexcept : value{.s = s}, type(TYPE_STRING) {}  // NOLINT
    constexpr CFormatArg(std::nullptr_t) noexcept : value{.s = nullptr}, type(TYPE_STRING) {}
    constexpr CFormatArg(const char16_t* s) noexcept  // NOLINT: implicit
        : value{.ws = s}, type(TYPE_WSTRING) {}
    constexpr CFormatArg(const platform::SystemTime* t) noexcept  // NOLINT: implicit
        : value{.t = t}, type(TYPE_TIME) {}
    // The text must outlive the argument: fine for a temporary passed straight to FormatString.
    CFormatArg(const std::string& s) noexcept  // NOLINT: implicit
        : value{.s = s.c_str()}, type(TYPE_STRING) {}
    CFormatArg(const CString& s) noexcept  // NOLINT: implicit
        : value{.s = s.Get()}, type(TYPE_STRING) {}
};

static_assert(sizeof(CFormatArg) == 16);
static_assert(offsetof(CFormatArg, value) == 0);
static_assert(offsetof(CFormatArg, type) == 8);
static_assert(std::is_trivially_copyable_v<CFormatArg>);

// The one shared argument of type TYPE_NONE that fills every unused slot.
inline constexpr CFormatArg NoArg{};
