// The text forms of profile values: what the configuration makes of hand-edited, damaged or
// foreign texts, and that what it writes reads back to the same value. The conversions must
// not depend on the process's locale, which the host (or its toolkit) may have switched.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "config/ProfileValue.h"

namespace {

TEST(ProfileValueParse, IntegersReadLikeAtolOf32Bits) {
    struct Case {
        const char* text;
        int32_t expected;
    };
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"-17", -17},
        {"+8", 8},
        {"  \t12", 12},  // leading blanks skipped
        {"12abc", 12},   // stops at the first non-digit
        {"3.9", 3},      // a real is cut at the point
        {"1e3", 1},      // no exponent for integers
        {"abc", 0},      // no digits
        {"", 0},
        {"-", 0},
        {"- 5", 0},   // no blank after the sign
        {"0x1F", 0},  // decimal only
        {"2147483647", 2147483647},
        {"2147483648", std::numeric_limits<int32_t>::max()},  // saturates
        {"99999999999999999999", std::numeric_limits<int32_t>::max()},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"-2147483649", std::numeric_limits<int32_t>::min()},
        {"0000000000000000001", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProfileValue::ParseInt(c.text), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(ProfileValue::ParseInt(nullptr), 0);
    EXPECT_TRUE(ProfileValue::ParseBool("7"));
    EXPECT_TRUE(ProfileValue::ParseBool("-1"));
    EXPECT_FALSE(ProfileValue::ParseBool("0"));
    EXPECT_FALSE(ProfileValue::ParseBool("yes"));  // not a number: 0
}

TEST(ProfileValueParse, RealsReadLikeStrtodButNeverInfiniteOrNaN) {
    struct Case {
        const char* text;
        double expected;
    };
    const Case
        cases[] =
            {
                {"100", 100.0},     {"100.7", 100.7}, {"  -2.5", -2.5},
                {"+0.25", 0.25},    {".5", 0.5},      {"5.", 5.0},
                {"1e-3", 0.001},    {"12.5mm", 12.5},  // trailing text ignored
                {"12,5", 12.0},                        // ',' is never a decimal separator here
                {"abc", 0.0},       {"", 0.0},        {"+-1", 0.0},
                {"inf", 0.0},  // not a usable setting: as if it did not parse
                {"-infinity", 0.0}, {"nan", 0.0},     {"1e999", 0.0},  // overflow
                {"-1e999", 0.0},
            };
    for (const Case& c : cases) {
        EXPECT_EQ(ProfileValue::ParseReal(c.text), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(ProfileValue::ParseReal(nullptr), 0.0);
}

// The reader tells a text that holds no number from one whose number is no setting (an
// infinity, a NaN, an overflow), so the second can fall back to the key's default.
TEST(ProfileValueParse, RealsSayWhetherTheyHoldAFiniteNumber) {
    using Kind = ProfileValue::RealText;
    struct Case {
        const char* text;
        Kind kind;
        double value;
    };
    const Case cases[] = {
        {"12.5", Kind::Number, 12.5},
        {"  -0", Kind::Number, 0.0},
        {"1e-999", Kind::Number, 0.0},  // underflow: 0, as strtod
        {"-1e-400", Kind::Number, 0.0},
        {"0.000000000000000000000000000000000001e-300", Kind::Number, 0.0},
        {"4e-320", Kind::Number, 4e-320},  // subnormal, still a number
        {"abc", Kind::NoNumber, 0.0},
        {"", Kind::NoNumber, 0.0},
        {"e5", Kind::NoNumber, 0.0},
        {"inf", Kind::NotFinite, 0.0},
        {"-Infinity", Kind::NotFinite, 0.0},
        {"nan", Kind::NotFinite, 0.0},
        {"1e999", Kind::NotFinite, 0.0},
        {"-1e309", Kind::NotFinite, 0.0},
        {"1000000000000000000000000000000000000e300", Kind::NotFinite, 0.0},
        {"0.00001e314", Kind::NotFinite, 0.0},
        {"0.00001e310", Kind::Number, 1e305},
    };
    for (const Case& c : cases) {
        double value = -7.0;
        EXPECT_EQ(ProfileValue::ParseReal(c.text, &value), c.kind) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
}

TEST(ProfileValueParse, HexReadsLikeScanfAndReportsNoDigits) {
    struct Case {
        const char* text;
        bool parsed;
        uint32_t expected;
    };
    const Case cases[] = {
        {"0000001F", true, 0x1F},
        {"1f", true, 0x1F},
        {"0x1A2b", true, 0x1A2B},
        {"  DEADBEEF", true, 0xDEADBEEF},
        {"ffffffff", true, 0xFFFFFFFF},
        {"123456789", true, 0xFFFFFFFF},  // beyond 32 bits saturates
        {"12zz", true, 0x12},
        {"0x", true, 0},  // the 0 is a digit; "x" ends it
        {"-1", true, 0xFFFFFFFF},
        {"zz", false, 0},
        {"", false, 0},
        {"  ", false, 0},
        {"-", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t value = 0x5555;
        EXPECT_EQ(ProfileValue::ParseHex(c.text, &value), c.parsed) << '"' << c.text << '"';
        EXPECT_EQ(value, c.parsed ? c.expected : 0x5555u) << '"' << c.text << '"';
    }
}

TEST(ProfileValueFormat, WritesTheProfilesTextForms) {
    EXPECT_EQ(ProfileValue::FormatInt(0), "0");
    EXPECT_EQ(ProfileValue::FormatInt(-2147483648LL), "-2147483648");
    EXPECT_EQ(ProfileValue::FormatHex(0x1F), "1f");
    EXPECT_EQ(ProfileValue::FormatHex(0), "0");
    EXPECT_EQ(ProfileValue::FormatHex(0xDEADBEEF), "deadbeef");
    // The forms "%g" gives for ordinary settings.
    EXPECT_EQ(ProfileValue::FormatReal(5.0), "5");
    EXPECT_EQ(ProfileValue::FormatReal(300.0), "300");
    EXPECT_EQ(ProfileValue::FormatReal(0.01), "0.01");
    EXPECT_EQ(ProfileValue::FormatReal(100.7), "100.7");
    EXPECT_EQ(ProfileValue::FormatReal(-2.5), "-2.5");
    EXPECT_EQ(ProfileValue::FormatFloat(0.1f), "0.1");
    EXPECT_EQ(ProfileValue::FormatFloat(1.0f), "1");
    // Nothing unreadable is ever written.
    EXPECT_EQ(ProfileValue::FormatReal(std::numeric_limits<double>::quiet_NaN()), "0");
    EXPECT_EQ(ProfileValue::FormatReal(std::numeric_limits<double>::infinity()), "0");
}

TEST(ProfileValueFormat, EveryWrittenRealReadsBackExactly) {
    const double doubles[] = {0.0,   1.0,   5.0,      0.01,        100.7,     1.0 / 3.0,
                              -1e-7, 1e300, 2.5e-300, 123456789.0, 0.1 + 0.2, 6.02214076e23};
    for (double v : doubles) {
        const std::string text = ProfileValue::FormatReal(v);
        EXPECT_LE(text.size(), 19u) << v;
        EXPECT_EQ(ProfileValue::ParseReal(text.c_str()), v) << v;
    }
    EXPECT_EQ(ProfileValue::FormatReal(4.16666666666667e-5), "4.16666666666667e-5");
    EXPECT_EQ(ProfileValue::FormatReal(1e-5), "1e-5");
    EXPECT_EQ(ProfileValue::FormatReal(6.02214076e23), "6.02214076e23");
    const float floats[] = {0.1f, 1.0f / 3.0f, -7.25f, 3.4e38f, 1e-38f, 16777217.0f};
    for (float v : floats) {
        const double back = ProfileValue::ParseReal(ProfileValue::FormatFloat(v).c_str());
        EXPECT_EQ(static_cast<float>(back), v) << v;
    }
}

// Values whose exact text is longer than a read returns: the nearest value that fits, for the
// plug-in's own texts and for the value handed to the host's "%g" writer.
TEST(ProfileValueFormat, LongRealsRoundToTheNearestThatFits) {
    struct Case {
        double value;
        const char* text;  // the plug-in's own form
        double forHost;    // the value handed to the host's writer
    };
    const Case cases[] = {
        {1.0 / 3.0 * 1e-5, "3.33333333333333e-6", 3.3333333333333e-6},
        {0.012345678901234568, "0.01234567890123457", 0.01234567890123457},
        {-1.2345678901234567e-100, "-1.23456789012e-100", -1.23456789012e-100},
        {1.7976931348623157e308, "1.7976931348623e308", 1.797693134862e308},
        {4.16666666666667e-5, "4.16666666666667e-5", 4.1666666666667e-5},
        {0.30000000000000004, "0.30000000000000004", 0.30000000000000004},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProfileValue::FormatReal(c.value), c.text) << c.value;
        EXPECT_EQ(ProfileValue::FitHostReal(c.value), c.forHost) << c.value;
    }
    EXPECT_EQ(ProfileValue::FitHostReal(0.5), 0.5);
    EXPECT_EQ(ProfileValue::FitHostReal(std::numeric_limits<double>::infinity()), 0.0);
}

TEST(ProfileValueConvert, TruncationAndNarrowingStayDefined) {
    EXPECT_EQ(ProfileValue::TruncateToInt(12.75), 12);
    EXPECT_EQ(ProfileValue::TruncateToInt(-12.75), -12);
    EXPECT_EQ(ProfileValue::TruncateToInt(100.7), 100);
    EXPECT_EQ(ProfileValue::TruncateToInt(1e300), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(ProfileValue::TruncateToInt(-1e300), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(ProfileValue::TruncateToInt(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(ProfileValue::NarrowToFloat(1e300), std::numeric_limits<float>::max());
    EXPECT_EQ(ProfileValue::NarrowToFloat(-1e300), -std::numeric_limits<float>::max());
    EXPECT_EQ(ProfileValue::NarrowToFloat(0.5), 0.5f);
}

// A host whose toolkit switched LC_NUMERIC to a comma locale must not change what a profile
// value means. Skipped where no such locale is installed.
TEST(ProfileValueLocale, CommaLocaleChangesNothing) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    const char* switched = nullptr;
    for (const char* name : names) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            switched = name;
            break;
        }
    }
    if (switched == nullptr) GTEST_SKIP() << "no comma-decimal locale installed";
    const double parsed = ProfileValue::ParseReal("12.5");
    const std::string written = ProfileValue::FormatReal(12.5);
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(parsed, 12.5) << switched;
    EXPECT_EQ(written, "12.5") << switched;
}

}  // namespace
