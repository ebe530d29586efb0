// The adapter list and its override. The override is what keeps every test's discovery on
// loopback, so a malformed one must fail loudly instead of handing back the real adapters.
// The system list is only read here, never used for sending.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Adapters.h"

namespace {

using platform::AdapterEntry;
using platform::ListAdapters;
using platform::ListSystemAdapters;
using platform::ParseAdapterOverride;

// Copies the octets into memory in the order given, so the value holds the address in network byte
// order. On a little-endian host the first octet is therefore the low byte, which the loopback
// check below relies on.
uint32_t Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t octets[4] = {a, b, c, d};
    uint32_t value;
    std::memcpy(&value, octets, sizeof(value));
    return value;
}

TEST(AdapterOverride, ParsesWellFormedLists) {
    struct Case {
        const char* text;
        int count;
        AdapterEntry first;
        AdapterEntry second;
    };
    const Case cases[] = {
        {"127.0.9.1/24", 1, {Address(127, 0, 9, 1), Address(255, 255, 255, 0)}, {}},
        {"127.0.9.1/24,127.0.10.1/16",
         2,
         {Address(127, 0, 9, 1), Address(255, 255, 255, 0)},
         {Address(127, 0, 10, 1), Address(255, 255, 0, 0)}},
        {" 127.10.8.1/24 ,\t127.10.9.1/8 ",
         2,
         {Address(127, 10, 8, 1), Address(255, 255, 255, 0)},
         {Address(127, 10, 9, 1), Address(255, 0, 0, 0)}},
        {"10.0.0.7/0", 1, {Address(10, 0, 0, 7), 0}, {}},
        {"127.10.8.3/32", 1, {Address(127, 10, 8, 3), Address(255, 255, 255, 255)}, {}},
        {"127.10.8.3/20", 1, {Address(127, 10, 8, 3), Address(255, 255, 240, 0)}, {}},
        {"", 0, {}, {}},
        {"   ", 0, {}, {}},
    };
    for (const Case& c : cases) {
        AdapterEntry out[4] = {};
        // ASSERT ends the loop at a wrong count, before the loop reads entries that may never have
        // been written.
        ASSERT_EQ(ParseAdapterOverride(c.text, out, 4), c.count) << '"' << c.text << '"';
        if (c.count >= 1) {
            EXPECT_EQ(out[0].address, c.first.address) << c.text;
            EXPECT_EQ(out[0].mask, c.first.mask) << c.text;
        }
        if (c.count >= 2) {
            EXPECT_EQ(out[1].address, c.second.address) << c.text;
            EXPECT_EQ(out[1].mask, c.second.mask) << c.text;
        }
    }
}

TEST(AdapterOverride, RejectsMalformedLists) {
    // Each of these must fail the whole call with -1, even when good entries come before the bad
    // one. A zero-padded prefix such as 024 is refused as well.
    const char* const bad[] = {
        "127.0.9.1",     // no prefix length
        "127.0.9.1/",    // empty prefix length
        "127.0.9.1/33",  // longer than an address
        "127.0.9.1/2x",
        "127.0.9.1/024",
        "127.0.9/24",  // three octets
        "127.0.9.256/24",
        "127.0.9.1 /24",                // blank inside an entry
        "127.0.9.1/24,",                // trailing separator
        ",127.0.9.1/24",                // leading separator
        "127.0.9.1/24,,127.0.10.1/24",  // empty entry
        "127.0.9.1/24;127.0.10.1/24",   // wrong separator
        "0.0.0.0/24",                   // the address of no adapter
        "localhost/8",                  // names are not resolved
        "127.0.9.1/24,garbage",         // a bad entry after good ones
    };
    for (const char* text : bad) {
        AdapterEntry out[4] = {};
        EXPECT_EQ(ParseAdapterOverride(text, out, 4), -1) << '"' << text << '"';
    }
    AdapterEntry out[1];
    // A null text or a null output array also gives -1, not 0.
    EXPECT_EQ(ParseAdapterOverride(nullptr, out, 1), -1);
    EXPECT_EQ(ParseAdapterOverride("127.0.9.1/24", nullptr, 1), -1);
}

// A cap of 2 on three entries returns 2, because the count is of entries written. The sentinel in
// out[2] catches a write past the cap, and a bad entry past the cap still fails the call, so every
// entry is checked.
TEST(AdapterOverride, FillsAtMostMaxEntriesButChecksThemAll) {
    AdapterEntry out[3];
    out[2] = AdapterEntry{0xAAAAAAAAu, 0xAAAAAAAAu};
    EXPECT_EQ(ParseAdapterOverride("127.10.8.1/24,127.10.9.1/24,127.10.10.1/24", out, 2), 2);
    EXPECT_EQ(out[1].address, Address(127, 10, 9, 1));
    EXPECT_EQ(out[2].address, 0xAAAAAAAAu) << "wrote beyond max";
    EXPECT_EQ(ParseAdapterOverride("127.10.8.1/24,127.10.9.1/24,bad", out, 2), -1);
    EXPECT_EQ(ParseAdapterOverride("127.10.8.1/24", out, 0), 0);
}

// Tests here change OSTREL_ADAPTERS for the whole process, so the fixture puts the earlier value
// back, or removes the variable if it was unset.
class AdapterListTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* saved = std::getenv("OSTREL_ADAPTERS");
        hadOverride = saved != nullptr;
        // The pointer from getenv can be invalidated by the next setenv, so the value is copied
        // into a string.
        if (hadOverride) savedOverride = saved;
    }
    void TearDown() override {
        if (hadOverride) {
            setenv("OSTREL_ADAPTERS", savedOverride.c_str(), 1);
        } else {
            unsetenv("OSTREL_ADAPTERS");
        }
    }
    bool hadOverride = false;
    std::string savedOverride;
};

TEST_F(AdapterListTest, TheOverrideReplacesTheSystemList) {
    setenv("OSTREL_ADAPTERS", "127.10.8.1/24,127.10.9.1/24", 1);
    AdapterEntry out[10];
    ASSERT_EQ(ListAdapters(out, 10), 2);
    EXPECT_EQ(out[0].address, Address(127, 10, 8, 1));
    EXPECT_EQ(out[1].address, Address(127, 10, 9, 1));
}

TEST_F(AdapterListTest, AMalformedOverrideIsAnErrorNotAFallbackToRealAdapters) {
    setenv("OSTREL_ADAPTERS", "127.10.8.1", 1);
    AdapterEntry out[10];
    EXPECT_EQ(ListAdapters(out, 10), -1);
    // An empty override is not the same as no override: it yields zero adapters instead of the
    // system list.
    setenv("OSTREL_ADAPTERS", "", 1);
    EXPECT_EQ(ListAdapters(out, 10), 0) << "an empty override means no adapters at all";
}

TEST_F(AdapterListTest, SystemListHoldsRealNonLoopbackAddressesOnly) {
    unsetenv("OSTREL_ADAPTERS");
    AdapterEntry out[10];
    int count = ListSystemAdapters(out, 10);
    ASSERT_GE(count, 0);
    ASSERT_LE(count, 10);
    for (int i = 0; i < count; ++i) {
        EXPECT_NE(out[i].address, 0u) << i;
        // Given the byte layout of Address, address & 0xFF is the first octet on a little-endian
        // host, so 127 there marks a loopback address.
        EXPECT_NE(out[i].address & 0xFFu, 127u) << "loopback listed at " << i;
    }
    EXPECT_EQ(ListAdapters(out, 10), count) << "without an override the system list is used";
    // A cap of 0 returns 0. With more than one adapter, a cap of 1 returns 1, so the count never
    // exceeds the cap.
    EXPECT_EQ(ListSystemAdapters(out, 0), 0);
    if (count > 1) {
        EXPECT_EQ(ListSystemAdapters(out, 1), 1);
    }
}

}  // namespace
