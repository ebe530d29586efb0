// Bounded copy and printf, wide-to-narrow conversion and the locale number format.
#include <gtest/gtest.h>

#include <string>

#include "StrFormat/StringUtils.h"
#include "platform/Locale.h"

namespace {

struct CopyCase {
    const char* src;
    int size;
    const char* expected;
};

class SafeStrCopyUtf8 : public ::testing::TestWithParam<CopyCase> {
protected:
    // SetUp selects a UTF-8 locale so that SafeStrCopy treats bytes as multi-byte sequences.
    // ASSERT_TRUE stops the case if the locale is missing, and TearDown passes nullptr to return
    // to the default locale.
    void SetUp() override { ASSERT_TRUE(platform::LocaleSelect("C.UTF-8")); }
    void TearDown() override { platform::LocaleSelect(nullptr); }
};

TEST_P(SafeStrCopyUtf8, CopiesWholeCharactersOnly) {
    const CopyCase& c = GetParam();
    char dst[16];
    // Filling the buffer with 'Z' makes a missing terminator visible, because EXPECT_STREQ would
    // then read on into the Z bytes.
    memset(dst, 'Z', sizeof dst);
    // The size passed in, not the 16-byte buffer, limits the write, terminator included. For
    // example, "abc" with size 3 leaves room for two characters and the NUL, so the result is "ab"
    // and the return is 2.
    const int n = StringUtils::SafeStrCopy(c.src, dst, c.size);
    EXPECT_STREQ(dst, c.expected);
    EXPECT_EQ(n, static_cast<int>(strlen(c.expected)));
}

// Each case cuts where a multi-byte sequence would not fit whole. With "a" plus a two-byte
// sequence and size 3, only one byte is left after "a" before the NUL, so the sequence is dropped.
// With size 4 it fits.
INSTANTIATE_TEST_SUITE_P(Cuts, SafeStrCopyUtf8,
                         ::testing::Values(CopyCase{"abc", 16, "abc"}, CopyCase{"abc", 3, "ab"},
                                           CopyCase{"abc", 1, ""},
                                           CopyCase{"a\xC3\xA9", 3, "a"},  // é needs 2, 1 left
                                           CopyCase{"a\xC3\xA9", 4, "a\xC3\xA9"},
                                           CopyCase{"\xE2\x82\xAC"
                                                    "b",
                                                    3, ""},                 // € needs 3, 2 left
                                           CopyCase{"x\xE2\x82", 16, "x"},  // cut short by the end
                                           CopyCase{"\xF0\x9F\x99\x82!", 5, "\xF0\x9F\x99\x82"}),
                         // Cases are named by their place: the default name prints the
                         // case's pointers, which change from build to build.
                         [](const ::testing::TestParamInfo<CopyCase>& info) {
                             // info.index counts from 0 in the order of the Values list, so case3
                             // is the first two-byte cut.
                             return "case" + std::to_string(info.index);
                         });

// In the "C" locale the longest character is one byte, so bytes are copied with no regard to
// sequences. A 3-byte buffer keeps "a", the first byte of the pair and the NUL, and the call
// returns 2.
TEST(SafeStrCopy, SingleByteCodeSetCopiesBytes) {
    ASSERT_TRUE(platform::LocaleSelect("C"));
    EXPECT_EQ(StringUtils::GetMaxCharSize(), 1);
    char dst[3];
    EXPECT_EQ(StringUtils::SafeStrCopy("a\xC3\xA9", dst, sizeof dst), 2);
    EXPECT_STREQ(dst, "a\xC3");
}

TEST(SafeStrCopy, DoubleByteLeadAndTrailGoTogether) {
    // GTEST_SKIP reports the test as skipped rather than failed on systems without this locale.
    if (!platform::LocaleSelect("zh_CN.GBK")) GTEST_SKIP() << "zh_CN.GBK is not installed";
    EXPECT_EQ(StringUtils::GetMaxCharSize(), 2);
    char dst[4];
    // With a maximum character size of 2, a lead byte and its trail are copied together. Into 4
    // bytes, "a" and the first pair fit (3 bytes plus the NUL), but the second pair would need two
    // more bytes.
    EXPECT_EQ(StringUtils::SafeStrCopy("a\xD6\xD0\xCE\xC4", dst, sizeof dst), 3);
    EXPECT_STREQ(dst, "a\xD6\xD0");
    EXPECT_EQ(StringUtils::SafeStrCopy("ab\xD6\xD0", dst, sizeof dst), 2);  // one byte left
    EXPECT_STREQ(dst, "ab");
    // A lead byte whose next source byte is the terminator has no trail, so it is left out rather
    // than copied alone.
    EXPECT_EQ(StringUtils::SafeStrCopy("a\xD6", dst, sizeof dst), 1);  // trail byte is the NUL
    EXPECT_STREQ(dst, "a");
    platform::LocaleSelect(nullptr);
}

TEST(SafePrintf, TruncatesAndAlwaysTerminates) {
    char dst[8];
    // The return is the length actually written, not the length the format would need.
    // "0123456789" into 8 bytes keeps 7 characters plus the NUL and returns 7.
    EXPECT_EQ(StringUtils::SafePrintf(sizeof dst, dst, "%s-%d", "ab", 12), 5);
    EXPECT_STREQ(dst, "ab-12");
    EXPECT_EQ(StringUtils::SafePrintf(sizeof dst, dst, "%s", "0123456789"), 7);
    EXPECT_STREQ(dst, "0123456");
    // With size 1 only the terminator fits, so the text is empty and the count is 0.
    EXPECT_EQ(StringUtils::SafePrintf(1, dst, "%s", "x"), 0);
    EXPECT_STREQ(dst, "");
}

#ifndef NDEBUG
TEST(StringUtilsErrors, NullsAndZeroSizesFailTheirAssertions) {
    // The "threadsafe" style re-executes the test binary for each EXPECT_DEATH, so the dying child
    // starts single-threaded instead of forking this process as it stands.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char dst[4];
    // Each pattern is matched against the child's stderr and names the asserted expression. That
    // is why the block exists only when assertions are compiled in (no NDEBUG).
    EXPECT_DEATH(StringUtils::SafeStrCopy("a", nullptr, 4), "dst");
    EXPECT_DEATH(StringUtils::SafeStrCopy(nullptr, dst, 4), "src");
    EXPECT_DEATH(StringUtils::SafeStrCopy("a", dst, 0), "size>0");
    EXPECT_DEATH(StringUtils::SafePrintf(0, dst, "x"), "size>0");
    EXPECT_DEATH(StringUtils::WideToNarrow(0, dst, u"x", 0), "Assertion `size' failed");
}
#endif

TEST(WideToNarrow, ConvertsThroughTheCodePage) {
    const char16_t text[] = u"A\u00e9\u20ac\U0001F642";  // A é € and an emoji (a surrogate pair)
    char dst[64];
    // The count excludes the terminator: 1 + 2 + 3 + 4 bytes = 10. The surrogate pair is converted
    // as one character, giving one four-byte sequence.
    EXPECT_EQ(StringUtils::WideToNarrow(sizeof dst, dst, text, 65001), 10);
    EXPECT_STREQ(dst, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x99\x82");
    // Under 1252, A, é and € take one byte each and the emoji becomes a single '?', so the count
    // is 4.
    EXPECT_EQ(StringUtils::WideToNarrow(sizeof dst, dst, text, 1252), 4);
    EXPECT_STREQ(dst, "A\xE9\x80?");  // Windows-1252 has é and € but no emoji
    // Under this code page only A has a byte; each of the other three characters becomes '?'.
    EXPECT_EQ(StringUtils::WideToNarrow(sizeof dst, dst, text, 20127), 4);
    EXPECT_STREQ(dst, "A???");
    // A null destination with size 0 writes nothing and still returns the length the conversion
    // needs.
    EXPECT_EQ(StringUtils::WideToNarrow(0, nullptr, text, 65001), 10);  // only measures
    // A high surrogate followed by 'b' is not a pair. The UTF-8 conversion writes the three-byte
    // replacement character for it, so the count is 1 + 3 + 1 = 5.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(StringUtils::WideToNarrow(sizeof dst, dst, lone, 65001), 5);
    EXPECT_STREQ(dst,
                 "a\xEF\xBF\xBD"
                 "b");
}

TEST(WideToNarrow, KeepsWholeCharactersWhenOutOfRoom) {
    const char16_t text[] = u"ab\u20acc";
    char dst[5];
    // The 5-byte buffer holds 4 bytes plus the NUL. After "ab" only 2 bytes remain, so the
    // three-byte € is left out whole and "c" behind it is not reached either.
    EXPECT_EQ(StringUtils::WideToNarrow(sizeof dst, dst, text, 65001), 2);  // € needs 3, 2 left
    EXPECT_STREQ(dst, "ab");
    // The buffer starts as 'x' with no terminator, so the STREQ passing shows that size 1 wrote
    // the NUL.
    char one[1] = {'x'};
    EXPECT_EQ(StringUtils::WideToNarrow(1, one, text, 65001), 0);
    EXPECT_STREQ(one, "");
    char big[16] = "untouched";
    // An unknown code page still leaves an empty, terminated string and returns 0.
    EXPECT_EQ(StringUtils::WideToNarrow(sizeof big, big, text, 99999), 0);  // no such code page
    EXPECT_STREQ(big, "");
}

TEST(GetLocaleNumberFormat, ReadsTheCLocale) {
    ASSERT_TRUE(platform::LocaleSelect("C"));
    // f is zero-initialised so that each field checked must have been set by
    // GetLocaleNumberFormat. decimal and thousand are buffers that the call fills.
    platform::NumberFormat f{};
    char decimal[10];
    char thousand[10];
    // The first argument comes back as numDigits (3 here). The C locale defines no digit grouping
    // and no thousands separator, hence grouping 0 and an empty thousandSep.
    StringUtils::GetLocaleNumberFormat(3, &f, decimal, thousand);
    EXPECT_EQ(f.numDigits, 3u);
    EXPECT_EQ(f.leadingZero, 1u);
    EXPECT_EQ(f.grouping, 0u);
    EXPECT_STREQ(f.decimalSep, ".");
    EXPECT_STREQ(f.thousandSep, "");
    EXPECT_EQ(f.negativeOrder, 1u);
}

TEST(GetLocaleNumberFormat, ReadsGroupingAndSeparatorsOfARealLocale) {
    if (!platform::LocaleSelect("de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    platform::NumberFormat f{};
    char decimal[10];
    char thousand[10];
    StringUtils::GetLocaleNumberFormat(0, &f, decimal, thousand);
    // Grouping 3 means groups of three digits. The separators are read from the buffers the call
    // filled, in which this locale swaps comma and period compared with the C locale.
    EXPECT_EQ(f.grouping, 3u);
    EXPECT_STREQ(decimal, ",");
    EXPECT_STREQ(thousand, ".");
    platform::LocaleSelect(nullptr);
}

}  // namespace
