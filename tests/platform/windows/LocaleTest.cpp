// The user's locale on Windows: choosing one by the other systems' names ("de_DE.UTF-8") or the
// system's ("de-DE"), its code page and character lengths, and the formatting the messages use,
// which is the system's own (GetNumberFormat, GetCurrencyFormat, GetDateFormat, GetTimeFormat,
// the shell's StrFormatByteSize, StrFormatKBSize and StrFromTimeInterval).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/Locale.h"
#include "tests/support/Wine.h"

namespace {

using namespace platform;

class WindowsLocale : public ::testing::Test {
protected:
    // Runs after every test, so no test starts in the locale an earlier one selected; selection is
    // shared by the whole process.
    void TearDown() override { LocaleSelect(nullptr); }

    // Each helper formats into a 128-byte buffer and turns a result of zero or less into
    // "<failed>", so a failure shows up as a string mismatch instead of an unfilled buffer being
    // read.
    static std::string Number(const char* value, const NumberFormat* format = nullptr) {
        char out[128];
        return LocaleFormatNumber(value, format, out, sizeof out) > 0 ? out : "<failed>";
    }
    static std::string Date(const SystemTime& t, bool longForm, const char* picture = nullptr) {
        char out[128];
        return LocaleFormatDate(t, longForm, picture, out, sizeof out) > 0 ? out : "<failed>";
    }
    static std::string Time(const SystemTime& t, bool seconds, const char* picture = nullptr) {
        char out[128];
        return LocaleFormatTime(t, seconds, picture, out, sizeof out) > 0 ? out : "<failed>";
    }
};

// The third field, the day of the week, is 0, yet the long date below expects Thursday, so the
// formatter takes the weekday from the date itself.
const SystemTime kMarch7{2024, 3, 0, 7, 13, 5, 9, 0};

TEST_F(WindowsLocale, LocalesAreChosenByEitherSystemsNamesAndUnknownOnesAreRefused) {
    // A UTF-8 locale needs up to 4 bytes per character, and no byte of a multi-byte sequence falls
    // in the ASCII range, so it counts as ASCII-safe.
    EXPECT_TRUE(LocaleSelect("de_DE.UTF-8"));
    EXPECT_STREQ(LocaleName(), "de_DE.UTF-8");
    EXPECT_EQ(LocaleMaxCharSize(), 4);
    EXPECT_TRUE(LocaleAsciiSafe());

    EXPECT_TRUE(LocaleSelect("de-DE"));  // the locale's own code page, 1252
    EXPECT_EQ(LocaleMaxCharSize(), 1);

    EXPECT_TRUE(LocaleSelect("zh_CN.GBK"));
    EXPECT_EQ(LocaleMaxCharSize(), 2);
    EXPECT_FALSE(LocaleAsciiSafe()) << "GBK trail bytes can look like ASCII";
    // LocaleCharLength gives the byte length of the first character, and 0 for an empty string.
    EXPECT_EQ(LocaleCharLength("\xD6\xD0"), 2);  // a GBK character
    EXPECT_EQ(LocaleCharLength("A"), 1);
    EXPECT_EQ(LocaleCharLength(""), 0);

    // Unknown territory and unknown character set are both refused.
    EXPECT_FALSE(LocaleSelect("xx_YY.UTF-8"));
    EXPECT_FALSE(LocaleSelect("de_DE.NO-SUCH-SET"));
    EXPECT_STREQ(LocaleName(), "zh_CN.GBK") << "a refused choice changes nothing";
}

TEST_F(WindowsLocale, NumbersFollowTheLocaleOrTheGivenFormat) {
    ASSERT_TRUE(LocaleSelect("en_US"));
    // With no format given, the selected locale's own separators and grouping apply.
    OSTREL_EXPECT_UNLESS_WINE(Number("1234567.891") == "1,234,567.89",
                              "Wine applies the default grouping only once (1234,567.89)");
    // Two digits and grouping by 3 turn 1234567.891 into 1,234,567.89, and -0.125 rounds away from
    // zero to -0.13.
    NumberFormat grouped{2, 1, 3, ".", ",", 1};
    EXPECT_EQ(Number("1234567.891", &grouped), "1,234,567.89");
    EXPECT_EQ(Number("-0.125", &grouped), "-0.13") << "half away from zero";
    // A grouping of 32 takes three digits first and then pairs, so 1234567 becomes 12,34,567.
    NumberFormat indian{0, 0, 32, ".", ",", 0};
    EXPECT_EQ(Number("1234567", &indian), "12,34,567");
    NumberFormat bare{1, 0, 0, ",", ".", 0};
    // One digit, no leading zero, a comma as the decimal sign and negative order 0: -0.25 rounds
    // to -0.3 and is written in parentheses without its zero.
    EXPECT_EQ(Number("-0.25", &bare), "(,3)");
    EXPECT_EQ(Number("12a"), "<failed>");

    ASSERT_TRUE(LocaleSelect("de_DE.UTF-8"));
    char item[16];
    ASSERT_GT(LocaleGetInfo(LocaleItem::DecimalSeparator, item, sizeof item), 0);
    EXPECT_STREQ(item, ",");
    ASSERT_GT(LocaleGetInfo(LocaleItem::ThousandSeparator, item, sizeof item), 0);
    EXPECT_STREQ(item, ".");
    ASSERT_GT(LocaleGetInfo(LocaleItem::Grouping, item, sizeof item), 0);
    // The grouping item comes back in the system's text form, groups of three repeated.
    EXPECT_STREQ(item, "3;0");
    char money[64];
    ASSERT_GT(LocaleFormatCurrency("1234.5", money, sizeof money), 0);
    EXPECT_EQ(std::string(money), "1.234,50 \xE2\x82\xAC") << "the euro sign in UTF-8";

    ASSERT_TRUE(LocaleSelect("en_US"));
    ASSERT_GT(LocaleFormatCurrency("1234.5", money, sizeof money), 0);
    EXPECT_STREQ(money, "$1,234.50");
    char small[4];
    // "$1,234.50" does not fit in four bytes; the result is 0 instead of a cut-off string.
    EXPECT_EQ(LocaleFormatCurrency("1234.5", small, sizeof small), 0) << "no room";
}

TEST_F(WindowsLocale, DatesAndTimesAreTheLocalesOwn) {
    ASSERT_TRUE(LocaleSelect("en_US"));
    EXPECT_EQ(Date(kMarch7, false), "3/7/2024");
    EXPECT_EQ(Date(kMarch7, true), "Thursday, March 7, 2024");
    // A picture replaces the locale's pattern but keeps its month and day names.
    EXPECT_EQ(Date(kMarch7, false, "dddd, d MMMM yyyy"), "Thursday, 7 March 2024");
    EXPECT_EQ(Time(kMarch7, true), "1:05:09 PM");
    EXPECT_EQ(Time(kMarch7, false), "1:05 PM");
    EXPECT_EQ(Time(kMarch7, true, "HH:mm:ss"), "13:05:09");
    // An impossible date makes the formatter fail instead of rolling over into March.
    EXPECT_EQ(Date({2023, 2, 0, 29, 0, 0, 0, 0}, false), "<failed>") << "no 29 February in 2023";

    ASSERT_TRUE(LocaleSelect("de_DE.UTF-8"));
    const std::string german = Date(kMarch7, false);
    OSTREL_EXPECT_UNLESS_WINE(german == "07.03.2024", "Wine writes the German short date 7.3.2024");
    EXPECT_EQ(Date(kMarch7, false, "d. MMMM yyyy"), "7. M\xC3\xA4rz 2024");
    EXPECT_EQ(Time(kMarch7, true), "13:05:09");
}

TEST_F(WindowsLocale, SizesAndIntervalsAreTheShells) {
    ASSERT_TRUE(LocaleSelect("en_US"));
    char out[64];
    struct Case {
        int64_t bytes;
        const char* text;
    };
    for (const Case& c :
         {Case{532, "532 bytes"}, Case{1536, "1.50 KB"}, Case{2 * 1024 * 1024, "2.00 MB"}}) {
        const int length = FormatByteSize(c.bytes, out, sizeof out);
        EXPECT_STREQ(out, c.text);
        // The returned length counts the text without its terminator.
        EXPECT_EQ(length, static_cast<int>(std::string(c.text).size())) << c.text;
    }
    ASSERT_GT(FormatKBSize(1024 * 1024, out, sizeof out), 0);
    EXPECT_STREQ(out, "1,024 KB");
    ASSERT_GT(FormatTimeInterval(74000, 6, out, sizeof out), 0);
    // 74000 ms is 1 minute 14 seconds; the shell's text begins with a space.
    EXPECT_STREQ(out, " 1 min 14 sec");
    EXPECT_EQ(FormatTimeInterval(74000, 6, out, 4), 0) << "no room";
}

TEST_F(WindowsLocale, WideTextBecomesTheCodePagesBytes) {
    ASSERT_TRUE(LocaleSelect("de_DE.UTF-8"));
    const char16_t text[] = u"Gr\u00FC\u00DFe \U0001F600";
    char out[32];
    bool noRoom = true;
    int n = WideToMultiByte(65001, text, -1, out, sizeof out, &noRoom);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xF0\x9F\x98\x80");
    EXPECT_FALSE(noRoom);
    // A length of 5 converts only the first five UTF-16 units, stopping before the space and the
    // emoji.
    n = WideToMultiByte(1252, text, 5, out, sizeof out, &noRoom);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)),
              "Gr\xFC\xDF"
              "e");
    n = WideToMultiByte(20127, text, 5, out, sizeof out, &noRoom);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), "Gr??e") << "ASCII lacks them";
    EXPECT_EQ(WideToMultiByte(0, text, -1, nullptr, 0, nullptr), 12) << "the user's page: UTF-8";
    // Only whole characters when the room runs out: the emoji's four bytes do not fit in three.
    n = WideToMultiByte(65001, text, -1, out, 10, &noRoom);
    // The 8 bytes are everything before the emoji.
    EXPECT_EQ(n, 8);
    EXPECT_TRUE(noRoom);
    // An unknown code page and a null text both give -1.
    EXPECT_EQ(WideToMultiByte(12345, text, -1, out, sizeof out, nullptr), -1);
    EXPECT_EQ(WideToMultiByte(65001, nullptr, -1, out, sizeof out, nullptr), -1);
}

TEST_F(WindowsLocale, UtcBecomesLocalTimeBothWays) {
    const SystemTime noon{2024, 7, 0, 1, 12, 0, 0, 125};
    SystemTime byRule{}, byToday{};
    // Both conversions keep the milliseconds; only the first is checked against the system's own
    // conversion below.
    ASSERT_TRUE(SystemTimeToLocal(noon, &byRule));
    ASSERT_TRUE(SystemTimeToLocalNow(noon, &byToday));
    EXPECT_EQ(byRule.milliseconds, 125);
    EXPECT_EQ(byToday.milliseconds, 125);
    // The system's own conversions are the reference.
    SYSTEMTIME in{2024, 7, 0, 1, 12, 0, 0, 125}, out{};
    ASSERT_TRUE(::SystemTimeToTzSpecificLocalTime(nullptr, &in, &out));
    EXPECT_EQ(byRule.hour, out.wHour);
    EXPECT_EQ(byRule.day, out.wDay);
    // 30 February is refused instead of being normalized.
    EXPECT_FALSE(SystemTimeToLocal({2024, 2, 0, 30, 0, 0, 0, 0}, &byRule));

    SystemTime now{};
    GetSystemTimeUtc(&now);
    EXPECT_GE(now.year, 2024);
}

}  // namespace
