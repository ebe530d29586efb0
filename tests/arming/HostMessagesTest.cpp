// The host messages of an instance in this process: the enable message and when it arms or
// disarms, the threading switch-off before and after the first connection, the routing of
// changed signals, and messages that reach an instance being killed.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "link/Protocol.h"
#include "runtime/ErrorReporting.h"
#include "runtime/HostMessages.h"
#include "tests/arming/ArmingFixture.h"

namespace {

class HostMessagesTest : public ArmingFixture {};

TEST_F(HostMessagesTest, EnableMessageArmsOrDisarmsOnlyWhenTheStateChanges) {
    ControllerInstance& ci = Connect(15);
    struct Step {
        int param1;
        bool armedAfter;
        int armsSent;     // ARM_DRIVES with the arm flag
        int disarmsSent;  // ARM_DRIVES without it
    };
    const Step steps[] = {
        {1, true, 1, 0},   // disabled -> enabled: arm
        {1, true, 0, 0},   // the same state again: nothing at all
        {0, false, 0, 1},  // enabled -> disabled: disarm
        {0, false, 0, 0},  // again: nothing
        {2, true, 1, 0},   // any non-zero state enables
        {2, true, 1, 0},   // and, compared as a number with an armed 1, arms once more
    };
    int step = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(step++));
        Board().ClearRecord();
        Mark();
        EXPECT_EQ(DispatchHostMessage(ci, MSG_ENABLE_CHANGED, s.param1, 0), 0);
        EXPECT_EQ(ci.armed.load(), s.armedAfter) << Traces();
        int arms = 0;
        int disarms = 0;
        for (const auto& packet : ArmPackets()) (packet.armFlag == 1 ? arms : disarms)++;
        EXPECT_EQ(arms, s.armsSent);
        EXPECT_EQ(disarms, s.disarmsSent);
        if (s.armsSent + s.disarmsSent == 0) {
            EXPECT_EQ(Board().CountCode(ostrel::ABORT_SEQUENCES), 0u);
            EXPECT_TRUE(EventsSinceMark("koMotionClearPlanner").empty());
        }
        // The operator's next change comes after the board has reported this one: a report of
        // the board's own disarm that is still on its way would otherwise meet the next arm.
        EXPECT_TRUE(
            WaitUntil([&] { return (ci.lastReport.Load().armed != 0) == s.armedAfter; }, 2000));
    }
    EXPECT_TRUE(Board().Snapshot().armed);
}

TEST_F(HostMessagesTest, ThreadingOffIsSentOnlyToAConnectedBoard) {
    Simulate(16);
    ControllerInstance& ci = Instance();
    EXPECT_EQ(DispatchHostMessage(ci, MSG_THREADING_OFF, 0, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(Board().Datagrams().empty()) << "before the first connection nothing is sent";

    ASSERT_TRUE(ci.ConnectToBoard());
    Board().ClearRecord();
    EXPECT_EQ(DispatchHostMessage(ci, MSG_THREADING_OFF, 7, 8), 0);
    ASSERT_TRUE(WaitUntil([&] { return Board().CountCode(ostrel::THREADING_SYNC) == 1; }, 1000));
    const auto sent = Board().DatagramsWithCode(ostrel::THREADING_SYNC);
    ASSERT_EQ(sent[0].bytes.size(), 32u);
    EXPECT_EQ(ostrel::ReadWord(sent[0].bytes.data(), 0), ostrel::PacketMagic);
    for (size_t i = 8; i < 32; ++i) EXPECT_EQ(sent[0].bytes[i], 0) << "byte " << i;
    EXPECT_EQ(sent[0].localPort, ostrel::CommandPort);
}

TEST_F(HostMessagesTest, SignalChangesAreRoutedToTheMpgGateAndTheSpindle) {
    Simulate(17);
    ControllerInstance& ci = Instance();
    struct Case {
        const char* name;
        bool thcMode;
        bool armed;
        uint16_t boardArmed;
        int signal;
        bool state;
        bool mpgInhibit;  // expected afterwards
        bool spindleOn;
        int direction;
    };
    // Every case starts from: gate off, spindle off, direction +1.
    const Case cases[] = {
        {"MPG gate on", false, false, 0, SIG_MPG_INHIBIT, true, true, false, 1},
        {"spindle on", false, false, 0, SIG_SPINDLE_ON, true, false, true, 1},
        {"reverse on", false, false, 0, SIG_SPINDLE_REV, true, false, false, -1},
        {"reverse off changes nothing", false, false, 0, SIG_SPINDLE_REV, false, false, false, 1},
        {"forward on", false, false, 0, SIG_SPINDLE_FWD, true, false, false, 1},
        {"another signal", false, false, 0, SIG_PROBE, true, false, false, 1},
        {"torch mode: reverse is the torch's", true, true, 1, SIG_SPINDLE_REV, true, false, false,
         1},
        {"torch mode: spindle ignored while not armed", true, false, 1, SIG_SPINDLE_ON, true, false,
         false, 1},
        {"torch mode: spindle ignored while the board is not armed", true, true, 0, SIG_SPINDLE_ON,
         true, false, false, 1},
        {"torch mode: the spindle signal switches the torch", true, true, 1, SIG_SPINDLE_ON, true,
         false, true, 1},
        {"torch mode: the MPG gate only while armed", true, false, 0, SIG_MPG_INHIBIT, true, false,
         false, 1},
        {"torch mode armed: the MPG gate", true, true, 1, SIG_MPG_INHIBIT, true, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ci.mpgInhibit.store(false);
        ci.spindleOn.store(false);
        ci.spindleDirection.store(1);
        ci.thcModeEnabled.store(c.thcMode);
        ci.armed.store(c.armed);
        ostrel::StatusReport report{};
        report.armed = c.boardArmed;
        ci.lastReport.Store(report);

        EXPECT_EQ(DispatchHostMessage(ci, MSG_SIGNAL_CHANGED, c.signal, c.state ? 1 : 0), 0);

        EXPECT_EQ(ci.mpgInhibit.load(), c.mpgInhibit);
        EXPECT_EQ(ci.spindleOn.load(), c.spindleOn);
        EXPECT_EQ(ci.spindleDirection.load(), c.direction);
    }
}

TEST_F(HostMessagesTest, KillWaitsForAMessageInProgressAndLaterMessagesDoNothing) {
    ControllerInstance& ci = Connect(18);
    // The board stays silent: the arm waits its whole second on the command link.
    Board().GoSilent(3000);
    std::atomic<bool> done{false};
    std::thread host([&] {
        DispatchHostMessage(ci, MSG_ENABLE_CHANGED, 1, 0);
        done.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ci.Stop();
    ci.Kill();
    EXPECT_TRUE(done.load()) << "Kill returned while the arm still used the command link";
    host.join();
    EXPECT_EQ(ci.CommandLink, nullptr);
    EXPECT_EQ(ci.config, nullptr);

    Mark();
    const int messages[] = {MSG_ABORT_MOTION,
                            MSG_CONFIG_CHANGED,
                            MSG_DISABLE,
                            MSG_ENABLE_CHANGED,
                            MSG_HOME_AXIS,
                            MSG_OUTPUT_CHANGED,
                            MSG_PROBE_SELECT,
                            MSG_SIGNAL_CHANGED,
                            MSG_THREADING_OFF,
                            MSG_REGISTER_CHANGED,
                            MSG_SPINDLE_SPEED,
                            999,
                            1024};
    for (const int message : messages) {
        EXPECT_EQ(DispatchHostMessage(ci, message, 0, 0), 0) << message;
        EXPECT_EQ(DispatchHostMessage(ci, message, 1, 1), 0) << message;
    }
    EXPECT_EQ(kcEventLastSeq(), markSeq) << "a killed instance calls nothing in the host";
}

}  // namespace
