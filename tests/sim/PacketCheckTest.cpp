// The catalogue lengths and the board's check of received requests.
//
// One table of well-formed requests (each must pass the check with no violation and report
// its catalogue length), one table of single-fault requests (each must give exactly the one
// violation that names its fault).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/Packets.h"
#include "sim/PacketChecker.h"

namespace {

using namespace ostrel;

// Builds a zero-filled datagram of the given length. Only when it has room for both header words
// does it write the magic and then the command code, so a buffer shorter than 8 bytes stays all
// zero and carries no command word; memcpy writes both words in host byte order.
std::vector<uint8_t> Packet(uint32_t code, size_t length, uint32_t magic = PacketMagic) {
    std::vector<uint8_t> bytes(length, 0);
    if (length >= 8) {
        std::memcpy(bytes.data(), &magic, 4);
        std::memcpy(bytes.data() + 4, &code, 4);
    }
    return bytes;
}

// Copies the raw bytes of value at offset with no bounds check, so the caller must size the buffer
// to hold offset + sizeof(T).
template <typename T>
void Put(std::vector<uint8_t>& bytes, size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// A request as the plug-in sends it, with its fixed fields filled.
std::vector<uint8_t> Valid(uint32_t code) {
    // The length comes from RequestBaseLength, and the magic is chosen per code: discovery and the
    // macro restart have their own, and every other request takes PacketMagic.
    const int length = RequestBaseLength(code);
    const uint32_t magic = code == DISCOVER               ? DiscoveryMagic
                           : code == RESTART_DEVICE_MACRO ? MacroMagic
                                                          : PacketMagic;
    auto p = Packet(code, static_cast<size_t>(length), magic);
    // Fills the fields whose all-zero value the checker would flag; the fault table below edits
    // these same offsets to produce one violation each.
    switch (code) {
        case START_SESSION:
            Put<uint32_t>(p, 8, 1234);
            Put<uint32_t>(p, 12, 4);
            Put<uint32_t>(p, 16, SessionStartCode);
            break;
        // Arm flag at 8, arming word at 10, session id at 12 and output mask 0x0F at 16; a disarm
        // (flag 0) that still carries this mask is one of the faults below.
        case ARM_DRIVES:
            Put<uint16_t>(p, 8, 1);
            Put<uint16_t>(p, 10, 1);
            Put<uint32_t>(p, 12, 1234);
            Put<uint16_t>(p, 16, 0x0F);
            break;
        case ABORT_SEQUENCES:
            Put<uint32_t>(p, 8, AbortAllSequences);
            break;
        // Offsets are written as 12 + n because the record's fields are counted from byte 12; the
        // fault row that clears the 1.0 expects the text "+20".
        case DOWNLOAD_AXIS_CONFIG:
            Put<float>(p, 12 + 20, 1.0f);
            Put<uint16_t>(p, 12 + 32, 0xFFFF);
            break;
        // The value word 0x08 lies inside the changed mask 0x18; the fault row writes 0x21, whose
        // bits 0x01 and 0x20 fall outside the mask.
        case SET_SYNC_OUTPUTS:
            Put<uint32_t>(p, 12, 0x18);
            Put<uint32_t>(p, 16, 0x08);
            break;
        case START_HOMING:
            Put<uint32_t>(p, 20, HomingTypeSensor | HomingFlagNegative);
            break;
        case START_PROBE:
            Put<uint32_t>(p, 12, 1);
            break;
        case MOVE_MOTOR_VELOCITY:
            Put<uint16_t>(p, 8, MoveModeContinuous);
            break;
        // Byte 72 set to 1 selects the enable form; with it cleared and a data word at 8, the
        // checker reports the disable form.
        case THC_CONTROL:
            Put<uint8_t>(p, 72, 1);
            Put<int32_t>(p, 12, -1);
            break;
        default:
            break;
    }
    return p;
}

// Picks the port the same way Valid picks the magic, because the checker names a request that
// arrives on any other port.
uint16_t PortOf(uint32_t code) {
    return code == DISCOVER               ? DiscoveryPort
           : code == RESTART_DEVICE_MACRO ? MacroPort
                                          : CommandPort;
}

// Wraps the checker so a test can compare the collected violation texts directly; an empty vector
// means the request is well-formed.
std::vector<std::string> Check(const std::vector<uint8_t>& p, uint16_t port) {
    std::vector<std::string> violations;
    sim::PacketChecker::Check(p.data(), p.size(), port, violations);
    return violations;
}

TEST(PacketCatalogue, EveryRequestHasItsCatalogueLengthAndAWellFormedOnePasses) {
    struct Row {
        uint32_t code;
        long bytes;
    };
    // RESET_MOTOR_POSITION + 7 is listed with 12 bytes as well, so a code offset from
    // RESET_MOTOR_POSITION is measured like the base code.
    const Row rows[] = {
        {DISCOVER, 12},
        {START_SESSION, 32},
        {ARM_DRIVES, 20},
        {ABORT_SEQUENCES, 32},
        {DOWNLOAD_SYSTEM_CONFIG, 188},
        {DOWNLOAD_SPINDLE_CONFIG, 32},
        {DOWNLOAD_PID_CONFIG, 92},
        {DOWNLOAD_AXIS_CONFIG, 92},
        {SYNC_SLAVE_POSITION, 32},
        {OUTPUT_UPDATE, 156},
        {SET_SYNC_OUTPUTS, 32},
        {START_HOMING, 32},
        {RESET_MOTOR_POSITION, 12},
        {RESET_MOTOR_POSITION + 7, 12},
        {RESET_ENCODER, 12},
        {START_PROBE, 32},
        {END_PROBE, 12},
        {START_RIGID_TAP, 80},
        {MOVE_MOTOR_VELOCITY, 28},
        {STOP_MOTOR_MOTION, 32},
        {THREADING_SYNC, 32},
        {THC_CONTROL, 80},
        {MOTOR_GRAPH_STREAM, 32},
        {RESTART_DEVICE_MACRO, 12},
    };
    // ExpectedRequestLength reads the code back from the bytes while Valid sized them with
    // RequestBaseLength, so a disagreement between the two length functions or with the table
    // fails here, with the command name in the trace.
    for (const Row& row : rows) {
        SCOPED_TRACE(CommandName(row.code));
        const auto p = Valid(row.code);
        EXPECT_EQ(ExpectedRequestLength(p.data(), p.size()), row.bytes);
        EXPECT_EQ(Check(p, PortOf(row.code)), std::vector<std::string>{});
    }
    // Not requests: board-sent codes and unknown words.
    for (uint32_t code :
         {STATUS_REPORT, BOARD_MESSAGE, FORCE_SYNC, 0xA077u, 0xA080u, 0x12345678u}) {
        // A 32-byte datagram with a board-sent or unknown code has no catalogue length (-1) and
        // draws exactly one violation.
        const auto p = Packet(code, 32);
        EXPECT_EQ(ExpectedRequestLength(p.data(), p.size()), -1) << std::hex << code;
        EXPECT_EQ(Check(p, CommandPort).size(), 1u) << std::hex << code;
    }
}

TEST(PacketCatalogue, VariableLengthRequestsAreMeasuredByTheirWordCount) {
    auto output = Valid(OUTPUT_UPDATE);
    // The motion block header of OUTPUT_UPDATE starts at 140, with the sequence-and-count word at
    // 148 and the word count at 152; 21 words grow the datagram from 156 to 156 + 84 = 240 bytes.
    Put<uint32_t>(output, 140 + 8, MakeSequenceAndCount(3, 2));
    Put<uint32_t>(output, 140 + 12, 21);
    output.resize(156 + 4 * 21);
    EXPECT_EQ(ExpectedRequestLength(output.data(), output.size()), 156 + 84);
    EXPECT_TRUE(Check(output, CommandPort).empty());
    // One word short of what the header claims.
    output.resize(output.size() - 4);
    EXPECT_EQ(Check(output, CommandPort).size(), 1u);

    // A 16-byte block header plus 5 words gives 16 + 20 = 36 bytes.
    auto motion = Packet(MOTION_DATA, 16 + 4 * 5);
    Put<uint32_t>(motion, 8, MakeSequenceAndCount(4, 1));
    Put<uint32_t>(motion, 12, 5);
    EXPECT_EQ(ExpectedRequestLength(motion.data(), motion.size()), 36);
    EXPECT_TRUE(Check(motion, CommandPort).empty());
    // Too short to hold its word count: measured by its base length.
    auto stub = Packet(MOTION_DATA, 12);
    EXPECT_EQ(ExpectedRequestLength(stub.data(), stub.size()), 16);
    // An absurd word count does not overflow.
    Put<uint32_t>(motion, 12, 0xFFFFFFFFu);
    EXPECT_GT(ExpectedRequestLength(motion.data(), motion.size()), 1000000);
    // A null buffer of zero length is measured as no request at all.
    EXPECT_EQ(ExpectedRequestLength(nullptr, 0), -1);
}

TEST(PacketChecker, EachFaultIsNamedOnce) {
    struct Row {
        const char* name;
        std::vector<uint8_t> packet;
        uint16_t port;
        const char* expected;  // a piece of the one violation text
    };
    // Copies a passing request and applies one edit, so each row differs from a well-formed packet
    // by a single fault.
    auto with = [](uint32_t code, auto edit) {
        auto p = Valid(code);
        edit(p);
        return p;
    };
    const std::vector<Row> rows = {
        {"short datagram", Packet(ARM_DRIVES, 6), CommandPort, "no command word"},
        {"wrong magic", with(ARM_DRIVES, [](auto& p) { Put<uint32_t>(p, 0, 0x11111111u); }),
         CommandPort, "first word 0x11111111"},
        {"discovery with the packet magic", Packet(DISCOVER, 12), DiscoveryPort,
         "expected 0xAA1234BB"},
        {"wrong port", Valid(ARM_DRIVES), MacroPort, "arrived on port 62097"},
        {"macro on the command port", Valid(RESTART_DEVICE_MACRO), CommandPort,
         "belongs on port 62097"},
        {"fixed length too long",
         [] {
             // Four bytes past START_SESSION's fixed 32, so the violation quotes the expected
             // length.
             auto p = Valid(START_SESSION);
             p.resize(36);
             return p;
         }(),
         CommandPort, "expected 32"},
        {"foreign session start code",
         with(START_SESSION, [](auto& p) { Put<uint32_t>(p, 16, 0xDEADBEEFu); }), CommandPort,
         "session start code"},
        {"arm without the arming word", with(ARM_DRIVES, [](auto& p) { Put<uint16_t>(p, 10, 0); }),
         CommandPort, "offset 10"},
        {"disarm with a mask", with(ARM_DRIVES, [](auto& p) { Put<uint16_t>(p, 8, 0); }),
         CommandPort, "disarm carries output mask"},
        {"abort of some sequences", with(ABORT_SEQUENCES, [](auto& p) { Put<uint32_t>(p, 8, 1); }),
         CommandPort, "sequence mask"},
        {"system record reserved byte", with(DOWNLOAD_SYSTEM_CONFIG, [](auto& p) { p[150] = 1; }),
         CommandPort, "byte 150"},
        {"PID channel 8", with(DOWNLOAD_PID_CONFIG, [](auto& p) { Put<uint16_t>(p, 8, 8); }),
         CommandPort, "PID channel 8"},
        {"motor record without its 1.0",
         with(DOWNLOAD_AXIS_CONFIG, [](auto& p) { Put<float>(p, 32, 0.0f); }), CommandPort, "+20"},
        {"motor 9", with(DOWNLOAD_AXIS_CONFIG, [](auto& p) { Put<uint16_t>(p, 8, 9); }),
         CommandPort, "motor 9"},
        {"float slot register 50", with(OUTPUT_UPDATE, [](auto& p) { p[52 + 3] = 50; }),
         CommandPort, "register 50"},
        {"sync value outside its mask",
         with(SET_SYNC_OUTPUTS, [](auto& p) { Put<uint32_t>(p, 16, 0x21); }), CommandPort,
         "outside the changed mask"},
        {"homing type 30", with(START_HOMING, [](auto& p) { Put<uint32_t>(p, 20, 30); }),
         CommandPort, "homing type 30"},
        {"encoder 16", with(RESET_ENCODER, [](auto& p) { Put<uint32_t>(p, 8, 16); }), CommandPort,
         "encoder 16"},
        {"probe start word", with(START_PROBE, [](auto& p) { Put<uint32_t>(p, 12, 0); }),
         CommandPort, "word"},
        {"move mode 3", with(MOVE_MOTOR_VELOCITY, [](auto& p) { Put<uint16_t>(p, 8, 3); }),
         CommandPort, "move mode 3"},
        {"threading disable with a speed",
         with(THREADING_SYNC, [](auto& p) { Put<float>(p, 12, 100.0f); }), CommandPort,
         "target speed of a disable"},
        {"torch disable with data",
         with(THC_CONTROL,
              [](auto& p) {
                  // Clearing byte 72 switches to the disable form, and the word at 8 then counts
                  // as data that form does not allow.
                  Put<uint8_t>(p, 72, 0);
                  Put<uint32_t>(p, 8, 3);
              }),
         CommandPort, "disable form"},
        {"motion block alone without vectors", Valid(MOTION_DATA), CommandPort,
         "carries no vectors"},
        {"position reset with a value",
         with(RESET_MOTOR_POSITION + 2, [](auto& p) { Put<int32_t>(p, 8, 5); }), CommandPort,
         "word"},
    };
    // ASSERT_EQ ends the test when the count is not one, so violations[0] is read only when it
    // exists; the expected text need only appear somewhere inside it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto violations = Check(row.packet, row.port);
        ASSERT_EQ(violations.size(), 1u) << (violations.empty() ? "" : violations[0]);
        EXPECT_NE(violations[0].find(row.expected), std::string::npos) << violations[0];
    }
}

}  // namespace
