// FormatField: turns one argument and its specifier into the text of one placeholder.
//
// Internal to the formatter: FormatString.cpp parses a placeholder into index, width and specifier
// and hands the argument here; the result is at most 255 characters, in the caller's 256-byte
// scratch buffer or, for a text argument that fits, straight from the argument itself (no
// copy). The width is passed in only because the numeric conversions take a positive width
// themselves, so that "0" can pad with zeros; every other field is padded by the caller.
#pragma once

#include "StrFormat/CFormatArg.h"

struct FormatField {
    static constexpr int kMaxLength = 255;

    const char* text = "";
    int length = 0;
    bool widthApplied = false;  // the conversion already padded to a positive width
};

// specifier points at specifierLength bytes (not terminated). args/argc are the whole argument
// list, for "*n" references. Never fails: a bad specifier gives an empty field (after an assert).
FormatField ConvertField(const CFormatArg& arg, const char* specifier, int specifierLength,
                         int width, int argc, const CFormatArg* const* args, char (&scratch)[256]);

// Reads the integer argument n that gives a width or a code page ("*n"); false when n is out
// of range or the argument is not TYPE_INT or TYPE_UINT (after an assert).
bool WidthArgument(int argc, const CFormatArg* const* args, int width, int* value);
