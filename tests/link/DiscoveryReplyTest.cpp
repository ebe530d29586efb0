// Reading and judging discovery replies, and the connection banner: the decisions of a
// connection attempt that need no socket.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/DiscoveryReply.h"
#include "link/Packets.h"
#include "link/Protocol.h"
#include "platform/UdpSocket.h"
#include "tests/support/Ipv4.h"

namespace {

using testsupport::Ip;

// Builds a reply as the socket would deliver it: it fills an ostrel::DiscoverReply, copies its raw
// bytes, then resizes to length, so a smaller length cuts the tail off and a larger one pads with
// zero bytes.
std::vector<uint8_t> ReplyBytes(uint32_t address, uint16_t firmware, uint16_t boardId,
                                uint32_t serial, uint16_t fpga, size_t length = 32) {
    ostrel::DiscoverReply reply{};
    reply.header.magic = 0x12345678;  // ignored
    reply.header.command = ostrel::DISCOVER_REPLY;
    reply.address = address;
    reply.versionWord = ostrel::MakeVersionWord(firmware, boardId);
    reply.serial = serial;
    // The 0xBEEF bits fill the rest of the FPGA word, and the test below expects fpgaVersion
    // 0x4711 back, so the parser must discard those bits.
    reply.fpgaWord = ostrel::MakeFpgaWord(fpga) | 0xBEEF;  // low half ignored
    std::vector<uint8_t> bytes(sizeof reply);
    std::memcpy(bytes.data(), &reply, sizeof reply);
    bytes.resize(length);
    return bytes;
}

TEST(DiscoveryReplyParse, ReadsEveryFieldFromItsOffset) {
    const auto bytes = ReplyBytes(Ip("127.42.0.2"), 0x0203, 0x7762, 0xAB001A2B, 0x4711);
    DiscoveryReply reply;
    ASSERT_TRUE(ParseDiscoveryReply(bytes.data(), bytes.size(), &reply));
    EXPECT_EQ(reply.address, Ip("127.42.0.2"));
    EXPECT_EQ(reply.firmwareVersion, 0x0203);
    EXPECT_EQ(reply.boardId, 0x7762);
    EXPECT_EQ(reply.serial, 0xAB001A2Bu);
    EXPECT_EQ(reply.fpgaVersion, 0x4711);
}

TEST(DiscoveryReplyParse, RefusesWhatIsNotAWholeReply) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool parsed;
    };
    auto wrongCode = ReplyBytes(1, 2, 3, 4, 5);
    // Changes only the top byte of the command word on a little-endian host, which gives a code
    // that is neither the reply nor the request.
    wrongCode[7] = 0x60;  // 0x60008001: a refusal word, not the reply
    auto requestEcho = ReplyBytes(1, 2, 3, 4, 5);
    // Writes the request code over the command word, as if the discovery request came back. The
    // length is still right, so only the command check can refuse it.
    const uint32_t discover = ostrel::DISCOVER;
    std::memcpy(requestEcho.data() + 4, &discover, 4);
    // The 24-byte case parses and the 23-byte one fails, so the FPGA word ends at byte 24 and
    // nothing after it is needed.
    const Case cases[] = {
        {"without the ignored tail", ReplyBytes(1, 2, 3, 4, 5, 24), true},
        {"one byte short of the FPGA word", ReplyBytes(1, 2, 3, 4, 5, 23), false},
        {"header only", ReplyBytes(1, 2, 3, 4, 5, 8), false},
        {"empty", {}, false},
        {"another code", wrongCode, false},
        {"the request echoed", requestEcho, false},
    };
    for (const Case& c : cases) {
        DiscoveryReply reply;
        // This is a sentinel. For every refused case the serial must still be 0x5555, so the
        // parser may write to the output only after all checks have passed.
        reply.serial = 0x5555;
        EXPECT_EQ(ParseDiscoveryReply(c.bytes.data(), c.bytes.size(), &reply), c.parsed) << c.name;
        if (!c.parsed) {
            EXPECT_EQ(reply.serial, 0x5555u) << c.name << ": output untouched";
        }
    }
    DiscoveryReply reply;
    // A null buffer is refused even with a length that would otherwise be enough.
    EXPECT_FALSE(ParseDiscoveryReply(nullptr, 32, &reply));
}

TEST(DiscoveryReplyExamine, VerdictsAndStoredSerial) {
    const uint32_t adapter = Ip("127.42.1.1");
    const uint32_t mask = Ip("255.255.255.0");
    struct Case {
        const char* name;
        const char* boardIp;
        uint32_t configured;
        uint32_t replySerial;
        uint16_t boardId;
        uint16_t firmware;
        uint16_t fpga;
        ReplyVerdict verdict;
        uint32_t storedSerial;
    };
    // A configured 0 accepts any board. A small value such as 0x1000 is compared with the low 24
    // bits of the reply, so 0xAB001000 matches. 0xFFFFFF and larger values compare all 32 bits.
    // The stored serial has the same width: reply 0x12345678 with configured 0 stores 0x345678.
    // From firmware 0x0800, FPGA 0x4710 is refused and 0x4711 accepted, while firmware 0x07FF
    // still takes 0x4710.
    const Case cases[] = {
        {"serial 0 takes any board", "127.42.1.2", 0, 0x12345678, 0x7762, 0x0800, 0x4711,
         ReplyVerdict::Accept, 0x345678},
        {"exact serial", "127.42.1.2", 0x1000, 0x1000, 0x7762, 0x0800, 0x4711, ReplyVerdict::Accept,
         0x1000},
        {"24-bit serial matches any high byte", "127.42.1.2", 0x1000, 0xAB001000, 0x7762, 0x0800,
         0x4711, ReplyVerdict::Accept, 0x1000},
        {"24-bit serial, other low bits", "127.42.1.2", 0x1000, 0xAB001001, 0x7762, 0x0800, 0x4711,
         ReplyVerdict::SerialMismatch, 0x1001},
        {"0xFFFFFF compares all 32 bits", "127.42.1.2", 0xFFFFFF, 0xABFFFFFF, 0x7762, 0x0800,
         0x4711, ReplyVerdict::SerialMismatch, 0xABFFFFFF},
        {"0xFFFFFF equal", "127.42.1.2", 0xFFFFFF, 0x00FFFFFF, 0x7762, 0x0800, 0x4711,
         ReplyVerdict::Accept, 0xFFFFFF},
        {"large serial must be equal", "127.42.1.2", 0x12345678, 0x12345678, 0x7762, 0x0800, 0x4711,
         ReplyVerdict::Accept, 0x12345678},
        {"large serial, other high byte", "127.42.1.2", 0x12345678, 0x13345678, 0x7762, 0x0800,
         0x4711, ReplyVerdict::SerialMismatch, 0x13345678},
        {"other network beats a matching serial", "127.42.2.2", 0x1000, 0x1000, 0x7762, 0x0800,
         0x4711, ReplyVerdict::OtherNetwork, 0x1000},
        {"unsupported board", "127.42.1.2", 0, 0x1000, 0x7763, 0x0800, 0x4711,
         ReplyVerdict::UnsupportedBoard, 0x1000},
        {"firmware 0x07FF with FPGA 0x4710", "127.42.1.2", 0, 0x1000, 0x7762, 0x07FF, 0x4710,
         ReplyVerdict::Accept, 0x1000},
        {"firmware 0x0800 with FPGA 0x4711", "127.42.1.2", 0, 0x1000, 0x7762, 0x0800, 0x4711,
         ReplyVerdict::Accept, 0x1000},
        {"firmware 0x0800 with FPGA 0x4710", "127.42.1.2", 0, 0x1000, 0x7762, 0x0800, 0x4710,
         ReplyVerdict::IncompatibleFpga, 0x1000},
        {"firmware 0x0A01 with FPGA 0x4710", "127.42.1.2", 0, 0x1000, 0x7762, 0x0A01, 0x4710,
         ReplyVerdict::IncompatibleFpga, 0x1000},
        {"board id is checked before versions", "127.42.1.2", 0, 0x1000, 0x0001, 0x0800, 0x4710,
         ReplyVerdict::UnsupportedBoard, 0x1000},
    };
    for (const Case& c : cases) {
        DiscoveryReply reply;
        reply.address = Ip(c.boardIp);
        reply.serial = c.replySerial;
        reply.boardId = c.boardId;
        reply.firmwareVersion = c.firmware;
        reply.fpgaVersion = c.fpga;
        // Reset to 0 before each call. Every case expects a nonzero stored serial, so the serial
        // is written even when the verdict is a refusal.
        uint32_t stored = 0;
        EXPECT_EQ(ExamineDiscoveryReply(reply, adapter, mask, c.configured, &stored), c.verdict)
            << c.name;
        EXPECT_EQ(stored, c.storedSerial) << c.name;
    }
}

TEST(DiscoveryReplyExamine, NetworkIsJudgedWithTheAdaptersMask) {
    DiscoveryReply reply;
    reply.address = Ip("10.1.2.3");
    reply.boardId = 0x7762;
    EXPECT_EQ(ExamineDiscoveryReply(reply, Ip("10.0.0.7"), Ip("255.0.0.0"), 0, nullptr),
              ReplyVerdict::Accept);
    EXPECT_EQ(ExamineDiscoveryReply(reply, Ip("10.0.0.7"), Ip("255.255.0.0"), 0, nullptr),
              ReplyVerdict::OtherNetwork);
}

// The firmware word prints as its high byte in hex, then a dot, then the low byte as two hex
// digits: 0x0203 gives 2.03 and 0x0A05 gives A.05. The FPGA version keeps four hex digits, so
// 0x0001 prints as 0001.
TEST(ConnectionBanner, ExactText) {
    char banner[256];
    const int length = FormatConnectionBanner(banner, sizeof banner, 0x1A2B, 0x0203, 0x4711,
                                              "192.168.1.20", "192.168.1.5");
    const std::string expected =
        "OSTREL Plugin: 2.00.03, Target_Korvo_Build: 2660, Board: 7762, Serial: 1A2B, "
        "FW: 2.03, FPGA: 4711, IP: 192.168.1.20, AdapterIP: 192.168.1.5";
    EXPECT_EQ(banner, expected);
    EXPECT_EQ(length, static_cast<int>(expected.size()));

    FormatConnectionBanner(banner, sizeof banner, 0xFFFFFFFF, 0x0A05, 0x0001, "", "");
    EXPECT_NE(std::string(banner).find("Serial: FFFFFFFF, FW: A.05, FPGA: 0001,"),
              std::string::npos)
        << banner;
}

TEST(ConnectionBanner, CutToTheBuffer) {
    char banner[20];
    // Filling with 'x' first means the string comparison passes only if a terminator lands at
    // index 19.
    std::memset(banner, 'x', sizeof banner);
    // A 20-byte buffer holds 19 characters plus the terminator. Unlike snprintf, the return is
    // what fit, not the length the whole banner would need.
    EXPECT_EQ(FormatConnectionBanner(banner, sizeof banner, 1, 2, 3, "a", "b"), 19);
    EXPECT_EQ(std::string(banner), "OSTREL Plugin: 2.00");
    // A null buffer or a zero size writes nothing and returns 0.
    EXPECT_EQ(FormatConnectionBanner(nullptr, 10, 1, 2, 3, "a", "b"), 0);
    EXPECT_EQ(FormatConnectionBanner(banner, 0, 1, 2, 3, "a", "b"), 0);
}

}  // namespace
