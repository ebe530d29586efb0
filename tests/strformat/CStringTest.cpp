// CString handles: release, sharing and adoption of formatter blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "StrFormat/FormatString.h"

namespace {

TEST(CString, ReleasingANullHandleDoesNothingAndReleasingTwiceFreesOnce) {
    CString none;
    none.Release();
    EXPECT_FALSE(none);
    EXPECT_STREQ(none.c_str(), "");
    EXPECT_EQ(none.Get(), nullptr);

    CString s = Formatted("Homing Failed for Motor {0}", 3);
    ASSERT_TRUE(s);
    EXPECT_EQ(s.RefCount(), 1);
    EXPECT_EQ(s.Length(), 25);
    s.Release();
    EXPECT_FALSE(s);
    s.Release();  // under the address sanitizer a second free would abort here
    EXPECT_EQ(s.Get(), nullptr);
}

TEST(CString, CopiesShareOneBlockUntilTheLastRelease) {
    CString a = Formatted("{0}", "shared");
    const char* text = a.Get();
    CString b = a;
    CString c;
    c = b;
    EXPECT_EQ(b.Get(), text);
    EXPECT_EQ(a.RefCount(), 3);
    a.Release();
    b.Release();
    EXPECT_STREQ(c.c_str(), "shared");
    EXPECT_EQ(c.RefCount(), 1);
    CString moved = std::move(c);
    EXPECT_FALSE(c);  // NOLINT: moved-from is null by contract
    EXPECT_EQ(moved.RefCount(), 1);
    moved = moved;  // self-assignment keeps the text
    EXPECT_STREQ(moved.c_str(), "shared");
}

TEST(CString, ReformattingReleasesTheOldText) {
    CString s = Formatted("first");
    CString keep = s;
    FormatString(s, "second {0}", 2);
    EXPECT_STREQ(s.c_str(), "second 2");
    EXPECT_STREQ(keep.c_str(), "first");
    EXPECT_EQ(keep.RefCount(), 1);
}

TEST(CString, CountsStayExactUnderConcurrentSharing) {
    CString root = Formatted("{0}", 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&root] {
            for (int i = 0; i < 10000; ++i) {
                CString copy = root;
                copy.Release();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(root.RefCount(), 1);
}

TEST(CString, AdoptTakesAFormatterBlock) {
    const CFormatArg a(7);
    const CFormatArg* args[] = {&a};
    char* text = nullptr;
    ASSERT_EQ(FormatStringArgs(&text, &CStringAllocator, "v{0}", 1, args), 2);
    CString s;
    s.Adopt(text);
    EXPECT_STREQ(s.c_str(), "v7");
    EXPECT_EQ(s.RefCount(), 1);
}

// A block whose count was already used up (a corrupted or foreign text) is not freed again.
TEST(CString, AnOverReleasedBlockFailsItsAssertion) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto overRelease = [] {
        CString s = Formatted("{0}", 1);
        const int32_t zero = 0;
        memcpy(const_cast<char*>(s.Get()) - CString::kCountBytes, &zero, sizeof zero);
        s.Release();
        return s.Get() == nullptr;
    };
#ifndef NDEBUG
    EXPECT_DEATH(overRelease(), "ref>=0");
#else
    EXPECT_TRUE(overRelease());  // the block is left alone (a small leak, never a double free)
#endif
}

}  // namespace
