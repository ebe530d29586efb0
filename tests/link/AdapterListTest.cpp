// The adapter list as a connection attempt sees it (through the OSTREL_ADAPTERS override; no
// packet is sent), address texts and discovery's broadcast address.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "link/AdapterList.h"
#include "platform/UdpSocket.h"
#include "tests/support/Ipv4.h"

namespace {

using testsupport::Ip;

// Each case pairs a 32-bit word with its text, read from the lowest byte upward: 0x0100007F gives
// 127 first and 1 last. The last check makes sure Ip() and AddressToText round-trip.
TEST(AddressText, LowestByteFirst) {
    struct Case {
        uint32_t address;
        const char* text;
    };
    const Case cases[] = {
        {0x0100007Fu, "127.0.0.1"},
        {0xFFFFFFFFu, "255.255.255.255"},
        {0u, "0.0.0.0"},
        {0x1401A8C0u, "192.168.1.20"},
    };
    for (const Case& c : cases) EXPECT_EQ(AddressToText(c.address), c.text);
    EXPECT_EQ(AddressToText(Ip("10.20.30.40")), "10.20.30.40");
}

TEST(AddressText, BroadcastSetsTheLastOctetWhateverTheMask) {
    EXPECT_EQ(AddressToText(BroadcastAddressOf(Ip("192.168.1.20"))), "192.168.1.255");
    EXPECT_EQ(AddressToText(BroadcastAddressOf(Ip("10.0.0.7"))), "10.0.0.255");
    EXPECT_EQ(AddressToText(BroadcastAddressOf(Ip("127.41.0.1"))), "127.41.0.255");
}

class AdapterOverride : public ::testing::Test {
protected:
    // Unsetting the override after each test keeps a list set by one test from reaching later
    // tests.
    void TearDown() override { unsetenv("OSTREL_ADAPTERS"); }
    int List(const char* text) {
        setenv("OSTREL_ADAPTERS", text, 1);
        // Both arrays are filled with 0xEEEEEEEE first, so a test can see which slots
        // EnumerateAdapters actually wrote.
        for (int i = 0; i < kMaxAdapters; ++i) addresses[i] = masks[i] = 0xEEEEEEEE;
        return EnumerateAdapters(addresses, masks);
    }
    uint32_t addresses[kMaxAdapters];
    uint32_t masks[kMaxAdapters];
};

TEST_F(AdapterOverride, KeepsTheListedOrderWithMasks) {
    ASSERT_EQ(List("127.41.1.1/24,127.41.2.1/16"), 2);
    EXPECT_EQ(addresses[0], Ip("127.41.1.1"));
    EXPECT_EQ(masks[0], Ip("255.255.255.0"));
    EXPECT_EQ(addresses[1], Ip("127.41.2.1"));
    EXPECT_EQ(masks[1], Ip("255.255.0.0"));
}

// Twelve entries are listed, but only the first kMaxAdapters are kept in listed order, so slot 9
// holds the tenth address, 127.41.3.10.
TEST_F(AdapterOverride, AtMostTenAdapters) {
    std::string text;
    for (int i = 1; i <= 12; ++i) {
        if (!text.empty()) text += ",";
        text += "127.41.3." + std::to_string(i) + "/24";
    }
    ASSERT_EQ(List(text.c_str()), kMaxAdapters);
    EXPECT_EQ(addresses[9], Ip("127.41.3.10"));
}

// A single unreadable entry rejects the whole list and writes no slot. An empty list and a null
// address array also give 0.
TEST_F(AdapterOverride, UnreadableOrEmptyListGivesNoAdapter) {
    EXPECT_EQ(List("127.41.4.1/24,garbage"), 0);
    EXPECT_EQ(addresses[0], 0xEEEEEEEEu) << "nothing half-filled";
    EXPECT_EQ(List(""), 0);
    EXPECT_EQ(EnumerateAdapters(nullptr, masks), 0);
}

}  // namespace
