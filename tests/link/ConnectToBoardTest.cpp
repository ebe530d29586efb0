// Connection attempts of a real ControllerInstance against simulated boards, with the substitute
// host core: which board is taken (serial rules, adapter order, networks), what is refused and
// how the operator hears of it, the banner, the session start the board sees, and awaited
// exchanges with the connected board.
//
// Each test has its own loopback networks 127.42.N.0/24, named to the instance through the
// OSTREL_ADAPTERS override. The debug console writes into a file of this process, which the tests
// read to see the traces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigurationRecord.h"
#include "host/KorvoCoreControl.h"
#include "link/BoardCommands.h"
#include "link/DeviceLink.h"
#include "link/Packets.h"
#include "link/Protocol.h"
#include "platform/Process.h"
#include "platform/UdpSocket.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/ErrorReporting.h"
#include "runtime/UpdateCycle.h"
#include "sim/Simulator.h"
#include "tests/support/LiveInstanceFixture.h"

namespace {

using livetest::Host;
using livetest::Ip;
using livetest::Traces;

struct SimSpec {
    std::string subnet;  // "127.42.N.0"
    uint32_t firstSerial = 0x1000;
    sim::BoardIdentity identity;
    int firstHost = 2;
};

class ConnectToBoardTest : public livetest::LiveInstanceFixture {
protected:
    ConnectToBoardTest() : LiveInstanceFixture("127.42", "link") {}

    // Several instances and simulators per test: stopped and dropped before the shared part.
    void TearDown() override {
        // Every instance is stopped first, ending any timer its connection started (the first test
        // shows `timerId` set after a connection). Then the instances are destroyed, then the
        // simulators, and only then the shared teardown runs.
        for (auto& instance : instances) instance->Stop();
        instances.clear();
        simulators.clear();
        LiveInstanceFixture::TearDown();
    }

    // Overwrite is on, so each call replaces the previous list. The list is comma-separated
    // address/prefix entries, and an empty text names no adapter at all.
    void Adapters(const std::string& list) { setenv("OSTREL_ADAPTERS", list.c_str(), 1); }

    // Each call adds a simulator with exactly one board. The returned reference stays valid when
    // later calls grow the vector, because the vector holds `unique_ptr`s and the simulators
    // themselves never move.
    sim::Simulator& Simulate(const SimSpec& spec) {
        sim::SimulatorOptions options;
        options.subnet = Ip(spec.subnet);
        options.boardCount = 1;
        options.firstHost = spec.firstHost;
        options.firstSerial = spec.firstSerial;
        options.identity = spec.identity;
        simulators.push_back(StartSimulator(options));
        return *simulators.back();
    }

    // A controller instance for a host instance, built as koPluginInit builds it, looking for
    // the board with this serial.
    ControllerInstance& Instance(int hostInstance, uint32_t serial) {
        // Earlier instances stay alive, and their references stay valid, until TearDown.
        // SerialRules relies on this when it makes a new instance for each case.
        instances.push_back(BuildInstance(hostInstance));
        ControllerInstance& instance = *instances.back();
        // Set before `ConnectToBoard` runs. A value of 0 takes whichever board is found first, as
        // the first test shows.
        instance.config->serialNumber = serial;
        return instance;
    }

    std::vector<std::unique_ptr<sim::Simulator>> simulators;
    std::vector<std::unique_ptr<ControllerInstance>> instances;
};

// `boardId` is left out on purpose: RefusedBoards shows that a refused board's id stays behind.
void ExpectIdentityCleared(const ControllerInstance& instance) {
    EXPECT_FALSE(instance.connected.load());
    EXPECT_EQ(instance.boardSerial, 0u);
    EXPECT_EQ(instance.boardAddress.Text(), "");
    EXPECT_EQ(instance.adapterAddress.Text(), "");
    EXPECT_EQ(instance.firmwareVersion, 0);
    EXPECT_EQ(instance.fpgaVersion, 0);
}

TEST_F(ConnectToBoardTest, SerialZeroTakesTheFirstBoardOfTheLastAdapterAndStartsItsSession) {
    sim::BoardIdentity shown;
    shown.firmwareVersion = 0x0203;
    shown.fpgaVersion = 0x4711;
    sim::Simulator& first = Simulate({"127.42.1.0", 0x5000, {}, 2});
    sim::Simulator& last = Simulate({"127.42.2.0", 0x1A2B, shown, 2});
    Adapters("127.42.1.1/24,127.42.2.1/24");
    ControllerInstance& instance = Instance(0, 0);
    // Machine control is enabled first so the test can see the banner switch it off (`enabled`
    // becomes 0).
    kcCntlSetEnabled(0, 1, KC_NOTIFY_NONE);

    ASSERT_TRUE(instance.ConnectToBoard());

    EXPECT_TRUE(instance.connected.load());
    EXPECT_EQ(instance.boardAddress.Text(), "127.42.2.2");
    EXPECT_EQ(instance.adapterAddress.Text(), "127.42.2.1");
    EXPECT_EQ(instance.boardSerial, 0x1A2Bu);
    EXPECT_EQ(instance.firmwareVersion, 0x0203);
    EXPECT_EQ(instance.fpgaVersion, 0x4711);
    // `shown` sets only the two versions, so this board id comes from the simulator's default
    // identity. RefusedBoards shows that a different id is refused.
    EXPECT_EQ(instance.boardId, 0x7762);
    EXPECT_EQ(first.Board(0).CountCode(ostrel::DISCOVER), 0u)
        << "the accepted board on the last adapter ended the attempt";

    // The banner is the host's last error and has disabled machine control.
    const KcInstanceState host = Host(0);
    // Worked example: serial 0x1A2B prints as "1A2B", firmware 0x0203 prints as "2.03" (high byte,
    // a dot, then the low byte in two digits), and FPGA 0x4711 prints as "4711".
    EXPECT_STREQ(host.lastError,
                 "OSTREL Plugin: 2.00.03, Target_Korvo_Build: 2660, Board: 7762, Serial: 1A2B, "
                 "FW: 2.03, FPGA: 4711, IP: 127.42.2.2, AdapterIP: 127.42.2.1");
    EXPECT_EQ(host.enabled, 0);
    EXPECT_TRUE(ErrorLatch.load());

    // START_SESSION twice from the StreamLink, with a fresh id and the tick period.
    const uint32_t id = instance.sessionId.load();
    EXPECT_GE(id, 1u);
    EXPECT_LE(id, 32767u);
    // Both copies must be whole `StartSessionPacket`s sent from the stream link. The port check
    // can tell the links apart only because the two links have different local ports, which is
    // checked below.
    const auto starts = last.Board(0).DatagramsWithCode(ostrel::START_SESSION);
    ASSERT_EQ(starts.size(), 2u);
    for (const auto& start : starts) {
        ASSERT_EQ(start.bytes.size(), sizeof(ostrel::StartSessionPacket));
        ostrel::StartSessionPacket packet;
        std::memcpy(&packet, start.bytes.data(), sizeof packet);
        EXPECT_EQ(packet.header.magic, ostrel::PacketMagic);
        EXPECT_EQ(packet.sessionId, id);
        EXPECT_EQ(packet.tickPeriodMs, static_cast<uint32_t>(instance.PollPeriodMs()));
        EXPECT_EQ(packet.startCode, ostrel::SessionStartCode);
        EXPECT_EQ(start.fromAddress, Ip("127.42.2.1"));
        EXPECT_EQ(start.fromPort, instance.StreamLink->LocalPort());
        EXPECT_TRUE(start.violations.empty());
    }
    // The simulator sets `sessionActive` on its own side, so the test waits up to 1000 for it
    // instead of reading it at once.
    ASSERT_TRUE(
        last.Board(0).WaitFor([](const sim::BoardSnapshot& s) { return s.sessionActive; }, 1000));
    EXPECT_EQ(last.Board(0).Snapshot().sessionId, id);
    EXPECT_NE(instance.StreamLink->LocalPort(), instance.CommandLink->LocalPort());

    // The host's axes were dereferenced and the timer now runs at the polling period.
    EXPECT_EQ(kcEventCount("koAxisDerefAll"), 1u);
    // A nonzero `timerId` shows that the connection started a timer;
    // AnotherAttemptReplacesTheLinksAndTheSession relies on that timer to make its next attempt.
    EXPECT_EQ(LoopInterval.load(), instance.PollPeriodMs());
    EXPECT_NE(instance.timerId.load(), 0u);
}

// The one board has serial 0xAB001234. Worked example: configured 0x001234 is below 0xFFFFFF, so
// only the low 24 bits are compared (0x001234 against 0x001234) and the connection succeeds.
// Configured 0xAC001234 is compared in full and is refused.
TEST_F(ConnectToBoardTest, SerialRules) {
    Simulate({"127.42.3.0", 0xAB001234, {}, 2});
    Adapters("127.42.3.1/24");
    struct Case {
        uint32_t configured;
        bool connects;
        uint32_t stored;
    };
    const Case cases[] = {
        {0x001234, true, 0x001234},  // below 0xFFFFFF: the low 24 bits, any high byte
        {0x001235, false, 0},
        {0xAB001234, true, 0xAB001234},  // from 0xFFFFFF on: all 32 bits
        {0xAC001234, false, 0},
    };
    for (const Case& c : cases) {
        ControllerInstance& instance = Instance(0, c.configured);
        EXPECT_EQ(instance.ConnectToBoard(), c.connects) << std::hex << c.configured;
        // On success `boardSerial` holds the configured value, not the board's full serial: after
        // case one it reads 0x001234, not 0xAB001234. On failure it holds 0.
        EXPECT_EQ(instance.boardSerial, c.stored) << std::hex << c.configured;
        if (!c.connects) ExpectIdentityCleared(instance);
        // Stop ends the timer that a successful connection starts, before the next case's instance
        // tries the same board.
        instance.Stop();
    }
}

TEST_F(ConnectToBoardTest, BoardOnAnotherNetworkIsNeverConnectedAndTracedOnEveryAttempt) {
    // The adapter's network is 127.42.4.0/25; the board answers the .255 broadcast from .130.
    sim::Simulator& simulator = Simulate({"127.42.4.0", 0x1000, {}, 130});
    Adapters("127.42.4.1/25");
    ControllerInstance& instance = Instance(0, 0x1000);
    const std::string trace =
        "OSTREL with IP: 127.42.4.130 is on a different network. Cannot initiate connection.\n";
    // The trace file is shared by the whole process and keeps growing, so each attempt is judged
    // by the growth of the count, not by its absolute value.
    size_t seen = Traces::Count(Traces::All(), trace);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(instance.ConnectToBoard());
        ExpectIdentityCleared(instance);
        const size_t now = Traces::Count(Traces::All(), trace);
        EXPECT_GT(now, seen) << "attempt " << attempt;
        seen = now;
    }
    // Two attempts of two broadcasts each give four DISCOVERs, yet no attempt ever reaches
    // START_SESSION.
    EXPECT_EQ(simulator.Board(0).CountCode(ostrel::DISCOVER), 4u) << "two broadcasts per attempt";
    EXPECT_EQ(simulator.Board(0).CountCode(ostrel::START_SESSION), 0u);
}

// The two kinds of refusal reach the operator differently. An unsupported board id is only traced:
// the last error, the enabled state and the latch are left as they were. An incompatible
// firmware/FPGA pair becomes the host's last error, disables machine control and sets the latch.
TEST_F(ConnectToBoardTest, RefusedBoards) {
    struct Case {
        const char* name;
        uint16_t boardId;
        uint16_t firmware;
        uint16_t fpga;
        const char* trace;      // expected in the debug console
        const char* lastError;  // expected as the host's last error ("" = left alone)
    };
    const Case cases[] = {
        {"another board", 0x7763, 0x0800, 0x4711, "Device Detected. Hardware:7763 not supported.\n",
         ""},
        {"firmware 0x0800 on FPGA 0x4710", 0x7762, 0x0800, 0x4710,
         "Connection Error. OSTREL firmware version 0800 requires the compatible FPGA version\n",
         "Connection Error. OSTREL firmware version 0800 requires the compatible FPGA version\n"},
    };
    // Each case gets its own network (127.42.5 and then 127.42.6), because the first case's
    // simulator is still running until TearDown.
    int net = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::BoardIdentity identity;
        identity.boardId = c.boardId;
        identity.firmwareVersion = c.firmware;
        identity.fpgaVersion = c.fpga;
        const std::string subnet = "127.42." + std::to_string(net) + ".";
        sim::Simulator& simulator = Simulate({subnet + "0", 0x1000, identity, 2});
        Adapters(subnet + "1/24");
        ControllerInstance& instance = Instance(0, 0);
        // The host state and the latch are reset on every case, so the second case is not judged
        // by what the first one left behind.
        kcCntlSetEnabled(0, 1, KC_NOTIFY_NONE);
        kcCntlSetLastError(0, "");
        ErrorLatch.store(false);

        EXPECT_FALSE(instance.ConnectToBoard());
        ExpectIdentityCleared(instance);
        EXPECT_EQ(instance.boardId, c.boardId) << "the board id keeps its last value";
        EXPECT_NE(Traces::All().find(c.trace), std::string::npos);
        const KcInstanceState host = Host(0);
        EXPECT_STREQ(host.lastError, c.lastError);
        // An empty expected text means the refusal is only traced. In that case control must stay
        // enabled and the latch must stay clear.
        const bool reported = c.lastError[0] != '\0';
        EXPECT_EQ(host.enabled, reported ? 0 : 1);
        EXPECT_EQ(ErrorLatch.load(), reported);
        EXPECT_EQ(simulator.Board(0).CountCode(ostrel::START_SESSION), 0u);
        ++net;
    }
}

// Each configured serial matches only one of the two boards, so the two concurrent attempts must
// not cross. The session port checks confirm that each board's session points at its own
// instance's stream link.
TEST_F(ConnectToBoardTest, TwoInstancesOnTwoAdaptersEachTakeTheirOwnBoard) {
    sim::Simulator& a = Simulate({"127.42.7.0", 0x1111, {}, 2});
    sim::Simulator& b = Simulate({"127.42.8.0", 0x2222, {}, 2});
    Adapters("127.42.7.1/24,127.42.8.1/24");
    ControllerInstance& first = Instance(0, 0x1111);
    ControllerInstance& second = Instance(1, 0x2222);
    // Each on a thread of its own, as their timers would run them.
    bool connectedFirst = false;
    bool connectedSecond = false;
    std::thread t1([&] { connectedFirst = first.ConnectToBoard(); });
    std::thread t2([&] { connectedSecond = second.ConnectToBoard(); });
    t1.join();
    t2.join();
    ASSERT_TRUE(connectedFirst);
    ASSERT_TRUE(connectedSecond);
    EXPECT_EQ(first.boardAddress.Text(), "127.42.7.2");
    EXPECT_EQ(first.adapterAddress.Text(), "127.42.7.1");
    EXPECT_EQ(second.boardAddress.Text(), "127.42.8.2");
    EXPECT_EQ(second.adapterAddress.Text(), "127.42.8.1");
    ASSERT_TRUE(
        a.Board(0).WaitFor([](const sim::BoardSnapshot& s) { return s.sessionActive; }, 1000));
    ASSERT_TRUE(
        b.Board(0).WaitFor([](const sim::BoardSnapshot& s) { return s.sessionActive; }, 1000));
    EXPECT_EQ(a.Board(0).Snapshot().sessionId, first.sessionId.load());
    EXPECT_EQ(b.Board(0).Snapshot().sessionId, second.sessionId.load());
    EXPECT_EQ(a.Board(0).Snapshot().sessionPort, first.StreamLink->LocalPort());
    EXPECT_EQ(b.Board(0).Snapshot().sessionPort, second.StreamLink->LocalPort());
}

// A stale address and serial are planted first, so the test proves that a failed attempt wipes
// leftovers and not only fields that were already empty.
TEST_F(ConnectToBoardTest, NoAdapterClearsTheIdentity) {
    Adapters("");
    ControllerInstance& instance = Instance(0, 0);
    instance.boardAddress.Set("127.42.9.2");
    instance.boardSerial = 5;
    EXPECT_FALSE(instance.ConnectToBoard());
    ExpectIdentityCleared(instance);
    // With no adapter to bind to, the command link is never given a socket.
    EXPECT_FALSE(instance.CommandLink->HasSocket());
}

TEST_F(ConnectToBoardTest, AnotherAttemptReplacesTheLinksAndTheSession) {
    sim::Simulator& simulator = Simulate({"127.42.10.0", 0x1000, {}, 2});
    Adapters("127.42.10.1/24");
    ControllerInstance& instance = Instance(0, 0x1000);
    ASSERT_TRUE(instance.ConnectToBoard());
    const uint32_t firstId = instance.sessionId.load();
    // The update cycle gave up on the board (it leaves the links open); its next attempt, on
    // the timer thread that the first connection started, drains and replaces them and starts
    // a new session.
    instance.connected.store(false);
    ASSERT_TRUE(WaitUntil(
        [&] { return instance.connected.load() && instance.sessionId.load() != firstId; }, 5000));
    // Four DISCOVERs: two broadcasts for the first attempt and two for the second.
    EXPECT_EQ(simulator.Board(0).CountCode(ostrel::DISCOVER), 4u);
    // The board is waited on until it holds the new id, because it learns of the new session
    // asynchronously.
    ASSERT_TRUE(simulator.Board(0).WaitFor(
        [&](const sim::BoardSnapshot& s) { return s.sessionId == instance.sessionId.load(); },
        1000));
    EXPECT_EQ(simulator.Board(0).Snapshot().sessionPort, instance.StreamLink->LocalPort());
}

TEST_F(ConnectToBoardTest, AFailedDownloadLeavesItDisconnectedUntilTheNextAttempt) {
    sim::Simulator& simulator = Simulate({"127.42.14.0", 0x1000, {}, 2});
    Adapters("127.42.14.1/24");
    ControllerInstance& instance = Instance(0, 0x1000);
    // The refusal carries status 9. The second attempt below succeeds, so this refusal applies to
    // the first download only.
    simulator.Board(0).RefuseCommand(ostrel::DOWNLOAD_SYSTEM_CONFIG, 9, 1);
    const std::string retry = "Error downloading Config Data to OSTREL. Enable Korvo to Retry";
    const size_t before = Traces::Count(Traces::All(), retry);

    EXPECT_FALSE(instance.ConnectToBoard());
    ExpectIdentityCleared(instance);
    EXPECT_TRUE(instance.configPending.load());
    EXPECT_EQ(instance.silenceTicks.load(), 10u);
    EXPECT_STREQ(Host(0).lastError, retry.c_str());
    EXPECT_EQ(Traces::Count(Traces::All(), retry), before + 1);
    EXPECT_EQ(simulator.Board(0).CountCode(ostrel::START_SESSION), 0u);
    // After the refused download the attempt stops using this adapter, so only one
    // DOWNLOAD_SYSTEM_CONFIG reaches the board.
    EXPECT_EQ(simulator.Board(0).CountCode(ostrel::DOWNLOAD_SYSTEM_CONFIG), 1u)
        << "the other polls of the adapter were skipped";

    // The next attempt starts again from discovery, downloads and starts the session.
    ASSERT_TRUE(instance.ConnectToBoard());
    EXPECT_FALSE(instance.configPending.load());
    EXPECT_EQ(simulator.Board(0).CountCode(ostrel::DISCOVER), 4u);
    // Two START_SESSIONs in total, which is the pair sent by the second, successful attempt alone.
    EXPECT_EQ(simulator.Board(0).CountCode(ostrel::START_SESSION), 2u);
}

TEST_F(ConnectToBoardTest, AFailedDownloadGoesOnWithTheNextAdapter) {
    sim::Simulator& first = Simulate({"127.42.15.0", 0x1000, {}, 2});
    sim::Simulator& last = Simulate({"127.42.16.0", 0x2000, {}, 2});
    Adapters("127.42.15.1/24,127.42.16.1/24");
    ControllerInstance& instance = Instance(0, 0);
    // The last adapter is searched first, and its board refuses the download. The attempt
    // therefore goes on to the earlier adapter and connects to serial 0x1000 there.
    last.Board(0).RefuseCommand(ostrel::DOWNLOAD_SYSTEM_CONFIG, 9, -1);

    ASSERT_TRUE(instance.ConnectToBoard());
    EXPECT_EQ(instance.boardAddress.Text(), "127.42.15.2");
    EXPECT_EQ(instance.boardSerial, 0x1000u);
    EXPECT_EQ(last.Board(0).CountCode(ostrel::START_SESSION), 0u);
    EXPECT_EQ(first.Board(0).CountCode(ostrel::START_SESSION), 2u);
    // The board that failed is no longer heard on the links.
    EXPECT_FALSE(instance.StreamLink->Accepts(Ip("127.42.16.2")));
    EXPECT_FALSE(instance.CommandLink->Accepts(Ip("127.42.16.2")));
}

TEST_F(ConnectToBoardTest, ExchangesWithTheConnectedBoard) {
    sim::Simulator& simulator = Simulate({"127.42.11.0", 0x1000, {}, 2});
    Adapters("127.42.11.1/24");
    ControllerInstance& instance = Instance(0, 0x1000);
    ASSERT_TRUE(instance.ConnectToBoard());
    DeviceLink& link = *instance.CommandLink;
    const uint32_t board = instance.boardIp.load();

    // A foreign session id is refused at once, with the board's reason.
    const auto start = std::chrono::steady_clock::now();
    // The session id is deliberately off by one. The last argument allows 5000 tries, so finishing
    // in under 3 seconds shows that the refusal ended the wait.
    CommandResult answer = SendArmDrives(link, board, instance.sessionId.load() + 1, 0x01, 5000);
    EXPECT_EQ(answer.outcome, CommandOutcome::Refused);
    EXPECT_EQ(answer.status, ostrel::ArmStatusSessionMismatch);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

    // With the matching session id the board accepts and becomes armed. `armed` is set on the
    // simulator's side, hence the wait.
    answer = SendArmDrives(link, board, instance.sessionId.load(), 0x01);
    EXPECT_EQ(answer.outcome, CommandOutcome::Accepted);
    ASSERT_TRUE(
        simulator.Board(0).WaitFor([](const sim::BoardSnapshot& s) { return s.armed; }, 1000));

    // A refusal the board was told to give, and a board that stays silent.
    simulator.Board(0).RefuseCommand(ostrel::START_HOMING, 42, 1);
    // The refusal set up just above comes back as `Refused` with its status word, 42.
    answer = SendStartHoming(link, board, 0, 0.0f, 1.0f, 1.0f, ostrel::HomingTypeSensor);
    EXPECT_EQ(answer.outcome, CommandOutcome::Refused);
    EXPECT_EQ(answer.status, 42u);
    simulator.Board(0).GoSilent(300);
    // Only 20 tries against a silent board give `NoAnswer`, and the status reads 0.
    answer = SendArmDrives(link, board, instance.sessionId.load(), 0x01, 20);
    EXPECT_EQ(answer.outcome, CommandOutcome::NoAnswer);
    EXPECT_EQ(answer.status, 0u);
}

TEST_F(ConnectToBoardTest, TheStreamLinkTakesTheBoardsReportsAndNoOneElses) {
    Simulate({"127.42.12.0", 0x1000, {}, 2});
    Adapters("127.42.12.1/24");
    ControllerInstance& instance = Instance(0, 0x1000);
    ASSERT_TRUE(instance.ConnectToBoard());
    DeviceLink& stream = *instance.StreamLink;

    // A stranger on the same network sends a well-formed report to the stream link's port.
    platform::UdpSocket stranger;
    ASSERT_TRUE(stranger.Open(Ip("127.42.12.3"), 0));
    ostrel::StatusReport fake{};
    fake.header = {ostrel::PacketMagic, ostrel::STATUS_REPORT};
    // The stranger sits on the same /24 as the adapter, so only the peer filter can keep its
    // report out.
    ASSERT_GT(stranger.SendTo(Ip("127.42.12.1"), stream.LocalPort(), &fake, sizeof fake), 0);

    // Aligned to 4 because `ReadWord` reads whole words from the buffer.
    alignas(4) uint8_t buffer[1200];
    int reports = 0;
    uint32_t from = 0;
    // The loop reads until it has at least three of the board's reports and the stranger's
    // datagram has been counted, within 500 rounds. The stranger's report is never returned by
    // `Receive`; it only increases `foreignCount`.
    for (int i = 0; i < 500 && (reports < 3 || stream.foreignCount.load() == 0); ++i) {
        const int n = stream.Receive(buffer, sizeof buffer, &from);
        if (n > 0) {
            EXPECT_EQ(from, Ip("127.42.12.2"));
            // The word at offset 4 is the command code, so every report handed out must be a
            // STATUS_REPORT from the board.
            EXPECT_EQ(ostrel::ReadWord(buffer, 4), ostrel::STATUS_REPORT);
            ++reports;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    EXPECT_GE(reports, 3);
    EXPECT_EQ(stream.foreignCount.load(), 1u);
}

TEST_F(ConnectToBoardTest, AStartedInstanceConnectsFromItsTick) {
    sim::Simulator& simulator = Simulate({"127.42.13.0", 0x1000, {}, 2});
    Adapters("127.42.13.1/24");
    ControllerInstance& instance = Instance(0, 0x1000);
    instance.Start();  // slow period: the fifth tick makes the first attempt
    bool connected = false;
    // The loop polls for up to 800 × 10 ms = 8 s, which leaves room for the slow ticks before the
    // first attempt.
    for (int i = 0; i < 800 && !connected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        connected = instance.connected.load();
    }
    ASSERT_TRUE(connected);
    EXPECT_TRUE(simulator.Board(0).WaitFor(
        [](const sim::BoardSnapshot& s) { return s.sessionActive; }, 2000));
    instance.Stop();
    // `Stop` zeroes `timerId`, which TearDown relies on when it stops every instance.
    EXPECT_EQ(instance.timerId.load(), 0u);
}

}  // namespace
