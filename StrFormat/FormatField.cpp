// The conversions of one field, by argument type. Numbers are written with std::to_chars,
// which is printf's output without printf's dependence on the process's locale (the host may
// have set a comma as decimal point), with printf's sign, width and zero-padding rules added
// here. Locale-dependent forms (grouped numbers, money, sizes, intervals, dates, times, wide
// text) go through the locale layer.
#include "StrFormat/FormatField.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

#include "StrFormat/StringUtils.h"
#include "platform/Locale.h"

namespace {

constexpr int kMaxPrecision = 512;  // longer is cut at 255 characters anyway

// Reads decimal digits at specifier[*k], saturating at `cap`; -1 when there are none.
int ReadNumber(const char* specifier, int specifierLength, int* k, int cap) {
    // Leaves *k where it was when no digit starts there, so the caller can read the next character
    // as something else.
    if (*k >= specifierLength || specifier[*k] < '0' || specifier[*k] > '9') return -1;
    int value = 0;
    for (; *k < specifierLength && specifier[*k] >= '0' && specifier[*k] <= '9'; ++*k) {
        // Saturates without overflow: past cap/10 the next digit could only exceed cap, so the
        // value sticks at cap; with cap 512, "519" gives 5, 51, then 519 is clamped to 512, and
        // every digit is still consumed.
        value = value > cap / 10 ? cap : value * 10 + (specifier[*k] - '0');
        if (value > cap) value = cap;
    }
    return value;
}

// The precision argument "*n" of a floating specifier.
bool PrecisionArgument(int argc, const CFormatArg* const* args, int index, int* value) {
    // clang-format off
    assert(index>=0 && index<argc);
    // clang-format on
    if (index < 0 || index >= argc || args[index] == nullptr) return false;
    // clang-format off
    assert(args[index]->type==CFormatArg::TYPE_INT || args[index]->type==CFormatArg::TYPE_UINT);
    // clang-format on
    const CFormatArg& a = *args[index];
    // A negative TYPE_INT is passed through unchanged; ConvertDouble keeps it, and PrintfDouble
    // then uses the default 6 decimals.
    if (a.type == CFormatArg::TYPE_INT) {
        *value = a.value.i;
    } else if (a.type == CFormatArg::TYPE_UINT) {
        *value = a.value.u > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(a.value.u);
    } else {
        // Any other type makes the caller fall back to the default precision.
        return false;
    }
    return true;
}

// printf's layout of sign, digits and width: "-0012" with the zero flag, "  -12" without.
FormatField Pad(const char* sign, const char* digits, int digitCount, int width, bool zero,
                char (&out)[256]) {
    // Pads to max(width, sign + digits): sign "-", digits "12", width 5 gives "-0012" with zero
    // and "  -12" without; a width below the length adds nothing.
    const int signLength = static_cast<int>(strlen(sign));
    int length = signLength + digitCount;
    const int target = width > length ? width : length;
    int pos = 0;
    if (!zero) {
        // Each write checks pos against kMaxLength, so at most 255 characters and the NUL land in
        // the 256-byte buffer, and longer output is cut.
        for (; pos < target - length && pos < FormatField::kMaxLength; ++pos) out[pos] = ' ';
    }
    for (int i = 0; i < signLength && pos < FormatField::kMaxLength; ++i) out[pos++] = sign[i];
    if (zero) {
        for (int i = 0; i < target - length && pos < FormatField::kMaxLength; ++i) out[pos++] = '0';
    }
    for (int i = 0; i < digitCount && pos < FormatField::kMaxLength; ++i) out[pos++] = digits[i];
    out[pos] = '\0';
    return {out, pos, width > 0};
}

// Clamps a length reported by a locale call or copy to 0..255 and terminates the scratch text
// there; the bytes before it are taken as written.
FormatField FromScratch(char (&scratch)[256], int length) {
    if (length < 0) length = 0;
    if (length > FormatField::kMaxLength) length = FormatField::kMaxLength;
    scratch[length] = '\0';
    return {scratch, length, false};
}

// The result of a locale call that returns its length with the NUL (0: failed, empty field).
FormatField FromLocaleCall(char (&scratch)[256], int lengthWithNul) {
    // A locale call that wrote "1,234" reports 6, so the field is 5 characters; 0 means it failed
    // and the field is empty.
    if (lengthWithNul <= 0) return FromScratch(scratch, 0);
    return FromScratch(scratch, lengthWithNul - 1);
}

// Points at a literal, so it needs no scratch buffer and stays valid after return.
FormatField Empty() { return {"", 0, false}; }

FormatField ConvertInteger(const CFormatArg& arg, const char* specifier, int specifierLength,
                           int width, char (&scratch)[256]) {
    const bool wide = arg.type == CFormatArg::TYPE_INT64 || arg.type == CFormatArg::TYPE_UINT64;
    const bool isSigned = arg.type == CFormatArg::TYPE_INT || arg.type == CFormatArg::TYPE_INT64;
    const char letter = specifierLength > 0 ? specifier[0] : (isSigned ? 'd' : 'u');
    // The value as printf would read it: the low word for the 32-bit types.
    const int64_t asSigned = wide ? arg.value.i64 : static_cast<int64_t>(arg.value.i);
    // With the 32-bit types the two readings differ: TYPE_INT -1 with "u" or "x" gives 4294967295
    // or ffffffff, and TYPE_UINT 4294967295 with "d" gives -1.
    const uint64_t asUnsigned = wide ? arg.value.u64 : static_cast<uint64_t>(arg.value.u);
    // Enough for 20 decimal or 16 hex digits of a 64-bit value, plus the NUL the "n" case adds.
    char digits[40];
    switch (letter) {
        case 'd':
        case 'u':
        case 'x':
        case 'X': {
            int k = 1;
            bool plus = false;
            // "+" is honoured only for "d", and only directly after the letter; the zero flag must
            // follow it, as in "d+0".
            if (letter == 'd' && k < specifierLength && specifier[k] == '+') plus = true, ++k;
            const bool zero = width > 0 && k < specifierLength && specifier[k] == '0';
            // Widths above 255 and negative (left-aligned) widths are not handled here;
            // Placeholder pads those with spaces.
            const bool handed = width > 0 && width <= FormatField::kMaxLength;
            const char* sign = "";
            uint64_t magnitude = asUnsigned;
            if (letter == 'd') {
                // Negating in unsigned arithmetic keeps INT64_MIN correct: its magnitude
                // 9223372036854775808 is not representable as int64_t.
                magnitude = asSigned < 0 ? 0 - static_cast<uint64_t>(asSigned)
                                         : static_cast<uint64_t>(asSigned);
                sign = asSigned < 0 ? "-" : plus ? "+" : "";
            }
            const int base = letter == 'x' || letter == 'X' ? 16 : 10;
            const auto r = std::to_chars(digits, digits + sizeof digits, magnitude, base);
            const int count = static_cast<int>(r.ptr - digits);
            if (letter == 'X') {
                for (int i = 0; i < count; ++i) {
                    // std::to_chars writes lowercase hex digits, so "X" raises them afterwards.
                    if (digits[i] >= 'a') digits[i] = static_cast<char>(digits[i] - 'a' + 'A');
                }
            }
            FormatField f = Pad(sign, digits, count, handed ? width : 0, handed && zero, scratch);
            // Overrides Pad's flag so that Placeholder does not pad a field again that was already
            // padded here.
            f.widthApplied = handed;
            return f;
        }
        case 'c':
            // One byte as one character; a zero byte would end the text, so it gives nothing.
            scratch[0] = static_cast<char>(asUnsigned & 0xFF);
            // 65 gives "A"; only the low byte is used, so 321 gives "A" too.
            return FromScratch(scratch, scratch[0] != '\0' ? 1 : 0);
        // TYPE_INT is read through its low word as unsigned, so -1 formats as 4294967295 bytes.
        case 'f':
            // 32-bit values are counts up to 4 GB (unsigned); 64-bit ones are signed.
            return FromScratch(scratch, platform::FormatByteSize(
                                            wide ? asSigned : static_cast<int64_t>(arg.value.u),
                                            scratch, sizeof scratch));
        // Unlike "f", a signed 32-bit value keeps its sign here; only TYPE_UINT is widened as
        // unsigned.
        case 'k':
            return FromScratch(scratch,
                               platform::FormatKBSize(
                                   wide || isSigned ? asSigned : static_cast<int64_t>(arg.value.u),
                                   scratch, sizeof scratch));
        case 'n': {
            // One byte is kept back for the NUL that the locale call needs to read the digits as a
            // string.
            const auto r = isSigned ? std::to_chars(digits, digits + sizeof digits - 1, asSigned)
                                    : std::to_chars(digits, digits + sizeof digits - 1, asUnsigned);
            *r.ptr = '\0';
            platform::NumberFormat format{};
            char decimal[10];
            char thousand[10];
            // Passes 0 where ConvertDouble passes the requested precision.
            StringUtils::GetLocaleNumberFormat(0, &format, decimal, thousand);
            return FromLocaleCall(
                scratch, platform::LocaleFormatNumber(digits, &format, scratch, sizeof scratch));
        }
        case 't': {
            // "t3" asks for 3; a missing digit or one outside 1..6 keeps 6. Only the low 32 bits
            // of a 64-bit value reach the locale call.
            int digitsWanted = 6;
            if (specifierLength > 1 && specifier[1] >= '1' && specifier[1] <= '6')
                digitsWanted = specifier[1] - '0';
            return FromScratch(scratch,
                               platform::FormatTimeInterval(static_cast<uint32_t>(asUnsigned),
                                                            digitsWanted, scratch, sizeof scratch));
        }
        default:
            // clang-format off
            assert(0);
            // clang-format on
            return Empty();
    }
}

// printf's %e %E %f %g %G of one double, in the C locale's form.
FormatField PrintfDouble(double value, char letter, int precision, int width, bool zero,
                         char (&scratch)[256]) {
    // "f" maps to fixed, "e"/"E" to scientific, "g"/"G" to general; the capital forms differ only
    // in the uppercasing below.
    const std::chars_format form = letter == 'f'                    ? std::chars_format::fixed
                                   : letter == 'e' || letter == 'E' ? std::chars_format::scientific
                                                                    : std::chars_format::general;
    // DBL_MAX in full with 512 decimals still fits.
    char text[1024];
    // The sign is split off so Pad can put zeros between it and the digits; signbit also keeps the
    // sign of -0.0, which prints as "-0.000000".
    const bool negative = std::signbit(value);
    const auto r = std::to_chars(text, text + sizeof text, std::fabs(value), form,
                                 precision < 0 ? 6 : precision);
    // If to_chars fails, no digits are produced and only the sign remains.
    int count = r.ec == std::errc() ? static_cast<int>(r.ptr - text) : 0;
    // Raises the exponent letter and the letters of "inf" and "nan".
    if (letter == 'E' || letter == 'G') {
        for (int i = 0; i < count; ++i) {
            if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
        }
    }
    const bool finite = std::isfinite(value);
    const bool handed = width > 0 && width <= FormatField::kMaxLength;
    FormatField f = Pad(negative ? "-" : "", text, count, handed ? width : 0,
                        handed && zero && finite, scratch);
    f.widthApplied = handed;
    return f;
}

FormatField ConvertDouble(const CFormatArg& arg, const char* specifier, int specifierLength,
                          int width, int argc, const CFormatArg* const* args,
                          char (&scratch)[256]) {
    const char letter = specifierLength > 0 ? specifier[0] : 'f';
    int k = 1;
    int precision = -1;
    // The zero flag stands before a precision ("f02": zeros, two decimals); a lone "0" is a
    // precision of 0.
    const bool zero =
        width > 0 && k + 1 < specifierLength && specifier[k] == '0' &&
        ((specifier[k + 1] >= '0' && specifier[k + 1] <= '9') || specifier[k + 1] == '*');
    if (zero) ++k;
    if (strchr("eEfgG$n", letter) != nullptr) {
        // "f*2" takes the precision from args[2]; "f*" without digits reads args[0].
        if (k < specifierLength && specifier[k] == '*') {
            ++k;
            const int index = ReadNumber(specifier, specifierLength, &k, 1000000);
            if (!PrecisionArgument(argc, args, index < 0 ? 0 : index, &precision)) precision = -1;
            if (precision > kMaxPrecision) precision = kMaxPrecision;
        } else {
            // No digits gives -1, the default precision; more than 512 is capped.
            precision = ReadNumber(specifier, specifierLength, &k, kMaxPrecision);
        }
    }
    const double value = arg.value.d;
    switch (letter) {
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            return PrintfDouble(value, letter, precision, width, zero, scratch);
        case '$':
        case 'n': {
            // The value as "%f" gives it, then the locale's money or number form.
            char text[256];
            // The six-decimal "%f" text, with "." as its point, is the input to the locale layer;
            // any precision given is applied there, not here.
            PrintfDouble(value, 'f', 6, 0, false, text);
            if (letter == '$') {
                return FromLocaleCall(
                    scratch, platform::LocaleFormatCurrency(text, scratch, sizeof scratch));
            }
            // With no precision the locale call gets no format and applies its own; "$" never
            // reads the precision.
            if (precision < 0) {
                return FromLocaleCall(
                    scratch, platform::LocaleFormatNumber(text, nullptr, scratch, sizeof scratch));
            }
            platform::NumberFormat format{};
            char decimal[10];
            char thousand[10];
            StringUtils::GetLocaleNumberFormat(precision, &format, decimal, thousand);
            return FromLocaleCall(
                scratch, platform::LocaleFormatNumber(text, &format, scratch, sizeof scratch));
        }
        default:
            // clang-format off
            assert(0);
            // clang-format on
            return Empty();
    }
}

// The specifier is a code page: a literal number, or "*n" to take it from argument n; no digits
// means code page 0.
FormatField ConvertWide(const CFormatArg& arg, const char* specifier, int specifierLength, int argc,
                        const CFormatArg* const* args, char (&scratch)[256]) {
    unsigned codePage = 0;
    int k = 0;
    if (k < specifierLength && specifier[k] == '*') {
        ++k;
        const int n = ReadNumber(specifier, specifierLength, &k, 1000000);
        int page = 0;
        // An unusable "*n" argument empties the field instead of falling back to code page 0.
        if (!WidthArgument(argc, args, n < 0 ? 0 : n, &page)) return Empty();
        codePage = static_cast<unsigned>(page);
    } else {
        const int n = ReadNumber(specifier, specifierLength, &k, 1000000);
        codePage = n < 0 ? 0 : static_cast<unsigned>(n);
    }
    // Checked only after the code page, so a null text still reads the "*n" argument and its
    // asserts.
    if (arg.value.ws == nullptr) return Empty();
    return FromScratch(scratch,
                       StringUtils::WideToNarrow(sizeof scratch, scratch, arg.value.ws, codePage));
}

FormatField ConvertTime(const CFormatArg& arg, const char* specifier, int specifierLength,
                        char (&scratch)[256]) {
    const char letter = specifierLength > 0 ? specifier[0] : 'd';
    if (strchr("dDtT", letter) == nullptr) {
        // clang-format off
        assert(0);
        // clang-format on
        return Empty();
    }
    if (arg.value.t == nullptr) return Empty();
    // A copy, so converting to local time leaves the caller's time untouched.
    platform::SystemTime time = *arg.value.t;
    int k = specifierLength > 0 ? 1 : 0;  // past the letter, when there is one
    // An optional "l" or "f" after the letter picks which of two local conversions is applied; a
    // failed conversion gives an empty field.
    if (k < specifierLength && (specifier[k] == 'l' || specifier[k] == 'f')) {
        const bool ok = specifier[k] == 'l' ? platform::SystemTimeToLocal(time, &time)
                                            : platform::SystemTimeToLocalNow(time, &time);
        if (!ok) return Empty();
        ++k;
    }
    char picture[256];
    const int pictureLength = specifierLength - k;
    // The inside of a placeholder is shorter than 256 bytes, so the rest of the specifier and its
    // NUL always fit in picture.
    memcpy(picture, specifier + k, static_cast<size_t>(pictureLength));
    picture[pictureLength] = '\0';
    // An empty picture is passed as null to the locale call.
    const char* pic = pictureLength > 0 ? picture : nullptr;
    int n = 0;
    switch (letter) {
        case 'd':
            // "D" and "T" pass true where "d" and "t" pass false.
            n = platform::LocaleFormatDate(time, false, pic, scratch, sizeof scratch);
            break;
        case 'D':
            n = platform::LocaleFormatDate(time, true, pic, scratch, sizeof scratch);
            break;
        case 't':
            n = platform::LocaleFormatTime(time, false, pic, scratch, sizeof scratch);
            break;
        // Only "T" reaches this case, because other letters were rejected above.
        default:
            n = platform::LocaleFormatTime(time, true, pic, scratch, sizeof scratch);
            break;
    }
    return FromLocaleCall(scratch, n);
}

}  // namespace

// Its width parameter is the index of the argument to read, not a width; ConvertWide also uses it
// to get a code page.
bool WidthArgument(int argc, const CFormatArg* const* args, int width, int* value) {
    // clang-format off
    assert(width>=0 && width<argc);
    // clang-format on
    if (width < 0 || width >= argc || args[width] == nullptr) return false;
    // clang-format off
    assert(args[width]->type==CFormatArg::TYPE_INT || args[width]->type==CFormatArg::TYPE_UINT);
    // clang-format on
    const CFormatArg& a = *args[width];
    // TYPE_UINT values above INT_MAX become INT_MAX; a negative TYPE_INT is returned as it is.
    if (a.type == CFormatArg::TYPE_INT) {
        *value = a.value.i;
    } else if (a.type == CFormatArg::TYPE_UINT) {
        *value = a.value.u > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(a.value.u);
    } else {
        return false;
    }
    return true;
}

FormatField ConvertField(const CFormatArg& arg, const char* specifier, int specifierLength,
                         int width, int argc, const CFormatArg* const* args, char (&scratch)[256]) {
    switch (arg.type) {
        case CFormatArg::TYPE_INT:
        case CFormatArg::TYPE_UINT:
        case CFormatArg::TYPE_INT64:
        case CFormatArg::TYPE_UINT64:
            return ConvertInteger(arg, specifier, specifierLength, width, scratch);
        case CFormatArg::TYPE_DOUBLE:
            return ConvertDouble(arg, specifier, specifierLength, width, argc, args, scratch);
        case CFormatArg::TYPE_STRING: {
            if (arg.value.s == nullptr) return Empty();
            // Looks at no more than 256 bytes, so a very long text is never scanned to its end.
            const size_t length = strnlen(arg.value.s, FormatField::kMaxLength + 1);
            if (length <= FormatField::kMaxLength) {
                // Points into the caller's text without a copy, so the field is valid only as long
                // as that text is.
                return {arg.value.s, static_cast<int>(length), false};
            }
            // A longer text is copied into scratch and cut to 255 characters.
            return FromScratch(scratch, StringUtils::SafeStrCopy(arg.value.s, scratch,
                                                                 FormatField::kMaxLength + 1));
        }
        case CFormatArg::TYPE_WSTRING:
            return ConvertWide(arg, specifier, specifierLength, argc, args, scratch);
        case CFormatArg::TYPE_TIME:
            return ConvertTime(arg, specifier, specifierLength, scratch);
        default:
            return Empty();  // TYPE_NONE or an unknown code
    }
}
