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
// as the 32-bit atol does, reals that are not finite (or overflow) are told apart from ordinary
// numbers so the reader can fall back to the key's default, and every real-to-integer
// conversion for saving clamps first.
//
// A profile read returns at most 19 characters, so every real is written in at most 19: the
// shortest text that reads back as the same double when one fits (exponents without padding,
// "4.16666666666667e-5"), else the nearest value that fits.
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
    // What a real's text holds.
    enum class RealText {
        Number,     // a finite number (an underflow reads as 0, as with strtod)
        NoNumber,   // nothing strtod would read
        NotFinite,  // an infinity, a NaN, or a number beyond the double range
    };
    // strtod: leading blanks, an optional sign, digits with an optional '.' fraction and an
    // optional exponent. *value is the number, else 0.
    static RealText ParseReal(const char* text, double* value);
    // The same, as one value: anything but a finite number gives 0.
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
    // The characters a profile read returns: every saved real fits in them.
    static constexpr int kMaxTextLength = 19;
    // The shortest text that reads back as the same double, with a bare exponent ("%g" for
    // every value %g keeps whole: 5, 10, 0.01, 100.7; 1e-5 for 1e-05). Where even that is
    // longer than kMaxTextLength, the nearest value that fits: the most significant digits
    // that fit, rounded. Not finite: "0".
    static std::string FormatReal(double value);
    // For the host's own real writer (koProfileWriteDouble), which writes the shortest "%g"
    // text that reads back ("1e-05", "0.33333333333333331"): the value itself when that text
    // fits kMaxTextLength, else the nearest value whose text does. Not finite: 0.
    static double FitHostReal(double value);
    // The same for a single-precision field: shortest text that reads back as the same float,
    // so a gain of 0.1f is saved as "0.1", not as its widened double.
    static std::string FormatFloat(float value);

    // A double truncated toward zero to an int32; NaN gives 0, values beyond the int32 range
    // give the nearest limit.
    static int32_t TruncateToInt(double value);
    // A double narrowed to float without leaving the float range (NaN stays NaN).
    static float NarrowToFloat(double value);
};
