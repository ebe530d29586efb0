// UDP sockets on loopback: the exchange a link has with its board (with the sender's address
// reported, since the link drops datagrams from anyone else), the 10 microsecond idle poll of
// the update cycle, and discovery's delivery to a listener on a subnet's .255 address.
// Every test uses its own 127.10.N.0/24 subnet.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/UdpSocket.h"
#include "tests/support/Wine.h"

namespace {

// Wine binds a loopback socket to every address of the interface, so its datagrams leave from
// 127.0.0.1 whatever address it was bound to; Windows and Linux send from the bound address.
constexpr const char* kWineSendsFromLoopback =
    "Wine's loopback datagrams leave from 127.0.0.1, not from the bound address";

using platform::ParseIPv4;
using platform::UdpSocket;

constexpr int64_t kGenerousWaitMicros = 5000000;
constexpr uint16_t kDiscoveryPort = 62095;

uint32_t Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t octets[4] = {a, b, c, d};
    uint32_t value;
    std::memcpy(&value, octets, sizeof(value));
    return value;
}

TEST(ParseIPv4, AcceptsDottedQuadsOnly) {
    struct Case {
        const char* text;
        bool valid;
        uint32_t expected;
    };
    const Case cases[] = {
        {"127.10.1.2", true, Address(127, 10, 1, 2)},
        {"0.0.0.0", true, 0},
        {"255.255.255.255", true, Address(255, 255, 255, 255)},
        {"192.168.1.20", true, Address(192, 168, 1, 20)},
        {"", false, 0},
        {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},
        {"256.1.1.1", false, 0},
        {"1.2.3.4 ", false, 0},
        {" 1.2.3.4", false, 0},
        {"01.2.3.4", false, 0},  // octal to inet_addr, decimal to others: refused
        {"1..2.3", false, 0},
        {"a.b.c.d", false, 0},
        {"1.2.3.-4", false, 0},
        {"1000.1.1.1", false, 0},
        {"1.2.3.4/24", false, 0},
        {"1.2.3.", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t parsed = 0xFFFFFFFFu;
        EXPECT_EQ(ParseIPv4(c.text, &parsed), c.valid) << '"' << c.text << '"';
        if (c.valid) {
            EXPECT_EQ(parsed, c.expected) << c.text;
        }
    }
    uint32_t parsed;
    EXPECT_FALSE(ParseIPv4(nullptr, &parsed));
    EXPECT_FALSE(ParseIPv4("1.2.3.4", nullptr));
}

TEST(UdpSocket, ExchangeOnLoopbackReportsTheSender) {
    UdpSocket host, board;
    ASSERT_TRUE(host.Open(Address(127, 10, 1, 1), 0));
    ASSERT_TRUE(board.Open(Address(127, 10, 1, 2), 0));
    ASSERT_NE(host.LocalPort(), 0);
    ASSERT_NE(board.LocalPort(), 0);

    const char request[] = "request";
    ASSERT_EQ(host.SendTo(Address(127, 10, 1, 2), board.LocalPort(), request, sizeof(request)),
              static_cast<int>(sizeof(request)));
    ASSERT_EQ(board.WaitReadable(kGenerousWaitMicros), 1);
    char buffer[64] = {};
    uint32_t from = 0;
    uint16_t fromPort = 0;
    ASSERT_EQ(board.ReceiveFrom(buffer, sizeof(buffer), &from, &fromPort),
              static_cast<int>(sizeof(request)));
    EXPECT_STREQ(buffer, request);
    OSTREL_EXPECT_UNLESS_WINE(from == Address(127, 10, 1, 1), kWineSendsFromLoopback);
    EXPECT_EQ(fromPort, host.LocalPort());

    // The board answers to the address and port the request came from.
    const char reply[] = "reply!";
    ASSERT_GT(board.SendTo(from, fromPort, reply, sizeof(reply)), 0);
    ASSERT_EQ(host.WaitReadable(kGenerousWaitMicros), 1);
    ASSERT_EQ(host.ReceiveFrom(buffer, sizeof(buffer), nullptr, nullptr),
              static_cast<int>(sizeof(reply)));
    EXPECT_STREQ(buffer, reply);
}

TEST(UdpSocket, IdlePollReturnsNothingAndReceiveNeverBlocks) {
    UdpSocket socket;
    ASSERT_TRUE(socket.Open(Address(127, 10, 2, 1), 0));
    EXPECT_EQ(socket.WaitReadable(10), 0);
    EXPECT_EQ(socket.WaitReadable(0), 0);
    char buffer[16];
    uint32_t from = 0xFFFFFFFFu;
    uint16_t fromPort = 0xFFFF;
    EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof(buffer), &from, &fromPort), 0);
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(fromPort, 0);
}

TEST(UdpSocket, ALongDatagramIsCutToCapacityAndItsRestDiscarded) {
    UdpSocket sender, receiver;
    ASSERT_TRUE(sender.Open(Address(127, 10, 3, 1), 0));
    ASSERT_TRUE(receiver.Open(Address(127, 10, 3, 2), 0));
    char payload[100];
    for (int i = 0; i < 100; ++i) payload[i] = static_cast<char>(i);
    ASSERT_EQ(sender.SendTo(Address(127, 10, 3, 2), receiver.LocalPort(), payload, 100), 100);
    ASSERT_EQ(receiver.WaitReadable(kGenerousWaitMicros), 1);
    char buffer[10];
    ASSERT_EQ(receiver.ReceiveFrom(buffer, sizeof(buffer), nullptr, nullptr), 10);
    EXPECT_EQ(std::memcmp(buffer, payload, 10), 0);
    EXPECT_EQ(receiver.WaitReadable(1000), 0) << "the cut-off rest must not arrive as a datagram";
}

TEST(UdpSocket, DatagramToTheSubnetBroadcastAddressReachesItsListener) {
    // Discovery: the host broadcasts to a.b.c.255 from its adapter address; a board listens on
    // that address. On loopback the .255 address is an ordinary local address.
    UdpSocket listener, host;
    ASSERT_TRUE(listener.Open(Address(127, 10, 4, 255), kDiscoveryPort, true));
    ASSERT_TRUE(host.Open(Address(127, 10, 4, 1), 0));
    ASSERT_TRUE(host.EnableBroadcast());

    const char discover[] = "discover";
    ASSERT_GT(host.SendTo(Address(127, 10, 4, 255), kDiscoveryPort, discover, sizeof(discover)), 0);
    ASSERT_EQ(listener.WaitReadable(kGenerousWaitMicros), 1);
    char buffer[32];
    uint32_t from = 0;
    uint16_t fromPort = 0;
    ASSERT_EQ(listener.ReceiveFrom(buffer, sizeof(buffer), &from, &fromPort),
              static_cast<int>(sizeof(discover)));
    OSTREL_EXPECT_UNLESS_WINE(from == Address(127, 10, 4, 1), kWineSendsFromLoopback);
    EXPECT_EQ(fromPort, host.LocalPort());

    const char answer[] = "here";
    ASSERT_GT(listener.SendTo(from, fromPort, answer, sizeof(answer)), 0);
    ASSERT_EQ(host.WaitReadable(kGenerousWaitMicros), 1);
    ASSERT_GT(host.ReceiveFrom(buffer, sizeof(buffer), &from, nullptr), 0);
    OSTREL_EXPECT_UNLESS_WINE(from == Address(127, 10, 4, 255), kWineSendsFromLoopback);
}

TEST(UdpSocket, ReuseSharesAPortButEachLoopbackDatagramReachesOneListener) {
    // Loopback has no broadcast: a datagram to a.b.c.255 is unicast, so of several listeners
    // sharing the address exactly one receives it. A simulator of several boards therefore
    // needs one listener per subnet that hands the request to each board.
    UdpSocket first, second, plain, host;
    ASSERT_TRUE(first.Open(Address(127, 10, 5, 255), kDiscoveryPort, true));
    ASSERT_TRUE(second.Open(Address(127, 10, 5, 255), kDiscoveryPort, true));
    EXPECT_FALSE(plain.Open(Address(127, 10, 5, 255), kDiscoveryPort, false));
    EXPECT_EQ(plain.LastError(), EADDRINUSE);

    ASSERT_TRUE(host.Open(Address(127, 10, 5, 1), 0));
    const char discover[] = "discover";
    for (int i = 0; i < 3; ++i) {
        ASSERT_GT(host.SendTo(Address(127, 10, 5, 255), kDiscoveryPort, discover, 9), 0);
    }
    int received = 0;
    char buffer[16];
    for (UdpSocket* listener : {&first, &second}) {
        while (listener->WaitReadable(100000) == 1) {
            if (listener->ReceiveFrom(buffer, sizeof(buffer), nullptr, nullptr) > 0) ++received;
        }
    }
    EXPECT_EQ(received, 3);
}

TEST(UdpSocket, ReopenReleasesTheOldBinding) {
    UdpSocket socket;
    ASSERT_TRUE(socket.Open(Address(127, 10, 6, 1), 0));
    uint16_t port = socket.LocalPort();
    ASSERT_TRUE(socket.Open(Address(127, 10, 6, 1), port)) << "the old socket still held the port";
    EXPECT_EQ(socket.LocalPort(), port);
    socket.Close();
    EXPECT_FALSE(socket.IsOpen());
    socket.Close();  // twice is harmless
}

TEST(UdpSocket, ClosedOrUnbindableSocketsFailCleanly) {
    UdpSocket socket;
    char buffer[8] = {};
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_LT(socket.SendTo(Address(127, 10, 7, 2), 9, buffer, sizeof(buffer)), 0);
    EXPECT_LT(socket.WaitReadable(10), 0);
    EXPECT_LT(socket.ReceiveFrom(buffer, sizeof(buffer), nullptr, nullptr), 0);
    EXPECT_FALSE(socket.EnableBroadcast());
    EXPECT_EQ(socket.LocalPort(), 0);

    // An address this machine does not own cannot be bound (nothing is sent).
    const bool opened = socket.Open(Address(192, 0, 2, 1), 0);
    OSTREL_EXPECT_UNLESS_WINE(!opened && socket.LastError() == EADDRNOTAVAIL && !socket.IsOpen(),
                              "Wine binds an address no interface has to all addresses");
}

}  // namespace
