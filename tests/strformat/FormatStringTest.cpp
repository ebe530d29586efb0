// The template formatter: what each template gives, how the text is allocated, and how
// template errors and out-of-memory end.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "StrFormat/FormatString.h"
#include "platform/Locale.h"

namespace {

// Formats through the variadic FormatString into a fresh CString, checks for a non-negative length
// and a non-null handle, and returns a std::string copy of the text. The copy is made before out
// goes out of scope and releases its block. The NoArg defaults make unused trailing slots count as
// no argument.
std::string Format(const char* format, const CFormatArg& a0 = NoArg, const CFormatArg& a1 = NoArg,
                   const CFormatArg& a2 = NoArg) {
    CString out;
    EXPECT_GE(FormatString(out, format, a0, a1, a2), 0);
    EXPECT_TRUE(out);
    return out.c_str();
}

// Every locale-free rule of the syntax, one row each.
struct Case {
    // The template, its arguments in index order, and the exact text expected. The length check
    // below uses strlen on expected, so an expected text cannot hold an embedded NUL.
    const char* format;
    std::vector<CFormatArg> args;
    const char* expected;
};

// Each Case from the Syntax instantiation becomes its own test, so one failing row does not hide
// the others.
class TemplateTable : public ::testing::TestWithParam<Case> {};

TEST_P(TemplateTable, Formats) {
    const Case& c = GetParam();
    // FormatStringArgs takes an array of argument pointers, not values. The pointers point into
    // c.args, which is const and outlives the call.
    std::vector<const CFormatArg*> pointers;
    for (const CFormatArg& a : c.args) pointers.push_back(&a);
    CString out;
    // The returned length excludes the terminating NUL, which is why it is compared with strlen of
    // the expected text.
    const int length =
        FormatStringArgs(out, c.format, static_cast<int>(pointers.size()), pointers.data());
    EXPECT_STREQ(out.c_str(), c.expected) << "template: " << c.format;
    EXPECT_EQ(length, static_cast<int>(strlen(c.expected)));
}

// One non-ASCII character makes the numeric text specifiers visible. One page number produces a
// two-byte sequence for it, and another replaces it with '?'.
const char16_t kWide[] = u"Motor\u00e9";  // é has no ASCII form

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Syntax, TemplateTable,
    ::testing::Values(
        // The system's own messages.
        Case{"Homing Failed for Motor {0}", {3}, "Homing Failed for Motor 3"},
        Case{"{0}_AXIS{1}_CONFIG", {"OSTREL", 2}, "OSTREL_AXIS2_CONFIG"},
        Case{"[P{0}] Input {1}", {1, 12}, "[P1] Input 12"},
        Case{"Error Download PID Config. Download Aborted. Code {0:X}", {0x2A}, "Error Download PID Config. Download Aborted. Code 2A"},
        // Escapes and stray braces.
        Case{"{{{0}}}", {5}, "{5}"},
        Case{"a}b", {1}, "ab"},
        Case{"}}{{", {1}, "}{"},
        Case{"{{0}}", {1}, "{0}"},
        // Order and reuse.
        Case{"{1}{0}", {"a", "b"}, "ba"},
        Case{"{0}{0}", {"a"}, "aa"},
        Case{"{}", {7}, "7"},
        Case{"{:X}", {255}, "FF"},
        Case{"{0 }|{0x,3}", {7}, "7|  7"},
        // Unterminated and over-long placeholders end the text.
        Case{"x{0", {1}, "x"},
        Case{"a{0}b{", {1}, "a1b"},
        // Integer conversions, width and padding.
        Case{"{0:X}", {255}, "FF"},
        Case{"{0:x}", {255}, "ff"},
        Case{"{0,8:X0}", {255}, "000000FF"},
        Case{"{0,-5}|", {7}, "7    |"},
        Case{"{0,5}|", {7}, "    7|"},
        Case{"{0,+5}|", {7}, "    7|"},
        Case{"{0,6:d0}", {-42}, "-00042"},
        Case{"{0:d+}", {42}, "+42"},
        Case{"{0:d+}", {-42}, "-42"},
        Case{"{0,5:d+0}", {42}, "+0042"},
        Case{"{0,-6:X0}|", {255}, "FF    |"},
        Case{"{0:X0}", {255}, "FF"},
        Case{"{0:u}", {-1}, "4294967295"},
        Case{"{0:d}", {0xFFFFFFFFu}, "-1"},
        Case{"{0:X}", {-1}, "FFFFFFFF"},
        Case{"{0}", {0xFFFFFFFFu}, "4294967295"},
        Case{"{0}", {INT64_MIN}, "-9223372036854775808"},
        Case{"{0}", {UINT64_MAX}, "18446744073709551615"},
        Case{"{0:X}", {int64_t{-1}}, "FFFFFFFFFFFFFFFF"},
        Case{"{0:c}{1:c}", {65, 0x142}, "AB"},
        Case{"[{0:c}]", {0}, "[]"},
        Case{"{0,3:c}", {'x'}, "  x"},
        // Width from an argument.
        Case{"{0,*1}|", {7, 4}, "   7|"},
        Case{"{0,*1}|", {7, -4}, "7   |"},
        Case{"{0,*1:X0}", {255, 4u}, "00FF"},
        // Doubles.
        Case{"{0}", {1.5}, "1.500000"},
        Case{"{0:f2}", {1.5}, "1.50"},
        Case{"{0:f0}", {2.5}, "2"},
        Case{"{0:f*1}", {3.14159, 3}, "3.142"},
        Case{"{0:e}", {12345.678}, "1.234568e+04"},
        Case{"{0:E2}", {12345.678}, "1.23E+04"},
        Case{"{0:g}", {0.0001}, "0.0001"},
        Case{"{0:G3}", {1e-10}, "1E-10"},
        Case{"{0,8:f2}|", {-1.5}, "   -1.50|"},
        Case{"{0,8:f02}", {-1.5}, "-0001.50"},
        Case{"{0,9:e0*1}", {1.5, 1}, "001.5e+00"},
        Case{"{0,8:f0}|", {1.5}, "       2|"},
        Case{"{0,-8:f2}|", {1.5}, "1.50    |"},
        Case{"{0:f}", {-0.0}, "-0.000000"},
        Case{"{0,5}", {std::numeric_limits<double>::infinity()}, "  inf"},
        // Text.
        Case{"[{0}]", {nullptr}, "[]"},
        Case{"[{0,3}]", {nullptr}, "[   ]"},
        Case{"[{0,-4}]", {"ab"}, "[ab  ]"},
        Case{"[{0,1}]", {"abc"}, "[abc]"},
        Case{"{0:anything}", {"t"}, "t"},
        Case{"{0:65001}", {kWide}, "Motor\xC3\xA9"},
        Case{"{0:20127}", {kWide}, "Motor?"},
        Case{"{0:*1}", {kWide, 65001}, "Motor\xC3\xA9"},
        // "@" ends the specifier; a type code outside 1..8 gives an empty field.
        Case{"{0:X@ignored}", {255}, "FF"},
        Case{"{0,3:X@0}", {255}, " FF"}));
// clang-format on

TEST(FormatString, WithoutArgumentsCopiesTheTemplateUnchanged) {
    // With no arguments at all, the template is not parsed. Placeholders, "{{" pairs and lone
    // braces all come back unchanged. With one argument, as in the table, "{{" becomes "{" and a
    // lone "}" is dropped.
    EXPECT_EQ(Format("{0} {{ }} } {"), "{0} {{ }} } {");
    // An empty template still gives a non-null handle, because Format checks that out is set.
    EXPECT_EQ(Format(""), "");
    // Only leading real arguments count: an argument after NoArg is not seen.
    EXPECT_EQ(Format("{0}", NoArg, 5), "{0}");
}

// The placeholder interior may be 255 bytes long: "0:X" (3 bytes) plus 252 '@' gives 255. The
// first '@' ends the specifier, so 255 still prints as FF. One more byte makes 256, and everything
// from the '{' on is lost, leaving "a".
TEST(FormatString, PlaceholderOf255BytesIsReadAnd256EndsTheText) {
    const std::string specifier255 = "0:X" + std::string(252, '@');  // inside: 255 bytes
    const std::string specifier256 = specifier255 + "@";
    EXPECT_EQ(Format(("a{" + specifier255 + "}b").c_str(), 255), "aFFb");
    EXPECT_EQ(Format(("a{" + specifier256 + "}b").c_str(), 255), "a");
}

// The 255-character cut applies to the converted value only. Width padding is added after the cut,
// so a width of 300 gives 299 spaces and "y", and a 300-digit precision still yields 255
// characters. With width 256, padding still reaches 256 characters, but the '0' flag is ignored,
// so the padding is spaces.
TEST(FormatString, FieldsAreCutAt255CharactersButPaddingIsNot) {
    const std::string longText(300, 'x');
    EXPECT_EQ(Format("{0}", longText.c_str()), std::string(255, 'x'));
    EXPECT_EQ(Format("{0,300}", "y"), std::string(299, ' ') + "y");
    EXPECT_EQ(Format("{0:f300}", 1.0).size(), 255u);
    // A width beyond 255 is not handed to the conversion: the zero flag no longer applies.
    EXPECT_EQ(Format("{0,256:X0}", 255), std::string(254, ' ') + "FF");
}

// Ten arguments are the most shown here, used in reverse order. The value forms accept
// std::string, unsigned, float, int64_t and another CString. The float 2.5f prints with the
// default six decimals.
TEST(FormatString, VariadicAndValueFormsTakeUpToTenArguments) {
    CString out;
    FormatString(out, "{9}{8}{7}{6}{5}{4}{3}{2}{1}{0}", 0, 1, 2, 3, 4, 5, 6, 7, 8, 9);
    EXPECT_STREQ(out.c_str(), "9876543210");
    const std::string name = "Z";
    EXPECT_STREQ(Formatted("{0}{1}{2}{3}", name, 1u, 2.5f, int64_t{-3}).c_str(), "Z12.500000-3");
    EXPECT_STREQ(Formatted("plain").c_str(), "plain");
    CString inner = Formatted("{0}", 42);
    EXPECT_STREQ(Formatted("<{0}>", inner).c_str(), "<42>");
}

// s is both the destination and the argument. The result "abcabc" shows that the old text is read
// before the old block is replaced. A count of 1 shows that the new block is not shared.
TEST(FormatString, FormattingIntoItsOwnTextIsSafe) {
    CString s = Formatted("{0}", "abc");
    FormatString(s, "{0}{0}", s);
    EXPECT_STREQ(s.c_str(), "abcabc");
    EXPECT_EQ(s.RefCount(), 1);
}

// An allocator that records every call and can be told to fail one.
class RecordingAllocator : public CFormatStringAllocatorExtra {
public:
    // Reserves CString::kCountBytes in front of each text. Blocks from this allocator can
    // therefore be adopted by a CString, or freed by hand at text - kCountBytes.
    RecordingAllocator() : CFormatStringAllocatorExtra(CString::kCountBytes) {}
    // Records every requested size. The call number is compared after push_back, so failAt counts
    // from 1, and the default 0 never fails. On the chosen call, asking the base class for INT_MAX
    // bytes makes the call fail.
    bool Realloc(char** buffer, int size) override {
        sizes.push_back(size);
        if (static_cast<int>(sizes.size()) == failAt) {
            return CFormatStringAllocatorExtra::Realloc(buffer, INT_MAX);  // frees, fails
        }
        return CFormatStringAllocatorExtra::Realloc(buffer, size);
    }
    std::vector<int> sizes;
    int failAt = 0;
};

// A text this short takes exactly one allocator call, for n + 1 bytes: the text plus its NUL.
// Adopt then hands the block to owner, which frees it when the test ends.
TEST(FormatStringArgs, AShortTextTakesOneAllocationOfExactlyItsSize) {
    RecordingAllocator allocator;
    const CFormatArg motor(4);
    const CFormatArg* args[] = {&motor};
    char* text = nullptr;
    const int n = FormatStringArgs(&text, &allocator,
                                   "ERROR: Limit Switch Low Triggered for Motor {0}", 1, args);
    ASSERT_NE(text, nullptr);
    const char* expected = "ERROR: Limit Switch Low Triggered for Motor 4";
    EXPECT_STREQ(text, expected);
    EXPECT_EQ(n, static_cast<int>(strlen(expected)));
    EXPECT_EQ(allocator.sizes, std::vector<int>{n + 1});
    CString owner;
    owner.Adopt(text);
    EXPECT_EQ(owner.RefCount(), 1);
}

// The total length is 5 × 200 + 1 + 700 + 1 = 1702. The padding of the 700-wide field is not cut
// at 255, so 500 spaces follow the 200-character text. The buffer needs at least two calls, and
// the last call trims it to exactly n + 1.
TEST(FormatStringArgs, ALongTextGrowsAndIsTrimmedToFit) {
    RecordingAllocator allocator;
    const std::string part(200, 'p');
    const CFormatArg a(part.c_str());
    const CFormatArg* args[] = {&a};
    char* text = nullptr;
    const int n = FormatStringArgs(&text, &allocator, "{0}{0}{0}{0}{0}|{0,-700}|", 1, args);
    ASSERT_EQ(n, 5 * 200 + 1 + 700 + 1);
    EXPECT_EQ(std::string(text),
              part + part + part + part + part + "|" + part + std::string(500, ' ') + "|");
    ASSERT_GE(allocator.sizes.size(), 2u);
    EXPECT_EQ(allocator.sizes.back(), n + 1);
    CString owner;
    owner.Adopt(text);
}

// The first run counts the allocator calls for a 2000-byte result (8 × 250). Its block is not
// adopted, so it is freed by hand at text - kCountBytes.
TEST(FormatStringArgs, ReallocFailureAtAnyStepGivesMinusOneAndNoText) {
    const std::string part(250, 'q');
    const CFormatArg a(part.c_str());
    const CFormatArg* args[] = {&a};
    const char* format = "{0}{0}{0}{0}{0}{0}{0}{0}";  // 2000 bytes: grows, then trims
    RecordingAllocator counting;
    char* text = nullptr;
    ASSERT_EQ(FormatStringArgs(&text, &counting, format, 1, args), 2000);
    free(text - CString::kCountBytes);
    const int calls = static_cast<int>(counting.sizes.size());
    ASSERT_GE(calls, 3);
    // Each call number in turn is made to fail. Each run must return -1, leave text null, and make
    // no further allocator calls after the failure.
    for (int failAt = 1; failAt <= calls; ++failAt) {
        RecordingAllocator allocator;
        allocator.failAt = failAt;
        text = nullptr;
        EXPECT_EQ(FormatStringArgs(&text, &allocator, format, 1, args), -1) << failAt;
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(static_cast<int>(allocator.sizes.size()), failAt);  // nothing after a failure
    }
}

// HeapStringAllocator works on a plain malloc block without a count prefix: the 3-byte "old"
// block, which has no NUL, is reallocated to hold "n=12" and released with free. With a null
// destination and a null allocator, only the length is returned: "n=" plus a 10-wide field gives
// 12.
TEST(FormatStringArgs, AnExistingBlockIsReusedAndANullAllocatorOnlyMeasures) {
    char* text = static_cast<char*>(malloc(3));
    memcpy(text, "old", 3);
    const CFormatArg a(12);
    const CFormatArg* args[] = {&a};
    EXPECT_EQ(FormatStringArgs(&text, &HeapStringAllocator, "n={0}", 1, args), 4);
    EXPECT_STREQ(text, "n=12");
    free(text);
    EXPECT_EQ(FormatStringArgs(nullptr, nullptr, "n={0,10}", 1, args), 12);
}

// Without a specifier a time gives the short date; T gives the long time, t the short time and D
// the long date. A "d" or "T" followed by text uses that text as a picture. Feb 30 fails, so its
// field is empty but still padded to 4. A null time pointer gives an empty field.
TEST(FormatString, TimesUseTheLocaleForms) {
    ASSERT_TRUE(platform::LocaleSelect("C"));
    const platform::SystemTime t{2024, 3, 0, 7, 13, 5, 9, 250};
    EXPECT_EQ(Format("{0}", &t), "03/07/24");
    EXPECT_EQ(Format("{0:T}", &t), "13:05:09");
    EXPECT_EQ(Format("{0:t}", &t), "13:05");
    EXPECT_EQ(Format("{0:D}", &t), "Thursday March 7 2024");
    EXPECT_EQ(Format("{0:dyyyy-MM-dd}|{0:Th:mm tt}", &t), "2024-03-07|1:05 PM");
    const platform::SystemTime bad{2024, 2, 0, 30, 0, 0, 0, 0};
    EXPECT_EQ(Format("[{0,4}]", &bad), "[    ]");
    EXPECT_EQ(Format("[{0}]", static_cast<const platform::SystemTime*>(nullptr)), "[]");
}

// In the C locale, "n" adds no grouping. Doubles get two decimals by default, and n3 gives three.
// "$" looks like "n" here. On integers, "f" means a byte size (1536 gives 1.50 KB) and "k" means
// kilobytes. "t" reads milliseconds as an interval: 65000 gives " 1 min 5 sec", and t2 keeps two
// significant digits of 74000.
TEST(FormatString, LocaleSpecifiersInTheCLocale) {
    ASSERT_TRUE(platform::LocaleSelect("C"));
    EXPECT_EQ(Format("{0:n}", 1234567), "1234567");
    EXPECT_EQ(Format("{0:n}", 1234.5), "1234.50");
    EXPECT_EQ(Format("{0:n3}", -1234.5), "-1234.500");
    EXPECT_EQ(Format("{0:$}", 1234.5), "1234.50");
    EXPECT_EQ(Format("{0:f}", 1536), "1.50 KB");
    EXPECT_EQ(Format("{0:f}", uint64_t{532}), "532 bytes");
    EXPECT_EQ(Format("{0:k}", 1048576), "1024 KB");
    EXPECT_EQ(Format("{0:t}", 65000), " 1 min 5 sec");
    EXPECT_EQ(Format("{0:t2}", 74000), " 1 min 10 sec");
    EXPECT_EQ(Format("[{0,-10:f}]", 100), "[100 bytes ]");
}

// Skipped when the locale is missing. Selecting nullptr at the end returns to the default so later
// tests see the same locale.
TEST(FormatString, LocaleSpecifiersInAGermanLocale) {
    if (!platform::LocaleSelect("de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    EXPECT_EQ(Format("{0:n}", 1234567), "1.234.567");
    EXPECT_EQ(Format("{0:n1}", 1234.56), "1.234,6");
    EXPECT_EQ(Format("{0:$}", 1234.5), "1.234,50 \xE2\x82\xAC");
    EXPECT_EQ(Format("{0:f}", 1536), "1,50 KB");
    EXPECT_EQ(Format("{0:k}", 1048576), "1.024 KB");
    platform::LocaleSelect(nullptr);
}

// 128 two-byte characters take 256 bytes. A cut at 255 would split the last one, so only 254 bytes
// (127 characters) are kept. Multibyte text around a placeholder is copied intact.
TEST(FormatString, MultibyteTextIsNeverSplit) {
    ASSERT_TRUE(platform::LocaleSelect("C.UTF-8"));
    // 128 two-byte characters: the 255-byte field limit falls inside the last one that fits.
    std::string text;
    for (int i = 0; i < 128; ++i) text += "\xC3\xA9";
    EXPECT_EQ(Format("{0}", text.c_str()), text.substr(0, 254));
    EXPECT_EQ(Format("\xC3\xA9{0}\xE2\x82\xAC", 1),
              "\xC3\xA9"
              "1\xE2\x82\xAC");
    platform::LocaleSelect(nullptr);
}

// In a double-byte locale the trail byte is read as part of its character, even when it equals '{'
// or '}'. It is never taken as placeholder syntax.
TEST(FormatString, DoubleByteTrailBytesAreNotBraces) {
    if (!platform::LocaleSelect("zh_CN.GBK")) GTEST_SKIP() << "zh_CN.GBK is not installed";
    // 0x81 0x7B is one GBK character whose second byte is "{".
    EXPECT_EQ(Format("\x81\x7B{0}\x81\x7D", 5),
              "\x81\x7B"
              "5\x81\x7D");
    platform::LocaleSelect(nullptr);
}

// Three threads keep formatting while the main thread switches locales. In both C and C.UTF-8, "n"
// adds no grouping, so the expected text is the same whichever locale a thread sees. Any other
// text is counted in wrong.
TEST(FormatString, ThreadsFormatWhileTheLocaleIsSwitched) {
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            while (!stop) {
                CString s = Formatted("{0}_AXIS{1}_CONFIG {2:n}", "OSTREL", t, 1234);
                if (strcmp(s.c_str(),
                           ("OSTREL_AXIS" + std::to_string(t) + "_CONFIG 1234").c_str()) != 0) {
                    ++wrong;
                }
            }
        });
    }
    // 200 switches. Even i selects C.UTF-8, odd i selects C.
    for (int i = 0; i < 200; ++i) platform::LocaleSelect(i % 2 == 0 ? "C.UTF-8" : "C");
    // The workers are stopped only after the last switch, so every switch happens while they are
    // formatting.
    stop = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    platform::LocaleSelect(nullptr);
}

// Template errors are programming errors: they fail an assert naming the broken rule; with
// asserts compiled out the field is left empty and formatting goes on.
class TemplateErrors : public ::testing::Test {
protected:
    // The threadsafe style runs each death statement in a freshly started process. Other tests in
    // this binary start threads, and this style keeps those threads out of the child process.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

#ifndef NDEBUG
// Each broken rule fails an assert whose condition text is matched; regex characters in the
// patterns are escaped. A code-page index taken from an argument is checked under the width
// condition, as the last case shows.
TEST_F(TemplateErrors, FailTheirAssertion) {
    EXPECT_DEATH(Format("{1}", 5), "index>=0 && index<argc");
    EXPECT_DEATH(Format("{0,*3}", 5), "width>=0 && width<argc");
    EXPECT_DEATH(Format("{0,*1}", 5, "x"),
                 "args\\[width\\]->type==CFormatArg::TYPE_INT \\|\\| "
                 "args\\[width\\]->type==CFormatArg::TYPE_UINT");
    EXPECT_DEATH(Format("{0:f*4}", 1.0), "index>=0 && index<argc");
    EXPECT_DEATH(Format("{0:f*1}", 1.0, 2.0),
                 "args\\[index\\]->type==CFormatArg::TYPE_INT \\|\\| "
                 "args\\[index\\]->type==CFormatArg::TYPE_UINT");
    EXPECT_DEATH(Format("{0:q}", 5), "Assertion `0' failed");
    EXPECT_DEATH(Format("{0:q}", 1.5), "Assertion `0' failed");
    EXPECT_DEATH(Format("{0:x}", static_cast<const platform::SystemTime*>(nullptr)),
                 "Assertion `0' failed");
    EXPECT_DEATH(Format("{0:*2}", kWide), "width>=0 && width<argc");
}
#else
// With asserts compiled out, a bad index gives an empty field. A bad width index drops the width
// but still prints the value. An unknown specifier gives an empty field that is still padded. A
// precision taken from a double is ignored, so six decimals are printed.
TEST_F(TemplateErrors, LeaveAnEmptyField) {
    EXPECT_EQ(Format("a{1}b", 5), "ab");
    EXPECT_EQ(Format("a{0,*3}b", 5), "a5b");
    EXPECT_EQ(Format("[{0,4:q}]", 5), "[    ]");
    EXPECT_EQ(Format("{0:f*1}", 1.5, 2.0), "1.500000");
}
#endif

// A type code outside the known ones gives an empty field, but the width still pads it to two
// spaces.
TEST(FormatString, AnUnknownTypeCodeGivesAnEmptyField) {
    CFormatArg odd(5);
    odd.type = 42;
    EXPECT_EQ(Format("[{0,2}]", odd), "[  ]");
}

}  // namespace
