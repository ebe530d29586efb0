// The dissector for Wireshark (tools/ostrel-dissector.lua) on a capture of one datagram of
// every command of the catalogue, as the plug-in sends them and as the board answers, followed
// by short and malformed ones: every command is shown by name, the well-formed ones unmarked,
// each malformed one marked, and tshark reports no Lua error on any of them. Skipped with a
// message when tshark is not installed (tools/bootstrap.sh installs it).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link/Packets.h"
#include "sim/PcapFile.h"
#include "tests/wire/Tshark.h"

namespace {

using namespace ostrel;

// Every frame in the capture runs between these two addresses; Datagram::toBoard decides which one
// is the source.
constexpr uint32_t Host = 0x0109007Fu;   // 127.0.9.1
constexpr uint32_t Board = 0x0209007Fu;  // 127.0.9.2

// One frame of the capture together with what the dissector must report for it: `answer` is the
// expected ostrel.reply text (empty for requests and plain reports), and `malformed` says whether
// ostrel.malformed must be non-empty.
struct Datagram {
    bool toBoard;
    uint16_t port;  // the board's
    std::vector<uint8_t> bytes;
    const char* name;  // what the dissector must call it
    const char* answer;
    bool malformed;
};

// Builds a zero-filled datagram with magic at offset 0 and code at offset 4, both in host byte
// order. Each is written only if the length has room for it, so a 3-byte packet carries neither.
std::vector<uint8_t> Packet(uint32_t magic, uint32_t code, size_t length) {
    std::vector<uint8_t> bytes(length, 0);
    if (length >= 4) std::memcpy(bytes.data(), &magic, 4);
    if (length >= 8) std::memcpy(bytes.data() + 4, &code, 4);
    return bytes;
}

// No bounds check: offset + 4 must lie within bytes.
void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
}

// The order is part of the contract, because the test compares tshark's row i with entry i (frame
// i + 1).
std::vector<Datagram> Catalogue() {
    std::vector<Datagram> out;
    const uint32_t requests[] = {DISCOVER,
                                 START_SESSION,
                                 ARM_DRIVES,
                                 ABORT_SEQUENCES,
                                 DOWNLOAD_SYSTEM_CONFIG,
                                 DOWNLOAD_SPINDLE_CONFIG,
                                 DOWNLOAD_PID_CONFIG,
                                 DOWNLOAD_AXIS_CONFIG,
                                 SYNC_SLAVE_POSITION,
                                 OUTPUT_UPDATE,
                                 MOTION_DATA,
                                 SET_SYNC_OUTPUTS,
                                 START_HOMING,
                                 RESET_MOTOR_POSITION + 3,
                                 RESET_ENCODER,
                                 START_PROBE,
                                 END_PROBE,
                                 START_RIGID_TAP,
                                 MOVE_MOTOR_VELOCITY,
                                 STOP_MOTOR_MOTION,
                                 THREADING_SYNC,
                                 THC_CONTROL,
                                 MOTOR_GRAPH_STREAM,
                                 RESTART_DEVICE_MACRO};
    // Each request goes at its base length, zero-filled. DISCOVER and RESTART_DEVICE_MACRO get
    // their own magic and port; every other request uses PacketMagic on CommandPort.
    for (uint32_t code : requests) {
        const uint32_t magic = code == DISCOVER               ? DiscoveryMagic
                               : code == RESTART_DEVICE_MACRO ? MacroMagic
                                                              : PacketMagic;
        const uint16_t port = code == DISCOVER               ? DiscoveryPort
                              : code == RESTART_DEVICE_MACRO ? MacroPort
                                                             : CommandPort;
        out.push_back({true, port,
                       Packet(magic, code, static_cast<size_t>(RequestBaseLength(code))),
                       CommandName(code), "", false});
    }
    // A motion block with two vectors: the first carries all nine values, the second only its
    // first position and its number.
    {
        // The block is written as 15 words, cut to 14, and its word count at offset 12 is reset to
        // match. The final check expects vector numbers 40,41 and the second vector's positions to
        // start with 11 followed by the first vector's remaining values.
        std::vector<uint8_t> motion = Packet(PacketMagic, MOTION_DATA, 16 + 4 * 15);
        Put32(motion, 8, MakeSequenceAndCount(7, 2));
        Put32(motion, 12, 15);
        const uint32_t words[15] = {0, 0xFFFDFC00u, 9, 1, 2, 3, 4, 5, 6, 7, 8, 40, 11, 41, 0};
        std::memcpy(motion.data() + 16, words, 14 * 4);
        motion.resize(16 + 4 * 14);
        Put32(motion, 12, 14);
        out.push_back({true, CommandPort, motion, "MOTION_DATA", "", false});
    }
    // The codes are paired with boardLengths by index, and the loop bound of 6 must match both
    // arrays.
    const uint32_t boardCodes[] = {DISCOVER_REPLY, STATUS_REPORT,      MOTOR_GRAPH_SAMPLES,
                                   FORCE_SYNC,     IGNORED_BOARD_CODE, PROBE_TRIGGERED};
    const size_t boardLengths[] = {32, 404, 464, 12, 12, 40};
    for (size_t i = 0; i < 6; ++i) {
        out.push_back({false, CommandPort, Packet(PacketMagic, boardCodes[i], boardLengths[i]),
                       CommandName(boardCodes[i]), "", false});
    }
    // A 15-byte message: its length byte sits at offset 8 and its 5 text bytes start at offset 10.
    std::vector<uint8_t> message = Packet(PacketMagic, BOARD_MESSAGE, 15);
    message[8] = 5;
    std::memcpy(message.data() + 10, "hello", 5);
    out.push_back({false, CommandPort, message, "BOARD_MESSAGE", "", false});
    // An answer is the request code with ACK_FLAG or REFUSE_FLAG OR'ed in. The dissector must name
    // the base command and report accepted or refused; the refusal carries status 504 at offset 8.
    std::vector<uint8_t> accepted = Packet(PacketMagic, START_HOMING | ACK_FLAG, 12);
    out.push_back({false, CommandPort, accepted, "START_HOMING", "accepted", false});
    std::vector<uint8_t> refused = Packet(PacketMagic, ARM_DRIVES | REFUSE_FLAG, 12);
    Put32(refused, 8, 504);
    out.push_back({false, CommandPort, refused, "ARM_DRIVES", "refused", false});

    // Short and malformed ones.
    out.push_back({true, CommandPort, {1, 2, 3}, "short", "", true});
    // START_HOMING at 20 bytes must be flagged as malformed even though its magic and code are
    // valid.
    out.push_back(
        {true, CommandPort, Packet(PacketMagic, START_HOMING, 20), "START_HOMING", "", true});
    // A 156-byte OUTPUT_UPDATE whose words at 148 and 152 are set so that the dissector has to
    // flag the datagram.
    std::vector<uint8_t> claims = Packet(PacketMagic, OUTPUT_UPDATE, 156);
    Put32(claims, 148, MakeSequenceAndCount(1, 3));
    Put32(claims, 152, 400);
    out.push_back({true, CommandPort, claims, "OUTPUT_UPDATE", "", true});
    // MOTION_DATA declaring one vector and one word, with nothing after the 16-byte header beyond
    // that word: it must be flagged malformed.
    std::vector<uint8_t> noGroup = Packet(PacketMagic, MOTION_DATA, 20);
    Put32(noGroup, 8, MakeSequenceAndCount(1, 1));
    Put32(noGroup, 12, 1);
    out.push_back({true, CommandPort, noGroup, "MOTION_DATA", "", true});
    // An unknown code is still named, as "unknown 0x" followed by lowercase hex.
    out.push_back({true, CommandPort, Packet(PacketMagic, 0x1234, 12), "unknown 0x1234", "", true});
    out.push_back(
        {false, CommandPort, Packet(PacketMagic, STATUS_REPORT, 100), "STATUS_REPORT", "", true});
    // An 8-byte acknowledgement ends before any status word and must be marked while still
    // reporting "accepted".
    out.push_back({false, CommandPort, Packet(PacketMagic, ARM_DRIVES | ACK_FLAG, 8), "ARM_DRIVES",
                   "accepted", true});
    return out;
}

TEST(Dissector, NamesEveryCommandAndMarksEveryMalformedDatagramWithoutALuaError) {
    const std::string tshark = wiretest::FindTshark();
    if (tshark.empty()) GTEST_SKIP() << "tshark is not installed (tools/bootstrap.sh installs it)";

    const std::vector<Datagram> datagrams = Catalogue();
    const std::string capture = testing::TempDir() + "ostrel-dissector-catalogue.pcap";
    {
        sim::PcapWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Open(capture, &error)) << error;
        // Timestamps rise by 1000 per frame, so the capture keeps the catalogue's order.
        int64_t t = 1'700'000'000'000'000;
        for (const Datagram& d : datagrams) {
            t += 1000;
            if (d.toBoard) {
                // Requests leave host port 40000 and answers go to 40001, so the dissector tells
                // the direction from the board's port rather than the host's.
                writer.Write(t, Host, 40000, Board, d.port, d.bytes.data(), d.bytes.size());
            } else {
                writer.Write(t, Board, d.port, Host, 40001, d.bytes.data(), d.bytes.size());
            }
        }
    }
    std::string errors;
    // Asks for one row per frame with three fields and no display filter; any Lua error text lands
    // in errors.
    const auto rows = wiretest::TsharkFields(
        tshark, capture, {"ostrel.name", "ostrel.reply", "ostrel.malformed"}, "", &errors);
    EXPECT_EQ(errors, "") << errors;
    ASSERT_EQ(rows.size(), datagrams.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 3u) << "frame " << i + 1;
        EXPECT_EQ(rows[i][0], datagrams[i].name) << "frame " << i + 1;
        EXPECT_EQ(rows[i][1], datagrams[i].answer) << "frame " << i + 1;
        // Only the presence of malformed text matters, not its wording.
        EXPECT_EQ(!rows[i][2].empty(), datagrams[i].malformed)
            << "frame " << i + 1 << " (" << datagrams[i].name << "): " << rows[i][2];
    }

    // The motion block's two vectors, the second repeating what it does not carry.
    const auto motion = wiretest::TsharkFields(
        tshark, capture,
        {"ostrel.motion.vector_number", "ostrel.motion.position", "ostrel.motion.change_mask"},
        "ostrel.motion.vectors == 2", &errors);
    // The filter matches only the two-vector block, because the malformed MOTION_DATA declares a
    // single vector. Repeated fields come back joined by commas.
    ASSERT_EQ(motion.size(), 1u);
    EXPECT_EQ(motion[0][0], "40,41");
    EXPECT_EQ(motion[0][1], "1,2,3,4,5,6,7,8,11,2,3,4,5,6,7,8");
    EXPECT_EQ(motion[0][2], "0xfffdfc00");
    // The capture is removed only when every ASSERT above has passed; a failed run leaves the file
    // behind in TempDir.
    std::remove(capture.c_str());
}

}  // namespace
