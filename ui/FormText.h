// FormText: the text conversions of the configuration window's edit controls.
//
// The window shows numbers the way the profile has always shown them ("%d", "%g", lower-case
// hexadecimal) and reads them back under two rules. Integer fields take the leading number of
// the text, as the toolkit's own conversion does ("12mm" reads 12), and a text that does not
// begin with a number leaves the field as it was. Real fields that are stored "only if the
// whole text is a number" take nothing less than the whole text.
//
// Everything here is locale-free ('.' as the decimal point whatever LC_NUMERIC says: a GTK
// toolkit may switch the process's locale to the desktop's). Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace configforms {

// "%d".
std::string IntText(int64_t value);
// "%g": six significant digits, no trailing zeros.
std::string RealText(double value);
// "%.4f".
std::string FixedText4(double value);
// "%x".
std::string HexText(uint32_t value);

// The leading decimal integer (blanks, optional sign, digits); nothing when no digit stands at
// the start. Saturates at the 64-bit limits.
std::optional<int64_t> LeadingInt(const std::string& text);
// The leading hexadecimal number (blanks, optional "0x", hex digits); nothing when no hex digit
// stands there. Saturates at 0xFFFFFFFF.
std::optional<uint32_t> LeadingHex(const std::string& text);
// The whole text as a finite real (leading and trailing blanks allowed); nothing otherwise.
std::optional<double> WholeReal(const std::string& text);
// The leading real as atof reads it: no number reads 0.
double LeadingReal(const std::string& text);

}  // namespace configforms
