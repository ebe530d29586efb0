// FormatString: messages with numbered placeholders, "{0}_AXIS{1}_CONFIG".
//
// Every message that carries a value (error texts for the host, register and profile key
// names, signal descriptions) is built here from a constant template. Placeholders are
// numbered, so a template may use an argument twice or out of order:
//
//     CString key;
//     FormatString(key, "{0}_AXIS{1}_CONFIG", "OSTREL", 2);          // "OSTREL_AXIS2_CONFIG"
//     CString text = Formatted("[P{0}] Input {1}", port, input);      // "[P1] Input 12"
//     ReportError(instance, text.c_str());                            // "" if out of memory
//
// Template syntax, read left to right:
//   {{ and }}          a literal brace; a single "}" is dropped
//   {index[,width][:specifier]}
//     index            argument number (0 when omitted)
//     width            right-aligned in that many characters, left-aligned when negative;
//                      ",*n" takes the width from integer argument n
//     specifier        by type: integers "d" "u" "x" "X" (then "+" after "d" for a sign,
//                      then "0" to pad a positive width with zeros: "{0,8:X0}" -> "000000FF"),
//                      "c" one character, "n" locale number, "f" byte size ("1.50 KB"),
//                      "k" kilobytes ("1,024 KB"), "t[1-6]" interval (" 1 min 5 sec");
//                      doubles "e" "E" "f" "g" "G" with a precision ("{0:f2}" -> "1.50";
//                      "f*2" takes it from argument 2; with a positive width a "0" before
//                      the precision pads with zeros: "{0,8:f02}" -> "00001.50"),
//                      "$" currency, "n" number;
//                      wide text: the code page; times "d" "D" "t" "T", then "l" (UTC to
//                      local by the date's rule) or "f" (by today's offset), then an optional
//                      Windows picture ("dyyyy-MM-dd"). "@" ends a specifier.
// A placeholder with no closing brace, or 256 bytes or more inside, ends the text there.
// Without arguments (every one NoArg) the template is copied unchanged, braces included.
// A template error (index out of range, a width or precision argument that is missing or not
// an integer, an unknown specifier letter) fails an assert; without asserts the field is empty.
// Each field is at most 255 characters.
//
// The text is built on the stack and stored with one allocation sized to fit; formatting
// takes no lock, so any thread may format at any time. Failure (out of memory) leaves the
// handle null.
#pragma once

#include <concepts>

#include "StrFormat/CFormatArg.h"
#include "StrFormat/CFormatStringAllocator.h"
#include "StrFormat/CString.h"

// Most arguments one template can take.
inline constexpr int kMaxFormatArgs = 10;

// The core: builds the text behind *buffer (null or an existing block of `allocator`),
// growing it through the allocator, and trims the block to the text and its NUL. args holds
// argc pointers. Returns the length without the NUL, or -1 when Realloc failed (then *buffer
// is null). With a null allocator nothing is written and the length is only measured.
int FormatStringArgs(char** buffer, CFormatStringAllocator* allocator, const char* format, int argc,
                     const CFormatArg* const* args);

// Formats into a CString: the argument count is the number of leading arguments that are not
// TYPE_NONE, at most kMaxFormatArgs. Releases what `out` held. Returns the length, or -1 with
// `out` null when out of memory.
int FormatStringArgs(CString& out, const char* format, int argc, const CFormatArg* const* args);

// The three-slot form every caller with up to three values uses; unused slots are NoArg.
int FormatString(CString& out, const char* format, const CFormatArg& a0 = NoArg,
                 const CFormatArg& a1 = NoArg, const CFormatArg& a2 = NoArg);

// Any mix of up to ten values, each converted as CFormatArg's constructors say.
// clang-format off
template <class... Args>
    requires(sizeof...(Args) >= 1 && sizeof...(Args) <= kMaxFormatArgs)
int FormatString(CString& out, const char* format, const Args&... args) {
    const CFormatArg converted[] = {CFormatArg(args)...};
    const CFormatArg* pointers[sizeof...(Args)];
    for (size_t i = 0; i < sizeof...(Args); ++i) pointers[i] = &converted[i];
    return FormatStringArgs(out, format, static_cast<int>(sizeof...(Args)), pointers);
}

// The formatted text as a value: `Formatted("Homing Failed for Motor {0}", motor)`.
template <class... Args>
    requires(sizeof...(Args) <= kMaxFormatArgs)
CString Formatted(const char* format, const Args&... args) {
    CString text;
    if constexpr (sizeof...(Args) == 0) {
        FormatString(text, format);
    } else {
        FormatString(text, format, args...);
    }
    return text;
}
// clang-format on
