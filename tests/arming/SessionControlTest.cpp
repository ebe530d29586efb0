// What a disarm leaves behind, the abort of the board's sequences, the tick's arm confirmation,
// and the board disarming itself under an armed or an unarmed host.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigurationRecord.h"
#include "config/DownloadConfiguration.h"
#include "link/ArmDrives.h"
#include "link/BoardCommands.h"
#include "link/DeviceLink.h"
#include "link/Protocol.h"
#include "link/SessionControl.h"
#include "platform/Waits.h"
#include "runtime/ErrorReporting.h"
#include "runtime/HostMessages.h"
#include "tests/arming/ArmingFixture.h"

namespace {

class SessionControlTest : public ArmingFixture {};

// The fixed pauses an instance asks for while it is handed this object, each kept short.
class PauseRecorder final : public platform::Waits {
public:
    void Pause(uint32_t ms) const override {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            taken_.push_back(ms);
        }
        livetest::ShortWaits::Get().Pause(ms);
    }
    std::vector<uint32_t> Taken() const {
        const std::lock_guard<std::mutex> hold(lock_);
        return taken_;
    }

private:
    mutable std::mutex lock_;
    mutable std::vector<uint32_t> taken_;
};

// The OUTPUT_UPDATE datagrams the board received, decoded.
std::vector<ostrel::OutputUpdatePacket> OutputPackets(const sim::SimBoard& board) {
    std::vector<ostrel::OutputUpdatePacket> packets;
    for (const auto& d : board.DatagramsWithCode(ostrel::OUTPUT_UPDATE)) {
        if (d.bytes.size() < sizeof(ostrel::OutputUpdatePacket)) continue;
        ostrel::OutputUpdatePacket packet;
        std::memcpy(&packet, d.bytes.data(), sizeof packet);
        packets.push_back(packet);
    }
    return packets;
}

TEST_F(SessionControlTest, DisarmSendsTheDisarmAbortsAndClearsTheOutputPacket) {
    ControllerInstance& ci = Connect(9);
    ci.armed.store(true);
    ASSERT_TRUE(ArmDrives(true, ci, 0, true));
    ASSERT_TRUE(Board().WaitFor([](const sim::BoardSnapshot& s) { return s.armed; }, 1000));
    KoHandle overrideRegister = KO_HANDLE_NONE;
    ASSERT_EQ(kcRegFind(0, "AXIS_DISABLE_BITS", &overrideRegister), KO_OK);
    ASSERT_EQ(kcRegWrite(overrideRegister, 0x17505, KC_NOTIFY_NONE), KO_OK);
    // Outputs the host has switched on: every tick composes them into its packet.
    ci.hostOutputWord.store(0x0105);
    ci.lastOutputWord.store(0x0105);
    Board().ClearRecord();

    // A disarm waits for nothing but the abort's pause of 100 ms: the fixed pauses it asks for
    // are recorded (and kept short), so a machine busy with other work cannot make this fail.
    PauseRecorder pauses;
    ci.UseWaits(pauses);
    EXPECT_TRUE(ArmDrives(false, ci, 0, true));
    ci.UseWaits(livetest::ShortWaits::Get());
    EXPECT_EQ(pauses.Taken(), std::vector<uint32_t>{100u});

    // ARM_DRIVES 0 with mask 0.
    const auto arms = ArmPackets();
    ASSERT_EQ(arms.size(), 1u);
    EXPECT_EQ(arms[0].armFlag, 0);
    EXPECT_EQ(arms[0].outputEnableMask, 0);

    // ABORT_SEQUENCES for every sequence and THREADING_SYNC off, both 32 bytes.
    const auto aborts = Board().DatagramsWithCode(ostrel::ABORT_SEQUENCES);
    ASSERT_EQ(aborts.size(), 1u);
    ASSERT_EQ(aborts[0].bytes.size(), 32u);
    EXPECT_EQ(ostrel::ReadWord(aborts[0].bytes.data(), 8), 0xFFFFFFFFu);
    for (size_t i = 12; i < 32; ++i) EXPECT_EQ(aborts[0].bytes[i], 0) << "byte " << i;
    const auto threading = Board().DatagramsWithCode(ostrel::THREADING_SYNC);
    ASSERT_EQ(threading.size(), 1u);
    ASSERT_EQ(threading[0].bytes.size(), 32u);
    for (size_t i = 8; i < 32; ++i) EXPECT_EQ(threading[0].bytes[i], 0) << "byte " << i;

    // One 156-byte OUTPUT_UPDATE that keeps the outputs and nothing else.
    const auto clearedPacketArrived = [&] {
        for (const auto& d : Board().DatagramsWithCode(ostrel::OUTPUT_UPDATE)) {
            if (d.bytes.size() != 156 || ostrel::ReadWord(d.bytes.data(), 8) != 0x0105) continue;
            bool zero = true;
            for (size_t i = 12; i < 156; ++i) zero = zero && d.bytes[i] == 0;
            if (zero) return true;
        }
        return false;
    };
    EXPECT_TRUE(WaitUntil(clearedPacketArrived, 1000));

    // The override register is back to 0; the board is disarmed and its sequences aborted.
    double value = -1;
    ASSERT_EQ(kcRegRead(overrideRegister, &value), KO_OK);
    EXPECT_EQ(value, 0.0);
    EXPECT_FALSE(Board().Snapshot().armed);
    EXPECT_GE(Board().Snapshot().abortCount, 1u);

    // The tick's own packets from then on carry the configured control inputs, no spindle
    // voltage and no control bits.
    ASSERT_TRUE(WaitUntil([&] { return !ci.disarmPacketReset.load(); }, 1000));
    Board().ClearRecord();
    ASSERT_TRUE(WaitUntil([&] { return OutputPackets(Board()).size() >= 2; }, 1000));
    const ostrel::OutputUpdatePacket next = OutputPackets(Board()).back();
    EXPECT_EQ(next.spindleAnalog, 0.0f);
    EXPECT_EQ(next.controlWord, 0u);
    for (int m = 0; m < 8; ++m) {
        EXPECT_EQ(next.controlInputSource[m],
                  static_cast<uint16_t>(ci.config->motors[m].controlInputSource));
        EXPECT_EQ(next.controlInputIndex[m],
                  static_cast<uint16_t>(ci.config->motors[m].controlInputIndex));
        EXPECT_EQ(next.controlInputGain[m], ci.config->motors[m].controlInputGain);
    }
}

TEST_F(SessionControlTest, AbortMessageStopsTheBoardsSequencesAndSendsTheAbortBitOnce) {
    ControllerInstance& ci = Connect(10);
    Board().ClearRecord();

    EXPECT_EQ(DispatchHostMessage(ci, MSG_ABORT_MOTION, 0, 0), 0);

    EXPECT_EQ(Board().CountCode(ostrel::ABORT_SEQUENCES), 1u);
    EXPECT_EQ(Board().CountCode(ostrel::THREADING_SYNC), 1u);
    // The next tick's packet carries the abort bit, and only that one.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int withAbort = 0;
    for (const auto& packet : OutputPackets(Board())) {
        if (packet.controlWord & ostrel::ControlAbort) ++withAbort;
    }
    EXPECT_EQ(withAbort, 1);
    // The command and the control word's abort bit each abort on the board.
    EXPECT_GE(Board().Snapshot().abortCount, 1u);
}

TEST_F(SessionControlTest, TheTickConfirmsAnArmOrReportsSystemArmError) {
    Simulate(11);
    ControllerInstance& ci = Instance();  // no timer: the test is the tick (10 ms a tick)
    struct Case {
        const char* name;
        bool armed;
        uint16_t reportArmed;
        uint32_t ms;       // countdown length; 30 ms = 3 ticks
        bool confirmsArm;  // the countdown of an accepted arm, else a disarm's or a download's
        bool error;
    };
    const Case cases[] = {
        {"host wants the drives armed, board does not report them", true, 0, 30, true, true},
        {"board reports itself armed", true, 1, 30, true, false},
        {"host does not want the drives armed", false, 0, 30, true, false},
        {"no countdown running", true, 0, 0, true, false},
        {"a disarm's or a download's countdown ends silently", true, 0, 30, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kcCntlSetEnabled(0, 1, KC_NOTIFY_NONE);
        kcCntlSetLastError(0, "");
        ErrorLatch.store(false);
        ci.armed.store(c.armed);
        ostrel::StatusReport report{};
        report.armed = c.reportArmed;
        ci.lastReport.Store(report);
        StartArmCheck(ci, c.ms, c.confirmsArm);

        const uint32_t ticks = ci.armCheckTicks.load();
        for (uint32_t tick = 1; tick < ticks; ++tick) ArmCheckTick(ci);
        EXPECT_STREQ(Host().lastError, "") << "not before the countdown ends";
        ArmCheckTick(ci);
        ArmCheckTick(ci);  // once at 0, it stays there and reports nothing more
        EXPECT_EQ(ci.armCheckTicks.load(), 0u);
        EXPECT_STREQ(Host().lastError, c.error ? "System Arm Error" : "");
        EXPECT_EQ(Host().enabled, c.error ? 0 : 1);
        EXPECT_EQ(ErrorLatch.load(), c.error);
    }
}

TEST_F(SessionControlTest, ADisarmOrDownloadCancelsTheJudgementOfAnArmStillCounting) {
    Simulate(21);
    ControllerInstance& ci = Instance();
    ci.armed.store(true);
    ci.lastReport.Store(ostrel::StatusReport{});
    kcCntlSetLastError(0, "");
    StartArmCheck(ci, 30, true);
    ArmCheckTick(ci);
    StartArmCheck(ci, 30, false);  // the plug-in disarms by itself while `armed` is still set
    for (int tick = 0; tick < 5; ++tick) ArmCheckTick(ci);
    EXPECT_STREQ(Host().lastError, "");
}

// The plug-in's own disarms while `armed` is still set, with the update cycle running: none of
// them is an arm the board failed to confirm, so the operator never sees "System Arm Error".
TEST_F(SessionControlTest, ThePluginsOwnDisarmsNeverReportSystemArmError) {
    struct Case {
        const char* name;
        int network;
        std::function<void(ControllerInstance&)> disarm;
        bool ticksGoOn;
    };
    const Case cases[] = {
        {"stop of an enabled instance", 22, [](ControllerInstance& ci) { ci.Stop(); }, false},
        {"the host's configuration message while armed", 23,
         [](ControllerInstance& ci) { DispatchHostMessage(ci, MSG_CONFIG_CHANGED, 0, 0); }, true},
        {"a download while armed", 24,
         [](ControllerInstance& ci) {
             ci.configPending.store(true);
             DownloadConfiguration(*ci.config);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (instance) instance->Stop();
        instance.reset();
        simulator.reset();
        ControllerInstance& ci = Connect(c.network);
        HostEnable(true);
        EXPECT_EQ(DispatchHostMessage(ci, MSG_ENABLE_CHANGED, 1, 0), 0);
        ASSERT_TRUE(WaitUntil([&] { return ci.lastReport.Load().armed != 0; }, 1000));
        Mark();

        c.disarm(ci);
        // Until every countdown a disarm or a download starts has run out, and ten ticks more
        // (a stopped instance has no tick left that could run one down: it waits the time the
        // longest countdown would take).
        if (c.ticksGoOn) {
            ASSERT_TRUE(WaitUntil([&] { return ci.armCheckTicks.load() == 0; }, 1500));
            const uint32_t ticks = ci.tickCount.load();
            ASSERT_TRUE(WaitUntil([&] { return ci.tickCount.load() > ticks + 10; }, 1500));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }

        for (const std::string& text : ErrorTextsSinceMark()) EXPECT_NE(text, "System Arm Error");
        EXPECT_FALSE(Board().Snapshot().armed);
    }
}

// An operator's enable at once after a connection, while the connection's own countdown runs
// out and the board is slow to arm: it ends armed with the host enabled.
TEST_F(SessionControlTest, AnEnableRightAfterTheConnectionEndsArmedUnderAnEnabledHost) {
    Simulate(25);
    ControllerInstance& ci = Instance();
    ci.loopInterval.store(333);  // a connection runs at the slow period
    ASSERT_TRUE(ci.ConnectToBoard());
    // From now on the board takes 80 ms over everything it receives: it arms, and answers the
    // arm, well after the connection's countdown of 3 fast ticks has run out.
    sim::FaultSettings slow;
    slow.delayIncoming = 1.0;
    slow.delayMs = 80;
    Board().SetFaults(slow);
    HostEnable(true);
    Mark();

    EXPECT_EQ(DispatchHostMessage(ci, MSG_ENABLE_CHANGED, 1, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));

    EXPECT_TRUE(ci.armed.load());
    EXPECT_EQ(Host().enabled, 1);
    EXPECT_TRUE(Board().Snapshot().armed);
    EXPECT_TRUE(ErrorTextsSinceMark().empty() ||
                ErrorTextsSinceMark() == std::vector<std::string>{""})
        << ErrorTextsSinceMark().front();
}

TEST_F(SessionControlTest, TheTickAppliesTheDisarmsPacketClearing) {
    Simulate(12);
    ControllerInstance& ci = Instance();
    ci.config->motors[3].controlInputSource = 2;
    ci.config->motors[3].controlInputIndex = 6;
    ci.config->motors[3].controlInputGain = -1.5f;
    // The board owns motor 5: its source must be the planner's.
    ostrel::StatusReport report{};
    report.faultWord = 1u << (ostrel::FaultBoardControlShift + 5);
    ci.lastReport.Store(report);
    std::memset(ci.outputPacket, 0xAA, ostrel::OutputUpdateMinBytes);

    ArmCheckTick(ci);
    EXPECT_EQ(ci.outputPacket[72], 0xAA) << "nothing is cleared unless a disarm asked";

    ci.disarmPacketReset.store(true);
    ArmCheckTick(ci);
    EXPECT_FALSE(ci.disarmPacketReset.load());
    ostrel::OutputUpdatePacket packet;
    std::memcpy(&packet, ci.outputPacket, sizeof packet);
    EXPECT_EQ(packet.outputs, 0xAAAAAAAAu) << "the digital outputs stay";
    EXPECT_EQ(packet.ledWord, 0u);
    EXPECT_EQ(packet.spindleAnalog, 0.0f);
    EXPECT_EQ(packet.controlWord, 0u);
    EXPECT_EQ(packet.controlInputSource[3], 2);
    EXPECT_EQ(packet.controlInputIndex[3], 6);
    EXPECT_EQ(packet.controlInputGain[3], -1.5f);
    EXPECT_EQ(packet.controlInputSource[5], 1);
    const auto* block = reinterpret_cast<const uint8_t*>(&packet.motion);
    for (size_t i = 0; i < sizeof packet.motion; ++i) EXPECT_EQ(block[i], 0) << "motion byte " << i;
}

// The board is disarmed behind the plug-in's back: another program on this computer sends it a
// disarm.
void DisarmFromAnotherProgram(sim::SimBoard& board, const std::string& strangerAddress) {
    DeviceLink stranger;
    ASSERT_TRUE(stranger.Open(strangerAddress.c_str(), 0));
    ASSERT_TRUE(SendDisarmDrives(stranger, board.Address()));
    ASSERT_TRUE(board.WaitFor([](const sim::BoardSnapshot& s) { return !s.armed; }, 1000));
}

TEST_F(SessionControlTest, TheBoardDisarmingItselfUnderAnArmedHostIsAnOperatorError) {
    ControllerInstance& ci = Connect(13);
    ci.armed.store(true);
    ASSERT_TRUE(ArmDrives(true, ci, 0, true));
    ASSERT_TRUE(WaitUntil([&] { return ci.lastReport.Load().armed != 0; }, 1000));
    kcCntlSetEnabled(0, 1, KC_NOTIFY_NONE);

    DisarmFromAnotherProgram(Board(), "127.70.13.3");

    const char* text =
        "ERROR: Disarmed Drives unexpectedly.  Please do not run any other software on this "
        "computer while Korvo is controlling the mill";
    ASSERT_TRUE(WaitUntil([&] { return std::string(Host().lastError) == text; }, 2000))
        << Host().lastError;
    EXPECT_EQ(Host().enabled, 0);
    EXPECT_TRUE(ErrorLatch.load());
    EXPECT_NE(Traces().find("OSTREL, has disarmed\n"), std::string::npos);
}

TEST_F(SessionControlTest, TheBoardDisarmingItselfUnderAnUnarmedHostIsOnlyTraced) {
    ControllerInstance& ci = Connect(14);
    ASSERT_TRUE(ArmDrives(true, ci, 0, true));
    ASSERT_TRUE(WaitUntil([&] { return ci.lastReport.Load().armed != 0; }, 1000));
    ci.armed.store(false);
    kcCntlSetEnabled(0, 1, KC_NOTIFY_NONE);
    const size_t before = Count(Traces(), "OSTREL, has disarmed\n");

    DisarmFromAnotherProgram(Board(), "127.70.14.3");

    ASSERT_TRUE(
        WaitUntil([&] { return Count(Traces(), "OSTREL, has disarmed\n") > before; }, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_STREQ(Host().lastError, "");
    EXPECT_EQ(Host().enabled, 1);
    EXPECT_FALSE(ErrorLatch.load());
}

// An operator error reaches the host whole, however long, with its quotes and line breaks; the
// host's call record gives it back as it was sent.
TEST_F(SessionControlTest, AnOperatorErrorReachesTheHostWhole) {
    ControllerInstance& ci = Instance();
    std::string text = "ERROR: \"P11\" input\tstuck\nCheck the wiring \\ then retry.";
    while (text.size() < 1000) text += " Still stuck.";
    Mark();
    ReportError(ci, text.c_str());
    EXPECT_EQ(ErrorTextsSinceMark(), std::vector<std::string>{text});
    EXPECT_EQ(Host().enabled, 0);
}

}  // namespace
