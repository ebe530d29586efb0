// ProfileValue: the text forms of the numbers kept in the host's machine profile.
//
// Every setting is stored as text, and the conversions are fixed by what the profile has always
// held: integers read the way the C library's atol reads them (32-bit, as on the host's own
// platform), reals the way strtod does, the serial number as hexadecimal, booleans as "a number
// other than 0". They are done here by hand rather than through the C library because the
// plug-in lives inside a host process whose global locale it does not control (a toolkit may
// switch LC_NUMERIC to the desktop's, where "12.5" would read as 12): these functions always use
// '.' and never depend on setlocale.
//
// Out-of-range input never becomes undefined behaviour: integers saturate at the 32-bit limits
// as the 32-bit atol does, reals that are not finite (or overflow) count as "does not parse" and
// give 0, and every real-to-integer conversion for saving clamps first.
//
// Pure functions, any thread, no allocation except the returned std::string of the Format*
// functions.
#pragma once

#include <cstdint>
#include <string>

class ProfileValue {
public:
    // atol: leading blanks, an optional sign, decimal digits; anything else ends the number.
    // No digits give 0. Saturates at INT32_MIN / INT32_MAX.
    static int32_t ParseInt(const char* text);
    // strtod: leading blanks, an optional sign, digits with an optional '.' fraction and an
    // optional exponent. No number, an infinity, a NaN or an overflow give 0.
    static double ParseReal(const char* text);
    // sscanf "%X": leading blanks, an optional sign, an optional "0x", hexadecimal digits.
    // False (and *value untouched) when no hexadecimal digit stands there. Saturates at
    // 0xFFFFFFFF; a minus sign negates modulo 2^32.
    static bool ParseHex(const char* text, uint32_t* value);
    // atol(text) != 0.
    static bool ParseBool(const char* text) { return ParseInt(text) != 0; }

    // "%d".
    static std::string FormatInt(int64_t value);
    // Lower-case hexadecimal without prefix ("%x").
    static std::string FormatHex(uint32_t value);
    // The shortest text that reads back as the same double ("%g" for every value %g keeps
    // whole: 5, 10, 0.01, 100.7, 1e-05).
    static std::string FormatReal(double value);
    // The same for a single-precision field: shortest text that reads back as the same float,
    // so a gain of 0.1f is saved as "0.1", not as its widened double.
    static std::string FormatFloat(float value);

    // A double truncated toward zero to an int32; NaN gives 0, values beyond the int32 range
    // give the nearest limit.
    static int32_t TruncateToInt(double value);
    // A double narrowed to float without leaving the float range (NaN stays NaN).
    static float NarrowToFloat(double value);
};
