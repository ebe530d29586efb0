// The update cycle of real instances against simulated boards and the substitute host core:
// connected ticks and what they pass to the host and send to the board, the connection
// time-out and the reconnection, a foreign session, the board disarming itself, and the
// connection attempts of the slow period.
//
// Each test has its own loopback network 127.50.N.0/24 (board at .2, adapter at .1), named to
// the instance through OSTREL_ADAPTERS. The debug console writes into a file of this process,
// which the tests read for the traces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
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
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/UdpSocket.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/ErrorReporting.h"
#include "runtime/UpdateCycle.h"
#include "sim/Simulator.h"
#include "tests/support/EventLogReader.h"
#include "tests/support/LiveInstanceFixture.h"

namespace {

using namespace std::chrono_literals;

using livetest::Host;
using livetest::Ip;
using livetest::Traces;

// Every koCntlSetLastError text since the core was reset, oldest first, whole.
std::vector<std::string> LastErrorTexts() {
    std::vector<std::string> texts;
    for (const testsupport::RecordedCall& call : testsupport::CoreCalls("koCntlSetLastError")) {
        texts.push_back(call.Arg("text"));
    }
    return texts;
}

class UpdateCycleTest : public livetest::LiveInstanceFixture {
protected:
    UpdateCycleTest() : LiveInstanceFixture("127.50", "cycle") {}

    // An instance for host instance 0 polling at `rate` Hz, built as koPluginInit builds it.
    ControllerInstance& MakeInstance(double rate) {
        CreateInstance();
        instance->config->serialNumber = 0;
        instance->config->pollFrequency = rate;
        return *instance;
    }

    // Starts the instance and waits for its first connection and first status report. The
    // first tick attempts the connection: the second of silent ticks before it is not what
    // these tests are about.
    void StartConnected(int timeoutMs = 8000) {
        AttemptAtTheNextTick();
        ASSERT_EQ(instance->Start(), 0);
        ASSERT_TRUE(WaitForNewSession(0, timeoutMs));
    }

    // Counts a second of silent ticks at the slow period as passed, so the next disconnected
    // tick attempts a connection (the attempt's timing is tested without a live instance).
    void AttemptAtTheNextTick() {
        instance->silenceTicks.store(
            TicksAtPeriod(kConnectAttemptMs, ControllerInstance::kSlowPeriodMs) + 1);
    }

    // Waits for a session other than `previous` to run: connected, started and reporting. A
    // connection attempt whose download fails is connected only for a moment.
    bool WaitForNewSession(uint32_t previous, int timeoutMs) {
        return WaitUntil(
            [&] {
                const uint32_t id = instance->sessionId.load();
                return instance->connected.load() && id != 0 && id != previous &&
                       instance->lastReport.Load().sessionId == id;
            },
            timeoutMs);
    }
};

TEST(UpdateCycleTime, TimeSpansInTicksUseTheTimerPeriodInIntegerDivision) {
    struct Case {
        int period;
        uint32_t ms, ticks;
    } cases[] = {{333, 1000, 3}, {4, 5000, 1250}, {6, 1000, 166},
                 {500, 1000, 2}, {4, 50, 12},     {333, 50, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(TicksAtPeriod(c.ms, c.period), c.ticks) << c.ms << " ms at " << c.period << " ms";
    }
    EXPECT_EQ(TicksAtPeriod(1000, 0), 1000u);  // a period below 1 ms counts as 1
}

// The tick's decisions from the silent ticks counted so far, at each period: the live run of the
// time-out below takes its full five seconds once; these take none.
TEST(UpdateCycleTime, AttemptsComeAfterASecondOfSilentTicksAndTheTimeOutAfterFive) {
    struct Case {
        int period;
        uint32_t silentTicks;
        bool attemptDue, timedOut;
    } cases[] = {{10, 100, false, false}, {10, 101, true, false}, {10, 500, true, false},
                 {10, 501, true, true},   {333, 3, false, false}, {333, 4, true, false},
                 {333, 15, true, false},  {333, 16, true, true},  {4, 250, false, false},
                 {4, 251, true, false},   {4, 1250, true, false}, {4, 1251, true, true},
                 {0, 1000, false, false}, {0, 1001, true, false}, {0, 5001, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.silentTicks << " ticks at " << c.period << " ms");
        EXPECT_EQ(ConnectAttemptDue(c.silentTicks, c.period), c.attemptDue);
        EXPECT_EQ(ConnectionTimedOut(c.silentTicks, c.period), c.timedOut);
    }
}

TEST_F(UpdateCycleTest, ConnectedTicksPassTheDrivenMotorsAndAnswerReportsWithTheOutputPacket) {
    sim::Simulator& sim = Simulate(1);
    Adapter(1);
    MakeInstance(100);
    StartConnected();
    EXPECT_EQ(LoopInterval.load(), 10);

    // Motors 0 and 2 are driven; motor 1 stands somewhere else and the host never hears of it.
    instance->outputEnableMask.store(0x05);
    sim.Board(0).SetMotorPosition(0, 1234);
    sim.Board(0).SetMotorPosition(1, 777);
    sim.Board(0).SetMotorPosition(2, -4321);
    KoMotorInfo motor0{}, motor1{}, motor2{};
    ASSERT_TRUE(WaitUntil(
        [&] {
            kcMotorGetInfo(0, 0, &motor0);
            kcMotorGetInfo(0, 2, &motor2);
            return motor0.position == 1234.0 && motor2.position == -4321.0;
        },
        3000));
    kcMotorGetInfo(0, 1, &motor1);
    EXPECT_EQ(motor1.position, 0.0);
    EXPECT_EQ(instance->lastReport.Load().position[1], 777);
    EXPECT_EQ(Host(0).moveId, static_cast<int>(instance->lastReport.Load().moveId));

    // One 156-byte OUTPUT_UPDATE with an empty motion block per tick with a report, and none
    // without: never more packets than reports.
    sim.Board(0).ClearRecord();
    const uint64_t reportsBefore = sim.Board(0).Snapshot().reportsSent;
    std::this_thread::sleep_for(1s);
    const auto packets = sim.Board(0).DatagramsWithCode(ostrel::OUTPUT_UPDATE);
    const uint64_t reports = sim.Board(0).Snapshot().reportsSent - reportsBefore;
    EXPECT_GT(packets.size(), 50u);
    EXPECT_LE(packets.size(), reports + 2);
    for (const auto& p : packets) {
        ASSERT_EQ(p.bytes.size(), 156u);
        EXPECT_TRUE(p.violations.empty()) << p.violations.front();
        ostrel::OutputUpdatePacket packet;
        std::memcpy(&packet, p.bytes.data(), sizeof packet);
        EXPECT_EQ(packet.header.magic, ostrel::PacketMagic);
        EXPECT_EQ(packet.motion.header.command, ostrel::MOTION_DATA);
        EXPECT_EQ(ostrel::MotionVectorCount(packet.motion.sequenceAndCount), 0u);
        EXPECT_EQ(packet.motion.wordCount, 0u);
    }

    // An abort asked for by another thread goes out in exactly one packet.
    sim.Board(0).ClearRecord();
    instance->controlWordRequests.fetch_or(ostrel::ControlAbort);
    ASSERT_TRUE(
        WaitUntil([&] { return sim.Board(0).CountCode(ostrel::OUTPUT_UPDATE) > 20; }, 3000));
    int aborts = 0;
    for (const auto& p : sim.Board(0).DatagramsWithCode(ostrel::OUTPUT_UPDATE)) {
        ostrel::OutputUpdatePacket packet;
        std::memcpy(&packet, p.bytes.data(), sizeof packet);
        if (packet.controlWord & ostrel::ControlAbort) ++aborts;
    }
    EXPECT_EQ(aborts, 1);

    // FORCE_SYNC holds motion for 50 ms worth of ticks, then the positions are synchronised.
    const int syncs = Host(0).motionSyncCount;
    sim.Board(0).SendForceSync();
    ASSERT_TRUE(WaitUntil([&] { return Host(0).motionSyncCount == syncs + 1; }, 3000));
    EXPECT_EQ(instance->motionHoldOff.load(), 0);
    sim.Board(0).SendBoardMessage("spindle warm");
    ASSERT_TRUE(WaitUntil(
        [] {
            return Traces::All().find("Message from OSTREL: spindle warm\r\n") != std::string::npos;
        },
        3000));
    const std::string traces = Traces::All();
    EXPECT_NE(traces.find("Force_Sync Msg Received.\r\n"), std::string::npos);
    EXPECT_NE(traces.find("Position Synced: [X]=1234, [Y]=777, [Z]=-4321\n"), std::string::npos);

    // Stopping a connected instance disarms the board, leaves the connection and ends the ticks.
    sim.Board(0).ClearRecord();
    ASSERT_EQ(instance->Stop(), 0);
    EXPECT_EQ(instance->timerId.load(), 0u);
    EXPECT_FALSE(instance->connected.load());
    EXPECT_EQ(std::string(Host(0).lastError), "ERROR: OSTREL disconnected");
    bool disarmed = false;
    for (const auto& d : sim.Board(0).DatagramsWithCode(ostrel::ARM_DRIVES)) {
        ostrel::ArmDrivesPacket packet;
        std::memcpy(&packet, d.bytes.data(), sizeof packet);
        disarmed = disarmed || packet.armFlag == 0;
    }
    EXPECT_TRUE(disarmed);
    const uint32_t ticks = instance->tickCount.load();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(instance->tickCount.load(), ticks);
}

TEST_F(UpdateCycleTest, ASilentBoardTimesOutWithBothTextsAndIsReconnectedWhenItAnswersAgain) {
    sim::Simulator& sim = Simulate(2);
    Adapter(2);
    MakeInstance(100);
    StartConnected();
    const uint32_t firstSession = instance->sessionId.load();

    const int64_t silentFrom = platform::MonotonicNanoseconds();
    sim.Board(0).GoSilent(6500);
    // Reports still in flight may be answered; after that no tick has a report, and none sends.
    std::this_thread::sleep_for(100ms);
    sim.Board(0).ClearRecord();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(sim.Board(0).CountCode(ostrel::OUTPUT_UPDATE), 0u);
    EXPECT_TRUE(instance->connected.load());

    // 5000 ms worth of ticks (500 at 10 ms) without a packet.
    ASSERT_TRUE(WaitUntil([&] { return !instance->connected.load(); }, 8000));
    const double silentMs =
        static_cast<double>(platform::MonotonicNanoseconds() - silentFrom) / 1e6;
    EXPECT_GE(silentMs, 5000.0);
    const char* const timedOut = "ERROR: Connection to OSTREL has timed out...";
    ASSERT_TRUE(WaitUntil([&] { return std::string(Host(0).lastError) == timedOut; }, 2000));
    const std::vector<std::string> texts = LastErrorTexts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "ERROR: OSTREL disconnected");
    EXPECT_EQ(texts.back(), timedOut);
    EXPECT_EQ(Host(0).enabled, 0);
    EXPECT_TRUE(ErrorLatch.load());
    EXPECT_TRUE(instance->configPending.load());
    ASSERT_TRUE(WaitUntil([] { return LoopInterval.load() == 333; }, 2000));

    // Once the board answers again the slow period finds it and a new session starts.
    ASSERT_TRUE(WaitForNewSession(firstSession, 20000));
    EXPECT_EQ(LoopInterval.load(), 10);
}

TEST_F(UpdateCycleTest, AReportOfAForeignSessionDisconnectsAndTheNextConnectionStartsAnother) {
    sim::Simulator& sim = Simulate(3);
    Adapter(3);
    MakeInstance(100);
    StartConnected();
    const uint32_t session = instance->sessionId.load();

    // A report with another session id, from the board's address, to the instance's stream link.
    platform::UdpSocket forger;
    ASSERT_TRUE(forger.Open(Ip("127.50.3.2"), 0));
    ostrel::StatusReport foreign = instance->lastReport.Load();
    foreign.sessionId = session ^ 0x4000u;
    foreign.position[0] = 55555;
    ASSERT_GT(forger.SendTo(Ip("127.50.3.1"), instance->StreamLink->LocalPort(), &foreign,
                            sizeof foreign),
              0);

    ASSERT_TRUE(WaitUntil([&] { return !instance->connected.load(); }, 3000));
    const char* const mismatch = "ERROR: Session ID Mismatch. Please retry\n";
    ASSERT_TRUE(WaitUntil([&] { return std::string(Host(0).lastError) == mismatch; }, 2000));
    const std::vector<std::string> texts = LastErrorTexts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "ERROR: OSTREL disconnected");
    EXPECT_EQ(texts.back(), mismatch);
    EXPECT_NE(instance->lastReport.Load().position[0], 55555) << "the foreign report is not kept";
    EXPECT_EQ(Host(0).enabled, 0);

    ASSERT_TRUE(WaitForNewSession(session, 20000));
    ASSERT_TRUE(sim.Board(0).WaitFor(
        [&](const sim::BoardSnapshot& s) { return s.sessionId == instance->sessionId.load(); },
        3000));
}

TEST_F(UpdateCycleTest, TheBoardDisarmingOnItsEmergencyStopDisablesTheHostWithTheReason) {
    sim::Simulator& sim = Simulate(4);
    Adapter(4);
    MakeInstance(100);
    StartConnected();

    // Armed as an accepted arm leaves it: the host wants the drives, the board has them, the
    // connection banner's error is cleared.
    instance->outputEnableMask.store(0x07);
    instance->armed.store(true);
    const CommandResult arm = SendArmDrives(*instance->CommandLink, instance->boardIp.load(),
                                            instance->sessionId.load(), 0x07);
    ASSERT_TRUE(arm.Accepted()) << "status " << arm.status;
    ASSERT_TRUE(WaitUntil([&] { return instance->lastReport.Load().armed != 0; }, 3000));
    ErrorLatch.store(false);
    kcCntlSetEnabled(0, 1, KC_NOTIFY_NONE);

    sim.Board(0).SetEmergencyStop(true);

    ASSERT_TRUE(WaitUntil([] { return ErrorLatch.load(); }, 3000));
    EXPECT_EQ(Host(0).enabled, 0);
    EXPECT_EQ(LastErrorTexts().back(), "ERROR: ESTOP Switch Triggered");
    EXPECT_NE(Traces::All().find("OSTREL, has disarmed\n"), std::string::npos);
    // Latched: the board staying disarmed adds nothing.
    const size_t count = LastErrorTexts().size();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(LastErrorTexts().size(), count);
    EXPECT_TRUE(instance->connected.load());
}

TEST_F(UpdateCycleTest, WhileDisconnectedAtTheSlowPeriodEveryFifthTickAttemptsAConnection) {
    Adapter(5);
    MakeInstance(100);
    // Whoever listens for discovery on the adapter's network counts the attempts: two
    // DISCOVER broadcasts each.
    platform::UdpSocket listener;
    ASSERT_TRUE(listener.Open(Ip("127.50.5.255"), ostrel::DiscoveryPort, true));
    auto discoveries = [&] {
        int count = 0;
        uint8_t buffer[64];
        uint32_t from = 0;
        uint16_t port = 0;
        while (listener.WaitReadable(0) > 0 &&
               listener.ReceiveFrom(buffer, sizeof buffer, &from, &port) > 0) {
            ++count;
        }
        return count;
    };

    // The ticks of a started instance at the slow period, run here one by one. Another
    // instance, connected, has set its 4 ms timer last: this instance still counts its own
    // period's ticks.
    const int saved = LoopInterval.load();
    LoopInterval.store(4);
    instance->loopInterval.store(
        333);  // 1000 ms worth of ticks is 3: an attempt once the count exceeds 3
    std::vector<int> perTick;
    for (int tick = 1; tick <= 11; ++tick) {
        instance->Tick();
        perTick.push_back(discoveries());
    }
    LoopInterval.store(saved);
    EXPECT_EQ(perTick, (std::vector<int>{0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0}));
    EXPECT_FALSE(instance->connected.load());
    EXPECT_EQ(instance->tickCount.load(), 11u);
}

// After Stop the instance is disarmed, disconnected and silent: its timer is gone and no
// other one is left behind.
void ExpectStoppedAndSilent(ControllerInstance& instance) {
    EXPECT_EQ(instance.timerId.load(), 0u);
    EXPECT_FALSE(instance.connected.load());
    const uint32_t ticks = instance.tickCount.load();
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(instance.tickCount.load(), ticks) << "a timer of the stopped instance still ticks";
}

// Threads that replace the timer at the same moment: the ticks themselves (reconnecting at the
// poll period, disconnecting on a foreign session), host threads disconnecting (a refused arm
// with 351, the configuration window) and Stop. However they overlap, a started instance has
// one timer, and Stop leaves none. One case per test, so that the cases run side by side.
struct OverlapCase {
    const char* name;
    int network;
    void (*overlap)(UpdateCycleTest& test);
    bool realWaits;  // the subject is the replacement's half-second margin itself
};

void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }

class OverlappingTimerReplacements : public UpdateCycleTest,
                                     public ::testing::WithParamInterface<OverlapCase> {
public:
    static void DisconnectTogether(UpdateCycleTest& base) {
        // Two disconnects at once (a session mismatch in the tick, a refused arm on a host
        // thread), three rounds, each after the ticks have connected again.
        auto& test = static_cast<OverlappingTimerReplacements&>(base);
        for (int round = 0; round < 3; ++round) {
            const uint32_t session = test.instance->sessionId.load();
            std::thread a([&] { test.instance->Disconnect(); });
            std::thread b([&] { test.instance->Disconnect(); });
            a.join();
            b.join();
            test.AttemptAtTheNextTick();
            ASSERT_TRUE(test.WaitForNewSession(session, 15000)) << "round " << round;
        }
    }
    static void DisconnectWhileConnecting(UpdateCycleTest& base) {
        // A host thread disconnects again and again while the slow period's ticks keep
        // connecting, so its replacement meets the connecting tick's: each disconnect has the
        // next slow tick attempt a connection, rather than a second of silent ticks later.
        auto& test = static_cast<OverlappingTimerReplacements&>(base);
        const auto until = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < until) {
            test.instance->Disconnect();
            test.AttemptAtTheNextTick();
            std::this_thread::sleep_for(std::chrono::milliseconds(300 + std::rand() % 900));
        }
    }
    static void StopDuringDisconnect(UpdateCycleTest& base) {
        // The disconnect's replacement waits its half second; Stop comes in the middle of it.
        auto& test = static_cast<OverlappingTimerReplacements&>(base);
        std::thread a([&] { test.instance->Disconnect(); });
        std::this_thread::sleep_for(100ms);
        test.instance->Stop();
        a.join();
    }
};

TEST_P(OverlappingTimerReplacements, LeaveOneTimerAndStopLeavesNone) {
    const OverlapCase& c = GetParam();
    Simulate(c.network);
    Adapter(c.network);
    MakeInstance(100);
    if (c.realWaits) instance->UseWaits(platform::RealWaits::Get());
    StartConnected();
    c.overlap(*this);
    if (HasFatalFailure()) return;
    ASSERT_EQ(instance->Stop(), 0);
    ExpectStoppedAndSilent(*instance);
}

INSTANTIATE_TEST_SUITE_P(
    UpdateCycleTest, OverlappingTimerReplacements,
    ::testing::Values(OverlapCase{"TwoDisconnectsAtOnce", 6,
                                  &OverlappingTimerReplacements::DisconnectTogether, false},
                      OverlapCase{"ADisconnectMeetingAConnectingTick", 7,
                                  &OverlappingTimerReplacements::DisconnectWhileConnecting, false},
                      OverlapCase{"StopDuringADisconnect", 8,
                                  &OverlappingTimerReplacements::StopDuringDisconnect, true}),
    [](const ::testing::TestParamInfo<OverlapCase>& info) { return std::string(info.param.name); });

// A Stop that comes while a tick is connecting (discovery sent, download and session start to
// come) waits for that tick and then leaves the connection it has made.
TEST_F(UpdateCycleTest, AStopDuringAConnectingTickLeavesTheInstanceDisconnected) {
    sim::Simulator& sim = Simulate(9);
    Adapter(9);
    MakeInstance(100);
    ASSERT_EQ(instance->Start(), 0);
    ASSERT_TRUE(WaitUntil([&] { return sim.Board(0).CountCode(ostrel::DISCOVER) > 0; }, 5000, 1));
    ASSERT_FALSE(instance->connected.load());
    ASSERT_EQ(instance->Stop(), 0);
    ExpectStoppedAndSilent(*instance);
    EXPECT_FALSE(instance->armed.load());
}

}  // namespace
