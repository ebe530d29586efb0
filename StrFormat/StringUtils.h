// StringUtils: bounded copy, bounded printf and code-set helpers for narrow text.
//
// Narrow text is in the user's code set (what Windows calls the ANSI code page). In a
// multibyte code set a character is never cut in half: a copy that runs out of room stops
// before the character rather than inside it, so what is left is still valid text.
//
// Programming errors (a null destination, a size below 1) fail an assert; in builds without
// asserts they are refused with an empty result. Any thread may call these at any time.
#pragma once

#include <cstdarg>

#include "platform/Locale.h"
#include "platform/PrintfFormat.h"

#if defined(__GNUC__)
#define OSTREL_PRINTF_FORMAT(formatIndex, firstArg) \
    __attribute__((format(OSTREL_PRINTF_ARCHETYPE, formatIndex, firstArg)))
#else
#define OSTREL_PRINTF_FORMAT(formatIndex, firstArg)
#endif

namespace StringUtils {

// Longest character of the user's code set in bytes (1 single-byte, 2 double-byte, 4 UTF-8),
// read once per locale.
int GetMaxCharSize();

// Copies src into dst (size bytes), at most size - 1 bytes and a NUL; a multibyte character
// goes whole or not at all. Returns the bytes copied without the NUL.
int SafeStrCopy(const char* src, char* dst, int size);

// printf into dst (size bytes), always terminated; cut at size - 1 bytes. Returns the length
// written. The C library's printf, so numbers follow the process's locale as printf does.
int SafePrintf(int size, char* dst, const char* format, ...) OSTREL_PRINTF_FORMAT(3, 4);
int SafeVPrintf(const char* format, int size, char* dst, va_list args);

// Converts UTF-16 text to narrow text of a Windows code page number (0: the user's code set,
// 65001: UTF-8). With dst null returns the bytes the whole text needs (no NUL) and writes
// nothing. Else writes at most size - 1 bytes and a NUL; a text that does not fit keeps the
// whole characters that do. Returns the length written; 0 with an empty text when the code
// page is unknown.
int WideToNarrow(int size, char* dst, const char16_t* src, unsigned codePage);

// Fills a number format from the user's locale with `digits` decimals. The separators are
// read into the caller's two 10-byte buffers, which the format then points at; the grouping
// is the locale's group sizes as one number ("3;0" -> 3, "3;2;0" -> 32).
void GetLocaleNumberFormat(int digits, platform::NumberFormat* format, char decimal[10],
                           char thousand[10]);

}  // namespace StringUtils
