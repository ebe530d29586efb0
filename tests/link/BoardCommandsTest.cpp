// Every board command's sender against a scripted peer socket standing in for the board: what
// arrives is decoded against an image built from the wire tables (offsets written out here, not
// taken from the packet structs), and each awaited command's three outcomes.
//
// Loopback networks 127.43.N.0/24: the link on .1, the board on .2 (command port 62083, macro
// port 62097), the broadcast listener on .255.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "link/BoardCommands.h"
#include "link/DeviceLink.h"
#include "link/Packets.h"
#include "link/Protocol.h"
#include "platform/UdpSocket.h"
#include "tests/support/Ipv4.h"

namespace {

using testsupport::Ip;

// Each test uses its own network 127.43.N, so its sockets never share an address with another
// test's sockets. Net(n, 255) is that network's broadcast address.
std::string Net(int n, int host) {
    return "127.43." + std::to_string(n) + "." + std::to_string(host);
}

// A datagram image: zeros, with values written at their wire offsets.
struct Image {
    // The length is fixed at construction, and Put never grows the vector, so every offset written
    // must end within it. Values are copied with memcpy in host byte order.
    explicit Image(size_t length) : bytes(length, 0) {}
    Image& U32(size_t at, uint32_t v) { return Put(at, &v, 4); }
    Image& I32(size_t at, int32_t v) { return Put(at, &v, 4); }
    Image& U16(size_t at, uint16_t v) { return Put(at, &v, 2); }
    Image& U8(size_t at, uint8_t v) { return Put(at, &v, 1); }
    Image& F32(size_t at, float v) { return Put(at, &v, 4); }
    // The magic word goes at offset 0 and the command at 4. Every setter returns *this, so an
    // expected datagram is written as one chain.
    Image& Header(uint32_t command) { return U32(0, ostrel::PacketMagic).U32(4, command); }
    Image& Put(size_t at, const void* v, size_t n) {
        std::memcpy(bytes.data() + at, v, n);
        return *this;
    }
    std::vector<uint8_t> bytes;
};

// A socket playing the board on one address and port.
struct ScriptedBoard {
    ScriptedBoard(const std::string& address, uint16_t port) {
        EXPECT_TRUE(socket.Open(Ip(address), port)) << address << ":" << port;
    }
    // The next datagram, waiting up to a second; its sender in *from.
    std::vector<uint8_t> Next(uint32_t* from = nullptr, uint16_t* fromPort = nullptr) {
        // An empty vector means nothing arrived within 1,000,000 µs (one second) or ReceiveFrom
        // returned 0 or less. Tests compare it against a full image, so a missing datagram shows
        // up as a mismatch.
        std::vector<uint8_t> bytes(1500);
        if (socket.WaitReadable(1000000) <= 0) return {};
        const int n = socket.ReceiveFrom(bytes.data(), bytes.size(), from, fromPort);
        bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return bytes;
    }
    platform::UdpSocket socket;
};

struct Rig {
    // The board socket is bound to .2 on the command port before the link opens on .1. SetPeer
    // points the link at the board.
    explicit Rig(int n) : board(Net(n, 2), ostrel::CommandPort), boardIp(Ip(Net(n, 2))) {
        EXPECT_TRUE(link.Open(Net(n, 1).c_str(), 0));
        link.SetPeer(boardIp);
    }
    DeviceLink link;
    ScriptedBoard board;
    uint32_t boardIp;
};

// Rendering bytes as "XX " text makes a failed EXPECT_EQ show exactly which bytes differ. The
// buffer of 4 holds two digits, a space and the terminator.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char two[4];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X ", b);
        out += two;
    }
    return out;
}

TEST(BoardCommands, EachOneWayCommandSendsItsWireImage) {
    struct Case {
        const char* name;
        std::function<bool(DeviceLink&, uint32_t)> send;
        Image expected;
    };
    // The two RESET_MOTOR_POSITION cases carry the motor in the command code itself: motor 3 gives
    // 0xA07B and motor 7 gives 0xA07F. The rest of the 12 bytes stays zero.
    const Case cases[] = {
        {"START_SESSION",
         [](DeviceLink& l, uint32_t b) { return SendStartSession(l, b, 0x1234, 4); },
         Image(32).Header(0xD0D7).U32(8, 0x1234).U32(12, 4).U32(16, ostrel::SessionStartCode)},
        {"ARM_DRIVES disarm", [](DeviceLink& l, uint32_t b) { return SendDisarmDrives(l, b); },
         Image(20).Header(0xD014)},
        {"ABORT_SEQUENCES", [](DeviceLink& l, uint32_t b) { return SendAbortSequences(l, b); },
         Image(32).Header(0xD0B4).U32(8, 0xFFFFFFFFu)},
        {"THREADING_SYNC off (the RPM is not sent)",
         [](DeviceLink& l, uint32_t b) { return SendThreadingSync(l, b, false, 300.0f); },
         Image(32).Header(0xD0E6)},
        {"THREADING_SYNC on",
         [](DeviceLink& l, uint32_t b) { return SendThreadingSync(l, b, true, 500.0f); },
         Image(32).Header(0xD0E6).U32(8, 1).F32(12, 500.0f)},
        {"SET_SYNC_OUTPUTS",
         [](DeviceLink& l, uint32_t b) { return SendSetSyncOutputs(l, b, 7, 0x30, 0x10); },
         Image(32).Header(0xD212).U32(8, 7).U32(12, 0x30).U32(16, 0x10)},
        {"SYNC_SLAVE_POSITION",
         [](DeviceLink& l, uint32_t b) { return SendSyncSlavePosition(l, b, 3, -1.5f); },
         Image(32).Header(0xA09B).U32(8, 3).F32(12, -1.5f)},
        {"END_PROBE", [](DeviceLink& l, uint32_t b) { return SendEndProbe(l, b); },
         Image(12).Header(0xD208)},
        {"STOP_MOTOR_MOTION",
         [](DeviceLink& l, uint32_t b) { return SendStopMotorMotion(l, b, 5); },
         Image(32).Header(0xD096).U32(8, 5)},
        {"MOTOR_GRAPH_STREAM start",
         [](DeviceLink& l, uint32_t b) { return SendMotorGraphStream(l, b, true, 2); },
         Image(32).Header(0xD0BE).I32(8, 1).I32(12, 2)},
        {"MOTOR_GRAPH_STREAM stop",
         [](DeviceLink& l, uint32_t b) { return SendMotorGraphStream(l, b, false, 6); },
         Image(32).Header(0xD0BE).I32(8, 0).I32(12, 6)},
        {"RESET_ENCODER", [](DeviceLink& l, uint32_t b) { return SendResetEncoder(l, b, 15); },
         Image(12).Header(0xA082).I32(8, 15)},
        {"RESET_MOTOR_POSITION of motor 3",
         [](DeviceLink& l, uint32_t b) { return SendResetMotorPosition(l, b, 3); },
         Image(12).Header(0xA07B)},
        {"RESET_MOTOR_POSITION of motor 7",
         [](DeviceLink& l, uint32_t b) { return SendResetMotorPosition(l, b, 7); },
         Image(12).Header(0xA07F)},
    };
    // One rig serves every case in turn, and each case reads exactly one datagram. An extra send
    // would shift every later comparison by one. A missing send costs a one-second wait and an
    // empty result.
    Rig rig(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ASSERT ends the loop at the first failed send, because the next Next() would wait for a
        // datagram that never comes.
        ASSERT_TRUE(c.send(rig.link, rig.boardIp));
        uint32_t from = 0;
        const std::vector<uint8_t> got = rig.board.Next(&from);
        EXPECT_EQ(Hex(got), Hex(c.expected.bytes));
        EXPECT_EQ(from, Ip(Net(1, 1)));
    }
}

// The earlier cases show 15 is a valid encoder and 7 a valid motor. One past those, or -1, is
// refused before anything is sent: sentCount stays 0 and the board sees nothing within 50000 µs.
TEST(BoardCommands, OutOfRangeResetsSendNothing) {
    Rig rig(2);
    EXPECT_FALSE(SendResetEncoder(rig.link, rig.boardIp, 16));
    EXPECT_FALSE(SendResetEncoder(rig.link, rig.boardIp, -1));
    EXPECT_FALSE(SendResetMotorPosition(rig.link, rig.boardIp, 8));
    EXPECT_FALSE(SendResetMotorPosition(rig.link, rig.boardIp, -1));
    EXPECT_EQ(rig.link.sentCount.load(), 0u);
    EXPECT_EQ(rig.board.socket.WaitReadable(50000), 0);
}

// The link has no peer set here. Each of these senders takes its destination address and uses its
// own port, and the listeners bound on those ports receive the datagrams.
TEST(BoardCommands, DiscoveryAndTheMacroRestartGoToTheirOwnPorts) {
    ScriptedBoard broadcast(Net(3, 255), ostrel::DiscoveryPort);
    ScriptedBoard macro(Net(3, 2), ostrel::MacroPort);
    DeviceLink link;
    ASSERT_TRUE(link.Open(Net(3, 1).c_str(), 0));

    ASSERT_TRUE(SendDiscover(link, Ip(Net(3, 255))));
    EXPECT_EQ(Hex(broadcast.Next()), Hex(Image(12).U32(0, 0xAA1234BBu).U32(4, 0x8001).bytes));
    ASSERT_TRUE(SendRestartDeviceMacro(link, Ip(Net(3, 2))));
    EXPECT_EQ(Hex(macro.Next()), Hex(Image(12).U32(0, 0x12344321u).U32(4, 0x605A).bytes));
}

// The board's side of an awaited command: takes the request and answers it with the request's
// code and a flag (0: no answer at all).
std::vector<uint8_t> AnswerOne(ScriptedBoard& board, uint32_t flag, uint32_t status) {
    // The reply goes to the request's own sender address and port. Its command word is the
    // request's word ORed with the flag, so 0xD014 answered with ACK_FLAG becomes 0xD014|ACK_FLAG.
    // A request shorter than 8 bytes, or a flag of 0, gets no reply. The request is still
    // returned, so the caller can compare it.
    uint32_t from = 0;
    uint16_t fromPort = 0;
    std::vector<uint8_t> request = board.Next(&from, &fromPort);
    if (request.size() >= 8 && flag != 0) {
        const Image answer = Image(12)
                                 .U32(0, ostrel::PacketMagic)
                                 .U32(4, ostrel::ReadWord(request.data(), 4) | flag)
                                 .U32(8, status);
        board.socket.SendTo(from, fromPort, answer.bytes.data(), answer.bytes.size());
    }
    return request;
}

TEST(BoardCommands, EachAwaitedCommandSendsItsWireImageAndTakesItsAnswer) {
    // In the expected image, offsets 20–23, 64–71 and 76–79 stay zero, so those bytes of the
    // 0xEE-filled packet must be cleared by the sender.
    ostrel::StartRigidTapPacket tap;
    std::memset(&tap, 0xEE, sizeof tap);  // the zero fields must go out as 0 whatever they hold
    tap.slaveMask = 0x06;
    tap.retractDelay = 200;
    tap.feedForwardSamples = 4;
    tap.depth = -1.25f;
    tap.startPosition = 0.5f;
    tap.pitch = 20.0f;
    tap.decelFraction = 0.8f;
    tap.driftFraction = 0.9f;
    tap.cutRpm = 600.0f;
    tap.retractRpm = 900.0f;
    tap.minTapRpm = 100.0f;
    tap.maxRpm = 3000.0f;
    tap.feedForward = 0.7f;
    tap.zMotor = 2;
    tap.spindleMotor = 5;
    tap.spindleDirection = 1;
    tap.waitIndexPulse = 1;
    // The expected image has 1 at offset 72 although no field here sets it. The enable sender
    // writes that byte itself, and the disable case sends only the header.
    ostrel::ThcControlPacket thc;
    std::memset(&thc, 0xEE, sizeof thc);
    thc.xyMask = 0x03;
    thc.inputSignal166 = 7;
    thc.inputSignal167 = -1;
    thc.inputSignal165 = 0x8004;
    thc.probeInput = 12;
    thc.pierceDelay = 500;
    thc.controlDelay = 300;
    thc.probeLimit = 1.0f;
    thc.maxHeightCorrection = 2.0f;
    thc.minHeightCorrection = 3.0f;
    thc.ignitionHeight = 4.0f;
    thc.pierceHeight = 5.0f;
    thc.antiDive = 6.0f;
    thc.zMotor = 2;
    ostrel::SystemConfigPacket system{};
    system.header = {1, 2};  // replaced by the sender
    system.sensorDebounce = 9;
    system.dacWatchdogTimeLimit = 0x1234;
    // The PID and axis records start at offset 12, after a 16-bit index at 8. The "12 +" offsets
    // are positions inside the record: pid's 77 lands at 84, motor's 5 at 88.
    ostrel::PidRecord pid{};
    pid.pGain = 15;
    pid.maxFollowingError = 77;
    ostrel::MotorRecord motor{};
    motor.countsPerUnit = 1000.0f;
    motor.maxFollowingError = 5;

    struct Case {
        const char* name;
        std::function<CommandResult(DeviceLink&, uint32_t)> send;
        Image expected;
    };
    const Case cases[] = {
        {"ARM_DRIVES arm",
         [](DeviceLink& l, uint32_t b) { return SendArmDrives(l, b, 0x55, 0x0B); },
         Image(20).Header(0xD014).U16(8, 1).U16(10, 1).U32(12, 0x55).U16(16, 0x0B)},
        {"DOWNLOAD_SYSTEM_CONFIG",
         [&](DeviceLink& l, uint32_t b) { return SendSystemConfig(l, b, system); },
         Image(188).Header(0xA098).U16(72, 9).U16(186, 0x1234)},
        {"DOWNLOAD_SPINDLE_CONFIG",
         [](DeviceLink& l, uint32_t b) { return SendSpindleConfig(l, b, 1, 2, 3, 4); },
         Image(32).Header(0xD0DC).I32(8, 1).I32(12, 2).I32(16, 3).I32(20, 4)},
        {"DOWNLOAD_PID_CONFIG",
         [&](DeviceLink& l, uint32_t b) { return SendPidConfig(l, b, 6, pid); },
         Image(92).Header(0xD02A).U16(8, 6).I32(12, 15).I32(12 + 72, 77)},
        {"DOWNLOAD_AXIS_CONFIG",
         [&](DeviceLink& l, uint32_t b) { return SendAxisConfig(l, b, 4, motor); },
         Image(92).Header(0xD027).U16(8, 4).F32(12 + 48, 1000.0f).I32(12 + 76, 5)},
        {"START_HOMING",
         [](DeviceLink& l, uint32_t b) {
             // The flag word is 20 | 0x200 | 0x400 = 0x14 | 0x600 = 0x614, sent at offset 20.
             // Motor 3 follows as a single byte at 24.
             return SendStartHoming(l, b, 3, 1.5f, 2.5f, 100.0f, 20 | 0x200 | 0x400);
         },
         Image(32)
             .Header(0xD0AA)
             .F32(8, 1.5f)
             .F32(12, 2.5f)
             .F32(16, 100.0f)
             .U32(20, 0x614)
             .U8(24, 3)},
        {"START_PROBE", [](DeviceLink& l, uint32_t b) { return SendStartProbe(l, b, 0x8005); },
         Image(32).Header(0xD1F4).U32(8, 0x8005).U32(12, 1)},
        {"START_RIGID_TAP", [&](DeviceLink& l, uint32_t b) { return SendStartRigidTap(l, b, tap); },
         Image(80)
             .Header(0xD21C)
             .U32(8, 0x06)
             .I32(12, 200)
             .I32(16, 4)
             .F32(24, -1.25f)
             .F32(28, 0.5f)
             .F32(32, 20.0f)
             .F32(36, 0.8f)
             .F32(40, 0.9f)
             .F32(44, 600.0f)
             .F32(48, 900.0f)
             .F32(52, 100.0f)
             .F32(56, 3000.0f)
             .F32(60, 0.7f)
             .U8(72, 2)
             .U8(73, 5)
             .U8(74, 1)
             .U8(75, 1)},
        {"MOVE_MOTOR_VELOCITY",
         [](DeviceLink& l, uint32_t b) {
             // The expected image holds 8 as the 16-bit mode word at offset 8 and 470 at 24. The
             // tries count does not appear in the 28 bytes.
             return SendMoveMotorVelocity(l, b, ostrel::MoveModeContinuous, 5, -1.0f, 10.0f, 20.0f,
                                          470, kSpindleMoveTries);
         },
         Image(28)
             .Header(0xD032)
             .U16(8, 8)
             .U16(10, 5)
             .F32(12, -1.0f)
             .F32(16, 10.0f)
             .F32(20, 20.0f)
             .U32(24, 470)},
        {"THC_CONTROL enable", [&](DeviceLink& l, uint32_t b) { return SendThcEnable(l, b, thc); },
         Image(80)
             .Header(0xD226)
             .U32(8, 0x03)
             .I32(12, 7)
             .I32(16, -1)
             .I32(20, 0x8004)
             .I32(24, 12)
             .I32(28, 500)
             .I32(32, 300)
             .F32(40, 1.0f)
             .F32(44, 2.0f)
             .F32(48, 3.0f)
             .F32(52, 4.0f)
             .F32(56, 5.0f)
             .F32(60, 6.0f)
             .U8(72, 1)
             .U8(73, 2)},
        {"THC_CONTROL disable", [](DeviceLink& l, uint32_t b) { return SendThcDisable(l, b); },
         Image(80).Header(0xD226)},
    };
    // The board thread starts before the send, so its answer can arrive while the sender waits.
    // The join must come before reading got, which the thread writes.
    Rig rig(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> got;
        std::thread board([&] { got = AnswerOne(rig.board, ostrel::ACK_FLAG, 0); });
        const CommandResult result = c.send(rig.link, rig.boardIp);
        board.join();
        EXPECT_EQ(result.outcome, CommandOutcome::Accepted);
        EXPECT_EQ(Hex(got), Hex(c.expected.bytes));
    }
}

// The board's flag decides the outcome. The status word passes through to the result for both an
// acceptance (3) and a refusal (351), while silence gives NoAnswer with status 0. Accepted() must
// agree with the outcome in each case.
TEST(BoardCommands, AnAwaitedCommandIsAcceptedRefusedWithItsStatusOrUnanswered) {
    struct Case {
        const char* name;
        uint32_t flag;  // 0: the board stays silent
        uint32_t status;
        CommandOutcome outcome;
        uint32_t expectedStatus;
    };
    const Case cases[] = {
        {"accepted", ostrel::ACK_FLAG, 3, CommandOutcome::Accepted, 3},
        {"refused", ostrel::REFUSE_FLAG, 351, CommandOutcome::Refused, 351},
        {"no answer", 0, 0, CommandOutcome::NoAnswer, 0},
    };
    Rig rig(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the silent case the thread still reads the request and then returns, leaving
        // SendStartProbe to give up on its own.
        std::thread board([&] { AnswerOne(rig.board, c.flag, c.status); });
        const CommandResult result = SendStartProbe(rig.link, rig.boardIp, 1, 30);
        board.join();
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.status, c.expectedStatus);
        EXPECT_EQ(result.Accepted(), c.outcome == CommandOutcome::Accepted);
    }
}

}  // namespace
