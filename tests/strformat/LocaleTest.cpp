// The locale layer: number layout rules (with explicit formats, so no installed locale is
// needed), sizes and intervals, dates and times and their pictures, time-zone conversions, and
// a few results of real locales where the system has them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/Locale.h"

namespace {

// The fourth field of NumberFormat is the decimal separator and the fifth is the group separator:
// the expected texts group with '.' and use ',' for decimals. The returned count includes the NUL,
// and 0 means failure, which is reported as "<failed>".
std::string Number(const char* value, unsigned digits, unsigned grouping, unsigned negativeOrder,
                   unsigned leadingZero = 1) {
    const platform::NumberFormat f{digits, leadingZero, grouping, ",", ".", negativeOrder};
    char out[64];
    const int n = platform::LocaleFormatNumber(value, &f, out, sizeof out);
    if (n == 0) return "<failed>";
    EXPECT_EQ(n, static_cast<int>(strlen(out)) + 1);
    return out;
}

TEST(LocaleFormatNumber, LaysOutDigitsGroupsSignsAndRounding) {
    struct Row {
        const char* value;
        unsigned digits, grouping, order;
        const char* expected;
    };
    // The grouping is read digit by digit. 3 repeats groups of three; 32 takes three, then repeats
    // twos; 30 takes one group of three and stops; 0 adds no groups. Negative orders 0 to 4 give
    // "(5,0)", "-5,0", "- 5,0", "5,0-" and "5,0 -". The input may only be an optional '-', digits
    // and a '.'.
    const Row rows[] = {
        {"1234567.891", 2, 3, 1, "1.234.567,89"},
        {"1234567.895", 2, 3, 1, "1.234.567,90"},  // half away from zero
        {"-1234567.895", 2, 3, 1, "-1.234.567,90"},
        {"999.996", 2, 3, 1, "1.000,00"},         // the carry adds a digit and a group
        {"123456789", 0, 32, 1, "12.34.56.789"},  // 3, then twos
        {"123456789", 0, 30, 1, "123456.789"},    // one group of three, no repeat
        {"123456789", 0, 0, 1, "123456789"},
        {"1234", 0, 3, 1, "1.234"},
        {"123", 0, 3, 1, "123"},
        {"-5", 1, 3, 0, "(5,0)"},
        {"-5", 1, 3, 2, "- 5,0"},
        {"-5", 1, 3, 3, "5,0-"},
        {"-5", 1, 3, 4, "5,0 -"},
        {"-0.001", 2, 3, 1, "0,00"},  // rounds to zero: no sign
        {"0.5", 0, 3, 1, "1"},
        {".25", 1, 3, 1, "0,3"},
        {"7", 3, 3, 1, "7,000"},
        {"0012", 0, 3, 1, "12"},
        {"1,5", 1, 3, 1, "<failed>"},
        {"abc", 1, 3, 1, "<failed>"},
        {"-", 1, 3, 1, "<failed>"},
        {"inf", 1, 3, 1, "<failed>"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Number(r.value, r.digits, r.grouping, r.order), r.expected) << r.value;
    }
    // A leadingZero of 0 drops the zero before the decimal separator.
    EXPECT_EQ(Number("0.5", 1, 3, 1, 0), ",5");
    char small[4];
    const platform::NumberFormat f{0, 1, 3, ".", ",", 1};
    // The separators are swapped here: 12345 needs "12,345" plus a NUL, which is 7 bytes. A 4-byte
    // buffer therefore gives 0.
    EXPECT_EQ(platform::LocaleFormatNumber("12345", &f, small, sizeof small), 0);
}

// Three significant digits are kept and the rest is cut, not rounded: 1331 / 1024 = 1.2998 gives
// 1.29. Past 999 of a unit the next unit is used, so 1023 KB gives 0.99 MB. INT64_MAX is one byte
// under 8 EB, so it gives 7.99 EB. The count excludes the NUL, and 0 means the buffer is too
// small.
TEST(ShellSizes, ByteSizesKeepThreeDigitsCutNotRounded) {
    ASSERT_TRUE(platform::LocaleSelect("C"));
    struct Row {
        int64_t bytes;
        const char* expected;
    };
    const Row rows[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {-5, "-5 bytes"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1331, "1.29 KB"},  // 1.2998: cut, not rounded
        {10 * 1024 - 1, "9.99 KB"},
        {10 * 1024, "10.0 KB"},
        {100 * 1024, "100 KB"},
        {1023 * 1024, "0.99 MB"},  // past 999 KB the next unit starts below 1
        {2213814, "2.11 MB"},
        {int64_t{5} << 30, "5.00 GB"},
        {int64_t{3} << 40, "3.00 TB"},
        {int64_t{1} << 50, "1.00 PB"},
        {INT64_MAX, "7.99 EB"},
    };
    char out[64];
    for (const Row& r : rows) {
        const int n = platform::FormatByteSize(r.bytes, out, sizeof out);
        EXPECT_STREQ(out, r.expected) << r.bytes;
        EXPECT_EQ(n, static_cast<int>(strlen(r.expected)));
    }
    EXPECT_EQ(platform::FormatByteSize(1536, out, 5), 0);  // no room
}

// Sizes are rounded up to whole kilobytes: 1025 bytes gives 2 KB. The sign is kept, so -1024 gives
// -1 KB.
TEST(ShellSizes, KilobytesRoundUp) {
    ASSERT_TRUE(platform::LocaleSelect("C"));
    char out[64];
    const std::pair<int64_t, const char*> rows[] = {{0, "0 KB"},          {1, "1 KB"},
                                                    {1024, "1 KB"},       {1025, "2 KB"},
                                                    {1048576, "1024 KB"}, {-1024, "-1 KB"}};
    for (const auto& [bytes, expected] : rows) {
        platform::FormatKBSize(bytes, out, sizeof out);
        EXPECT_STREQ(out, expected) << bytes;
    }
}

// The milliseconds are rounded to whole seconds, so 499 gives 0 and 500 gives 1. Digits beyond the
// requested count are cut across the whole hour, minute and second figure: 1000000000 ms is 277 hr
// 46 min 40 sec, 4 digits give 277 hr 40 min, and 3 give 277 hr. Zero parts are dropped, though "
// 1 hr 0 sec" keeps its seconds. 0 digits give "".
TEST(ShellSizes, IntervalsInWordsWithSignificantDigits) {
    struct Row {
        uint32_t ms;
        int digits;
        const char* expected;
    };
    const Row rows[] = {
        {0, 6, " 0 sec"},
        {499, 6, " 0 sec"},
        {500, 6, " 1 sec"},
        {34000, 3, " 34 sec"},
        {34000, 1, " 30 sec"},
        {65000, 6, " 1 min 5 sec"},
        {74000, 3, " 1 min 14 sec"},
        {74000, 2, " 1 min 10 sec"},
        {74000, 1, " 1 min"},
        {3600000, 6, " 1 hr 0 sec"},
        {1000000000, 3, " 277 hr"},
        {1000000000, 4, " 277 hr 40 min"},
        {1000000000, 6, " 277 hr 46 min 40 sec"},
        {5000, 0, ""},
    };
    char out[64];
    for (const Row& r : rows) {
        const int n = platform::FormatTimeInterval(r.ms, r.digits, out, sizeof out);
        EXPECT_STREQ(out, r.expected) << r.ms << "/" << r.digits;
        EXPECT_EQ(n, static_cast<int>(strlen(r.expected)));
    }
}

// Every test runs in the C locale, and the default locale is selected again afterwards.
class DatesAndTimes : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::LocaleSelect("C")); }
    void TearDown() override { platform::LocaleSelect(nullptr); }

    // Both helpers give "<failed>" when the formatter returns 0 or less.
    static std::string Date(const platform::SystemTime& t, bool longForm, const char* picture) {
        char out[128];
        return platform::LocaleFormatDate(t, longForm, picture, out, sizeof out) > 0 ? out
                                                                                     : "<failed>";
    }
    static std::string Time(const platform::SystemTime& t, bool seconds, const char* picture) {
        char out[128];
        return platform::LocaleFormatTime(t, seconds, picture, out, sizeof out) > 0 ? out
                                                                                    : "<failed>";
    }

    // Thursday 7 March 2024, 13:05:09.250; the day of the week given is ignored.
    const platform::SystemTime t{2024, 3, 6, 7, 13, 5, 9, 250};
};

TEST_F(DatesAndTimes, LocaleFormsWithoutPicture) {
    EXPECT_EQ(Date(t, false, nullptr), "03/07/24");
    EXPECT_EQ(Date(t, true, nullptr), "Thursday March 7 2024");
    EXPECT_EQ(Time(t, true, nullptr), "13:05:09");
    EXPECT_EQ(Time(t, false, nullptr), "13:05");
}

// In dates, d to dddd and M to MMMM give numbers or names, yyyyy gives the four-digit year, and gg
// gives the era. Quoted text is literal, and a doubled quote gives one apostrophe. In times, h is
// 12-hour and H is 24-hour, tt gives AM or PM and t its first letter, and hhh gives the same as
// hh. Midnight shows as 12 with h, and year 2004 with "y" gives "4".
TEST_F(DatesAndTimes, WindowsPictures) {
    const std::pair<const char*, const char*> dates[] = {
        {"dddd, d MMMM yyyy", "Thursday, 7 March 2024"},
        {"ddd dd/MM/yy", "Thu 07/03/24"},
        {"MMM d", "Mar 7"},
        {"'Day' d 'of' M", "Day 7 of 3"},
        {"''d''", "'7'"},
        {"'it''s' d", "it's 7"},
        {"yyyyy|y", "2024|24"},
        {"hh:mm d", "hh:mm 7"},  // time letters mean nothing in a date
        {"gg yyyy", "A.D. 2024"},
    };
    for (const auto& [picture, expected] : dates) EXPECT_EQ(Date(t, false, picture), expected);
    const std::pair<const char*, const char*> times[] = {
        {"HH:mm:ss", "13:05:09"},
        {"h:mm tt", "1:05 PM"},
        {"hh'h'mm t", "01h05 P"},
        {"H m s", "13 5 9"},
        {"hhh", "01"},
        {"d/M HH", "d/M 13"},  // date letters mean nothing in a time
    };
    for (const auto& [picture, expected] : times) EXPECT_EQ(Time(t, true, picture), expected);
    const platform::SystemTime midnight{2004, 1, 0, 2, 0, 0, 0, 0};
    EXPECT_EQ(Time(midnight, true, "h tt"), "12 AM");
    EXPECT_EQ(Date(midnight, false, "y"), "4");
}

// Dates that do not exist fail: Feb 29 of 2023, month 13, day 0, April 31, and year 1600. Feb 29
// of the leap year 2024 passes. Hour 24 and minute 60 also fail. A long date cannot fit in 4
// bytes, so the result is 0.
TEST_F(DatesAndTimes, InvalidTimesFail) {
    const platform::SystemTime badDates[] = {{2023, 2, 0, 29, 0, 0, 0, 0},
                                             {2024, 13, 0, 1, 0, 0, 0, 0},
                                             {1600, 1, 0, 1, 0, 0, 0, 0},
                                             {2024, 4, 0, 31, 0, 0, 0, 0},
                                             {2024, 1, 0, 0, 0, 0, 0, 0}};
    for (const auto& d : badDates) EXPECT_EQ(Date(d, false, nullptr), "<failed>");
    EXPECT_EQ(Date({2024, 2, 0, 29, 0, 0, 0, 0}, false, nullptr), "02/29/24");
    EXPECT_EQ(Time({2024, 1, 0, 1, 24, 0, 0, 0}, true, nullptr), "<failed>");
    EXPECT_EQ(Time({2024, 1, 0, 1, 1, 60, 0, 0}, true, nullptr), "<failed>");
    char small[4];
    EXPECT_EQ(platform::LocaleFormatDate(t, true, nullptr, small, sizeof small), 0);
}

// UTC to local: by the rule of the date ("l") or by today's offset ("f"). A POSIX TZ rule needs
// no time-zone database: central Europe, +1 in winter, +2 in summer.
class TimeZones : public ::testing::Test {
protected:
    // Saves any TZ already set, then installs the rule. tzset makes the C library reread TZ before
    // any conversion. TearDown restores the old value or removes TZ.
    void SetUp() override {
        const char* tz = getenv("TZ");
        hadTz = tz != nullptr;
        if (hadTz) oldTz = tz;
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override {
        if (hadTz)
            setenv("TZ", oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool hadTz = false;
    std::string oldTz;
};

// 23:30 UTC on 1 July plus 2 hours is 01:30 on 2 July. The day of the week is computed (2), not
// copied from the 0 given, and the milliseconds pass through. In January the offset is +1, so 12
// becomes 13.
TEST_F(TimeZones, DateRuleAndTodaysOffset) {
    const platform::SystemTime summer{2024, 7, 0, 1, 23, 30, 0, 125};
    platform::SystemTime local{};
    ASSERT_TRUE(platform::SystemTimeToLocal(summer, &local));
    EXPECT_EQ(local.day, 2);
    EXPECT_EQ(local.hour, 1);  // +2 in summer, into the next day
    EXPECT_EQ(local.dayOfWeek, 2);
    EXPECT_EQ(local.milliseconds, 125);

    const platform::SystemTime winter{2024, 1, 0, 15, 12, 0, 0, 0};
    ASSERT_TRUE(platform::SystemTimeToLocal(winter, &local));
    EXPECT_EQ(local.hour, 13);

    // Today's offset, whatever the season is now.
    const time_t now = time(nullptr);
    struct tm nowTm {};
    localtime_r(&now, &nowTm);
    // tm_gmtoff is in seconds east of UTC. SystemTimeToLocalNow applies the offset in force now,
    // even to a summer date, so (hour - 23) mod 24 must equal it.
    const int offsetHours = static_cast<int>(nowTm.tm_gmtoff / 3600);
    ASSERT_TRUE(platform::SystemTimeToLocalNow(summer, &local));
    EXPECT_EQ((local.hour + 24 - 23) % 24, offsetHours);
    EXPECT_EQ(local.milliseconds, 125);

    // A date that does not exist is refused instead of being converted.
    EXPECT_FALSE(platform::SystemTimeToLocal({2024, 2, 0, 30, 0, 0, 0, 0}, &local));
}

// The year check only holds while the system clock is set past 2024.
TEST(SystemTime, NowIsAValidUtcTime) {
    platform::SystemTime now{};
    platform::GetSystemTimeUtc(&now);
    EXPECT_GE(now.year, 2024);
    char out[64];
    EXPECT_GT(platform::LocaleFormatDate(now, false, nullptr, out, sizeof out), 0);
}

// A refused locale leaves the current one selected. LocaleCharLength judges by the lead byte, so a
// cut-off three-byte lead still gives 3, while a lone continuation byte gives 1. The grouping
// value "0" comes back with a count of 2, which includes the NUL. Selecting nullptr succeeds.
TEST(LocaleSelect, UnknownLocalesAreRefusedAndChangeNothing) {
    ASSERT_TRUE(platform::LocaleSelect("C"));
    EXPECT_FALSE(platform::LocaleSelect("xx_NOWHERE.UTF-8"));
    EXPECT_STREQ(platform::LocaleName(), "C");
    EXPECT_EQ(platform::LocaleMaxCharSize(), 1);
    ASSERT_TRUE(platform::LocaleSelect("C.UTF-8"));
    EXPECT_EQ(platform::LocaleMaxCharSize(), 4);
    EXPECT_TRUE(platform::LocaleAsciiSafe());
    EXPECT_EQ(platform::LocaleCharLength("\xE2\x82\xAC"), 3);
    EXPECT_EQ(platform::LocaleCharLength("\xE2"), 3);  // cut short: reaches past the NUL
    EXPECT_EQ(platform::LocaleCharLength(""), 0);
    EXPECT_EQ(platform::LocaleCharLength("\x80"), 1);
    char value[8];
    EXPECT_EQ(platform::LocaleGetInfo(platform::LocaleItem::Grouping, value, sizeof value), 2);
    EXPECT_STREQ(value, "0");
    EXPECT_TRUE(platform::LocaleSelect(nullptr));
}

// The arguments are a page number, the text (-1 means NUL-terminated), the output and its size,
// and a no-room flag. Pages 1200 and 424242 give -1 without setting no-room, and so does null
// text. The count excludes the NUL, so one euro sign gives 1. A null output only counts: 1000
// characters of two bytes give 2000.
TEST(CodePages, UnknownAndUnusablePagesFail) {
    char out[8];
    bool noRoom = true;
    EXPECT_EQ(platform::WideToMultiByte(1200, u"a", -1, out, sizeof out, &noRoom), -1);
    EXPECT_FALSE(noRoom);
    EXPECT_EQ(platform::WideToMultiByte(424242, u"a", -1, out, sizeof out, &noRoom), -1);
    EXPECT_EQ(platform::WideToMultiByte(65001, nullptr, -1, out, sizeof out, &noRoom), -1);
    EXPECT_EQ(platform::WideToMultiByte(28605, u"\u20ac", -1, out, sizeof out, &noRoom), 1);
    EXPECT_EQ(out[0], '\xA4');  // ISO-8859-15 has the euro at 0xA4
    // Counting a long text goes through the scratch buffer more than once.
    std::u16string longText(1000, u'\u00e9');
    EXPECT_EQ(platform::WideToMultiByte(65001, longText.c_str(), -1, nullptr, 0, nullptr), 2000);
}

// Skipped without the locale. In en_US.UTF-8 the currency sign comes after the minus sign. A null
// NumberFormat uses the locale's own layout. The short date has a four-digit year, and the short
// time is 12-hour with a leading zero.
TEST(RealLocales, UnitedStatesEnglish) {
    if (!platform::LocaleSelect("en_US.UTF-8")) GTEST_SKIP() << "en_US.UTF-8 is not installed";
    char out[64];
    platform::LocaleFormatCurrency("-1234.5", out, sizeof out);
    EXPECT_STREQ(out, "-$1,234.50");
    platform::LocaleFormatNumber("1234567.891", nullptr, out, sizeof out);
    EXPECT_STREQ(out, "1,234,567.89");
    platform::FormatKBSize(1048576, out, sizeof out);
    EXPECT_STREQ(out, "1,024 KB");
    const platform::SystemTime t{2024, 3, 0, 7, 13, 5, 9, 0};
    platform::LocaleFormatDate(t, false, nullptr, out, sizeof out);
    EXPECT_STREQ(out, "03/07/2024");
    platform::LocaleFormatTime(t, false, nullptr, out, sizeof out);
    EXPECT_STREQ(out, "01:05 PM");
    platform::LocaleFormatTime(t, true, "h:mm tt", out, sizeof out);
    EXPECT_STREQ(out, "1:05 PM");
    platform::LocaleSelect(nullptr);
}

// The German short date uses dots and a four-digit year. The long date and the month name in the
// picture use German names, and the short time is 24-hour.
TEST(RealLocales, German) {
    if (!platform::LocaleSelect("de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    char out[64];
    const platform::SystemTime t{2024, 3, 0, 7, 13, 5, 9, 0};
    platform::LocaleFormatDate(t, false, nullptr, out, sizeof out);
    EXPECT_STREQ(out, "07.03.2024");
    platform::LocaleFormatDate(t, true, nullptr, out, sizeof out);
    EXPECT_STREQ(out, "Donnerstag 7. M\xC3\xA4rz 2024");
    platform::LocaleFormatTime(t, false, nullptr, out, sizeof out);
    EXPECT_STREQ(out, "13:05");
    platform::LocaleFormatDate(t, false, "dddd, d. MMMM yyyy", out, sizeof out);
    EXPECT_STREQ(out, "Donnerstag, 7. M\xC3\xA4rz 2024");
    platform::LocaleSelect(nullptr);
}

}  // namespace
