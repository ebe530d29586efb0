// The wire's text: every datagram decodes to its command's name and fields by name (short and
// unknown ones are marked, never read past their end), a pcap written by the simulator reads
// back datagram for datagram, and the run-independent text drops exactly what varies between
// runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link/Packets.h"
#include "sim/PcapFile.h"
#include "sim/WireStableText.h"
#include "sim/WireText.h"

namespace {

using namespace ostrel;

// The low byte holds the first octet, so the bytes in memory, low first, read 127, 0, 9, 2.
constexpr uint32_t Board = 0x0209007Fu;  // 127.0.9.2

// Hands the struct's own bytes to a fresh WireText. A length shorter than the struct exercises the
// short-datagram path, and toBoard false reads the bytes as coming from the board. No decoding
// state survives between calls.
template <typename Packet>
std::string Describe(const Packet& packet, bool toBoard = true, size_t length = sizeof(Packet)) {
    sim::WireText text;
    return text.Describe(reinterpret_cast<const uint8_t*>(&packet), length, toBoard, Board,
                         CommandPort);
}

TEST(WireText, RequestsShowTheirNameAndEveryFieldByName) {
    ArmDrivesPacket arm{{PacketMagic, ARM_DRIVES}, 1, 1, 0x1234, 0xF, 0};
    EXPECT_EQ(Describe(arm),
              "ARM_DRIVES armFlag=1 armMarker=1 sessionId=0x1234 outputEnableMask=0xF");

    StartHomingPacket homing{};
    homing.header = {PacketMagic, START_HOMING};
    homing.homeOffset = 0.5f;
    homing.velocity = 25.0f;
    homing.acceleration = 500.0f;
    // The expected flags=0x414 is the OR of the two constants as the describer prints it, in hex.
    homing.flags = HomingTypeSensor | HomingFlagUseIndex;
    homing.motor = 2;
    EXPECT_EQ(Describe(homing),
              "START_HOMING homeOffset=0.5 velocity=25 acceleration=500 flags=0x414 motor=2");

    AxisConfigPacket axis{};
    axis.header = {PacketMagic, DOWNLOAD_AXIS_CONFIG};
    axis.motor = 3;
    // fixedOne and fixedFFFF hold the values the layout check expects, so no mark appears until
    // fixedOne is changed further down.
    axis.record.fixedOne = 1.0f;
    axis.record.fixedFFFF = 0xFFFF;
    axis.record.countsPerUnit = 2000.0f;
    axis.record.maxFollowingError = 4000;
    const std::string text = Describe(axis);
    // Other record fields sit between these, so the checks look for substrings rather than the
    // whole text.
    EXPECT_NE(text.find("DOWNLOAD_AXIS_CONFIG motor=3 "), std::string::npos) << text;
    EXPECT_NE(text.find(" countsPerUnit=2000 "), std::string::npos) << text;
    EXPECT_NE(text.find(" maxFollowingError=4000"), std::string::npos) << text;
    // The board's own check of the layout travels with the text.
    axis.record.fixedOne = 2.0f;
    // The mark is appended to the usual text rather than replacing it.
    EXPECT_NE(Describe(axis).find(" !DOWNLOAD_AXIS_CONFIG: motor record +20 is 2"),
              std::string::npos);
}

TEST(WireText, AnswersAndBoardPacketsReadFromTheBoardSide) {
    // REFUSE_FLAG ORed into the code makes the reply read as the ARM_DRIVES answer "refused",
    // followed by its status.
    ReplyPacket refused{{PacketMagic, ARM_DRIVES | REFUSE_FLAG}, 504};
    EXPECT_EQ(Describe(refused, false), "ARM_DRIVES refused status=504");
    StatusReport report{};
    report.header = {PacketMagic, STATUS_REPORT};
    // Index 2 shows up as the third of the eight printed positions.
    report.position[2] = -17;
    report.sessionId = 0xABC;
    report.homingWord = 0x0101;
    const std::string text = Describe(report, false);
    EXPECT_NE(text.find(" position=[0 0 -17 0 0 0 0 0]"), std::string::npos) << text;
    EXPECT_NE(text.find(" sessionId=0xABC"), std::string::npos) << text;
    // Hex is printed without leading zeros, so 0x0101 reads 0x101.
    EXPECT_NE(text.find(" homingWord=0x101"), std::string::npos) << text;
}

TEST(WireText, MotionBlocksDecodeVectorByVectorAcrossBlocks) {
    // A tick's first vector carries all nine values; the next block's vector repeats all but
    // position 0 and its number (change mask bits 1..7 set).
    std::vector<uint8_t> first(OutputUpdateMinBytes + 4 * 12);
    OutputUpdatePacket out{};
    out.header = {PacketMagic, OUTPUT_UPDATE};
    out.motion.header = {PacketMagic, MOTION_DATA};
    out.motion.sequenceAndCount = MakeSequenceAndCount(5, 1);
    // The word count matches the twelve words copied after the struct.
    out.motion.wordCount = 12;
    std::memcpy(first.data(), &out, sizeof out);
    const uint32_t words[12] = {0x3F800000u, 0xFFFFFE00u, 7, 10, 20, 30, 40, 50, 60, 70, 80, 100};
    std::memcpy(first.data() + sizeof out, words, sizeof words);
    // One WireText serves both blocks, because the second block's repeated values come from what
    // the first block left behind.
    sim::WireText text;
    const std::string a = text.Describe(first.data(), first.size(), true, Board, CommandPort);
    // Going by the expected text, the third word is the move, the next eight are positions and the
    // last is the vector number. sent=0x1FF sets nine bits, one for each carried value.
    EXPECT_NE(a.find(" v#100 move=7 [10 20 30 40 50 60 70 80] sent=0x1FF"), std::string::npos) << a;

    // A 16-byte block header followed by five words.
    std::vector<uint8_t> second(16 + 4 * 5);
    MotionBlockHeader header{{PacketMagic, MOTION_DATA}, MakeSequenceAndCount(6, 1), 5};
    std::memcpy(second.data(), &header, sizeof header);
    const uint32_t more[5] = {0, 0xFFFFFEFEu, 8, 11, 101};
    std::memcpy(second.data() + 16, more, sizeof more);
    const std::string b = text.Describe(second.data(), second.size(), true, Board, CommandPort);
    // Only position 0 changes (10 to 11), while positions 1..7 carry over. sent=0x101 marks only
    // position 0 and the vector number.
    EXPECT_NE(b.find(" v#101 move=8 [11 20 30 40 50 60 70 80] sent=0x101"), std::string::npos) << b;
}

TEST(WireText, ShortMalformedAndUnknownDatagramsAreMarkedNotRead) {
    const uint8_t tiny[3] = {1, 2, 3};
    sim::WireText text;
    // With fewer bytes than a header, not even the name can be read.
    EXPECT_EQ(text.Describe(tiny, sizeof tiny, true, Board, CommandPort), "short length=3");
    StartHomingPacket homing{};
    homing.header = {PacketMagic, START_HOMING};
    // 20 of the 32 bytes: the header names the command but its fields are not read.
    EXPECT_EQ(Describe(homing, true, 20), "START_HOMING short length=20 needs=32");
    const uint32_t unknown[3] = {PacketMagic, 0x1234, 0};
    // An unknown code is shown in hex together with the datagram's length.
    EXPECT_EQ(
        text.Describe(reinterpret_cast<const uint8_t*>(unknown), 12, true, Board, CommandPort),
        "code=0x1234 length=12");
    // A block whose word count runs past the datagram.
    MotionBlockHeader header{{PacketMagic, MOTION_DATA}, MakeSequenceAndCount(1, 3), 400};
    // A word count of 400 runs far past a datagram holding only the header.
    const std::string block = Describe(header);
    EXPECT_NE(block.find("motion=malformed"), std::string::npos) << block;
    // Every prefix of a full output packet decodes without reading past its end (the
    // sanitizer builds catch a stray read).
    std::vector<uint8_t> full(OutputUpdateMinBytes, 0);
    std::memcpy(full.data() + 4, &OUTPUT_UPDATE, 4);
    // n runs from 0 through the full size inclusive, so the empty datagram is covered too. Only
    // the code at byte 4 is set and everything else is zero.
    for (size_t n = 0; n <= full.size(); ++n) {
        std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<long>(n));
        EXPECT_FALSE(text.Describe(prefix.data(), prefix.size(), true, Board, CommandPort).empty());
    }
}

TEST(PcapFile, WhatTheWriterWritesTheReaderReadsBack) {
    const std::string path = testing::TempDir() + "wire-roundtrip.pcap";
    {
        // The inner block ends the writer before the reader opens the same path.
        sim::PcapWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Open(path, &error)) << error;
        const uint8_t a[12] = {0xB5, 0xDC, 0xFC, 0xAF, 0x01, 0x80, 0, 0, 0, 0, 0, 0};
        writer.Write(1'700'000'000'123'456, 0x0109007Fu, 40000, Board, CommandPort, a, sizeof a);
        // The direction is reversed and the payload has zero length, which checks that an empty
        // payload survives the round trip.
        writer.Write(1'700'000'000'223'456, Board, CommandPort, 0x0109007Fu, 40000, a, 0);
    }
    sim::PcapReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(path, &error)) << error;
    sim::CapturedDatagram d;
    ASSERT_TRUE(reader.Next(&d, &error)) << error;
    EXPECT_EQ(d.timeMicros, 1'700'000'000'123'456);
    EXPECT_EQ(d.source, 0x0109007Fu);
    EXPECT_EQ(d.sourcePort, 40000);
    EXPECT_EQ(d.destination, Board);
    EXPECT_EQ(d.destinationPort, CommandPort);
    ASSERT_EQ(d.payload.size(), 12u);
    EXPECT_EQ(d.payload[4], 0x01);
    ASSERT_TRUE(reader.Next(&d, &error)) << error;
    EXPECT_TRUE(d.payload.empty());
    // At the end of the file Next returns false with the error left empty, which tells a clean end
    // apart from a failed read.
    EXPECT_FALSE(reader.Next(&d, &error));
    EXPECT_TRUE(error.empty()) << error;
    std::remove(path.c_str());
}

TEST(PcapFile, AFileThatIsNoCaptureIsRefusedWithAReason) {
    const std::string path = testing::TempDir() + "wire-not-a-capture.pcap";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The text is long enough that the refusal rests on its content, not on the file being short.
    std::fputs("this is a text file, long enough for a header", f);
    std::fclose(f);
    sim::PcapReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open(path, &error));
    EXPECT_NE(error.find("neither a pcap nor a pcapng"), std::string::npos) << error;
    std::remove(path.c_str());
}

TEST(WireStableText, KeepsWhatEveryRunSharesAndDropsWhatTimingDecides) {
    // The input repeats START_SESSION and the disarm line, includes a STATUS_REPORT, and spreads
    // three vectors over two output packets.
    const std::string record =
        "      10 -> 127.0.9.2:62083 START_SESSION sessionId=0x5B9A tickPeriodMs=1\n"
        "      10 -> 127.0.9.2:62083 START_SESSION sessionId=0x5B9A tickPeriodMs=1\n"
        "      11 <- 127.0.9.2:62083 STATUS_REPORT armed=0 sessionId=0x5B9A\n"
        "      12 -> 127.0.9.2:62083 ARM_DRIVES armFlag=1 armMarker=1 sessionId=0x5B9A\n"
        "      13 -> 127.0.9.2:62083 OUTPUT_UPDATE outputs=0x0 floatValues=[1:0 2:0] "
        "controlWord=0x8 sequence=1 vectors=2 words=9 hostVariable=1 v#0 move=1 [1 2 0 0 0 0 0 "
        "0] sent=0x1FF v#1 move=1 [2 2 0 0 0 0 0 0] sent=0x003\n"
        "      14 -> 127.0.9.2:62083 OUTPUT_UPDATE outputs=0x0 floatValues=[3:0 4:0] "
        "controlWord=0x0 sequence=2 vectors=1 words=5 hostVariable=1 v#2 move=2 [3 2 0 0 0 0 0 "
        "0] sent=0x101\n"
        "      15 -> 127.0.9.2:62083 ARM_DRIVES armFlag=0 armMarker=0 sessionId=0x0\n"
        "      16 -> 127.0.9.2:62083 ARM_DRIVES armFlag=0 armMarker=0 sessionId=0x0\n";
    // Times are dropped, the session id becomes S1 and the duplicate lines appear once. The
    // STATUS_REPORT disappears and the three vectors fold into one summary line. Its sums are
    // 1+2+3=6 for the first position and 2+2+2=6 for the second.
    EXPECT_EQ(sim::StableWireText(record),
              "-> 127.0.9.2:62083 START_SESSION sessionId=S1 tickPeriodMs=1\n"
              "-> 127.0.9.2:62083 ARM_DRIVES armFlag=1 armMarker=1 sessionId=S1\n"
              "-- disarms, aborts and slave synchronisation\n"
              "-> 127.0.9.2:62083 ARM_DRIVES armFlag=0 armMarker=0 sessionId=0x0\n"
              "-- output packet\n"
              "-> 127.0.9.2:62083 OUTPUT_UPDATE controlWord.0x8: 1 0\n"
              "-> 127.0.9.2:62083 OUTPUT_UPDATE outputs: 0x0\n"
              "-- motion vectors\n"
              "127.0.9.2:62083 vectors 3 #0..#2 last=[3 2 0 0 0 0 0 0] sum=[6 6 0 0 0 0 0 0]\n");
}

}  // namespace
