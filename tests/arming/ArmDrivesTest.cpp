// Arming a real instance against a simulated board: what ARM_DRIVES carries (session id, the
// output enable mask with the axis override), what an accepted arm does to the host, every
// refusal and its text, the disconnect and new session after a session mismatch, the download
// before an arm while one is pending, and arming without a connection.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigurationRecord.h"
#include "config/SharedField.h"
#include "link/ArmDrives.h"
#include "link/DeviceLink.h"
#include "link/Protocol.h"
#include "runtime/ErrorReporting.h"
#include "runtime/HostMessages.h"
#include "tests/arming/ArmingFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// ---- The output enable mask -------------------------------------------------------------

struct HostMachine {
    KoAxisInfo axes[KO_MAX_AXES] = {};
    KoMotorInfo motors[KO_MAX_MOTORS] = {};

    HostMachine& Motors(std::initializer_list<int> enabled) {
        for (int m : enabled) motors[m].enabled = 1;
        return *this;
    }
    HostMachine& Axis(int a, bool enabled, std::vector<int32_t> ids) {
        axes[a].enabled = enabled ? 1 : 0;
        for (int32_t& slot : axes[a].motorIds) slot = -1;
        for (size_t i = 0; i < ids.size(); ++i) axes[a].motorIds[i] = ids[i];
        return *this;
    }
};

TEST(OutputEnableMask, EnabledMotorsLessTheMotorsOfOverriddenEnabledAxes) {
    struct Case {
        const char* name;
        HostMachine host;
        int axisDisableMask;
        uint16_t expected;
    };
    const Case cases[] = {
        {"all motors disabled", HostMachine{}, 0, 0x00},
        {"enabled motors only", HostMachine{}.Motors({0, 1, 2, 5}), 0, 0x27},
        {"axis 2 overridden holds motors 1 and 4; -1 and 9 are skipped",
         HostMachine{}.Motors({0, 1, 2, 3, 4}).Axis(2, true, {1, 4, -1, 9, 40, -7}), 0x04, 0x0D},
        {"an overridden axis the host has disabled keeps its motors",
         HostMachine{}.Motors({0, 1, 2}).Axis(1, false, {1}), 0x02, 0x07},
        {"an override bit on an axis that is not overridden changes nothing",
         HostMachine{}.Motors({0, 1, 2}).Axis(0, true, {0}).Axis(1, true, {1}), 0x01, 0x06},
        {"motor 7 of axis 7", HostMachine{}.Motors({6, 7}).Axis(7, true, {7}), 0x80, 0x40},
        {"mask bits above axis 7 name no axis", HostMachine{}.Motors({0}).Axis(0, true, {0}), 0x100,
         0x01},
        {"a disabled motor cleared by an override stays clear",
         HostMachine{}.Motors({0}).Axis(3, true, {3, 0}), 0x08, 0x00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComputeOutputEnableMask(c.host.axes, c.host.motors, c.axisDisableMask),
                  c.expected)
            << c.name;
    }
}

TEST(ArmFailureTexts, EachRefusalHasItsText) {
    EXPECT_STREQ(ArmFailureText(DeviceLink::kNoAnswer, 0).c_str(),
                 "ERROR: Unable to ARM. No Response from device");
    EXPECT_STREQ(ArmFailureText(DeviceLink::kRefused, 504).c_str(),
                 "ERROR: Output Index in use by more than one axis. Check Axis Configuration");
    EXPECT_STREQ(ArmFailureText(DeviceLink::kRefused, 351).c_str(),
                 "ERROR: Session ID Mismatch.  Please retry");
    EXPECT_STREQ(ArmFailureText(DeviceLink::kRefused, 4000000000u).c_str(),
                 "ERROR: Unable to ARM drive (code=4000000000). Please retry");
}

// ---- Against the board ------------------------------------------------------------------

class ArmDrivesTest : public ArmingFixture {};

TEST_F(ArmDrivesTest, AcceptedArmCarriesTheSessionAndMaskAndHandsTheBoardsPositionsToTheHost) {
    ControllerInstance& ci = Connect(1);
    Board().SetMotorPosition(1, 1234);
    ASSERT_TRUE(WaitUntil([&] { return ci.lastReport.Load().position[1] == 1234; }, 2000));
    ASSERT_TRUE(ErrorLatch.load()) << "the connection banner is an operator message";
    Mark();

    ci.armed.store(true);
    ASSERT_TRUE(ArmDrives(true, ci, 0, true));

    // The default host machine: motors 0..2 enabled.
    const auto arms = ArmPackets();
    ASSERT_EQ(arms.size(), 1u);
    EXPECT_EQ(arms[0].header.magic, ostrel::PacketMagic);
    EXPECT_EQ(arms[0].armFlag, 1);
    EXPECT_EQ(arms[0].armMarker, 1);
    EXPECT_EQ(arms[0].sessionId, ci.sessionId.load());
    EXPECT_EQ(arms[0].outputEnableMask, 0x07);
    EXPECT_EQ(arms[0].unused, 0);
    EXPECT_EQ(ci.outputEnableMask.load(), 0x07);
    EXPECT_TRUE(Board().Snapshot().armed);

    // Every motor's position goes to the host, then the planner is cleared and synchronised.
    const auto positions = EventsSinceMark("koMotionSetPos");
    bool sawMotor1 = false;
    for (const testsupport::RecordedCall& e : positions) {
        if (NumArg(e, "motor") == 1 && NumArg(e, "counts") == 1234) sawMotor1 = true;
    }
    EXPECT_TRUE(sawMotor1);
    EXPECT_GE(positions.size(), 8u);
    EXPECT_EQ(EventsSinceMark("koMotionClearPlanner").size(), 1u);
    EXPECT_GE(EventsSinceMark("koMotionSync").size(), 1u);
    const auto rates = EventsSinceMark("koMotionSetThreadingRate");
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_DOUBLE_EQ(NumArg(rates[0], "rate"), 1.2);
    EXPECT_NE(Traces().find("Position Synced: [X]=0, [Y]=1234, [Z]=0\n"), std::string::npos);

    // The operator's last error is cleared with the latch.
    EXPECT_FALSE(ErrorLatch.load());
    EXPECT_STREQ(Host().lastError, "");

    // The board reports itself armed within the check time: no arm error follows.
    ASSERT_TRUE(WaitUntil([&] { return ci.lastReport.Load().armed != 0; }, 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_STREQ(Host().lastError, "");
    EXPECT_EQ(ci.armCheckTicks.load(), 0u);
}

TEST_F(ArmDrivesTest, TheMaskOnTheWireFollowsTheHostsMotorsAndTheAxisOverride) {
    ControllerInstance& ci = Connect(2);
    struct Case {
        const char* name;
        std::vector<int> enabledMotors;  // the rest disabled
        int axisDisableMask;
        uint16_t expected;
    };
    // Host axis 2 holds motors 2 (master), 4 and 1.
    const int32_t axis2[KO_AXIS_MOTOR_SLOTS] = {2, 4, 1, -1, -1, -1};
    ASSERT_EQ(kcAxisSetMotors(0, 2, axis2), KO_OK);
    const Case cases[] = {
        {"all motors disabled: mask 0, the board's answer decides", {}, 0, 0x00},
        {"five motors", {0, 1, 2, 3, 4}, 0, 0x1F},
        {"axis 2 overridden", {0, 1, 2, 3, 4}, 0x04, 0x09},
        {"axes 0 and 2 overridden", {0, 1, 2, 3, 4}, 0x05, 0x08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int m = 0; m < KO_MAX_MOTORS; ++m) kcMotorSetEnabled(0, m, 0);
        for (int m : c.enabledMotors) kcMotorSetEnabled(0, m, 1);
        Board().ClearRecord();
        ci.axisDisableOverride.store(0x55);
        Mark();

        ASSERT_TRUE(ArmDrives(true, ci, c.axisDisableMask, false));

        const auto arms = ArmPackets();
        ASSERT_EQ(arms.size(), 1u);
        EXPECT_EQ(arms[0].outputEnableMask, c.expected);
        EXPECT_EQ(Board().Snapshot().outputEnableMask, c.expected);
        // Without position synchronisation the planner is left alone.
        EXPECT_EQ(EventsSinceMark("koMotionClearPlanner").size(), 0u);
        if (c.axisDisableMask > 0) {
            // The override register's reaction stores the override after the arm.
            EXPECT_EQ(ci.axisDisableOverride.load(), 0x55);
            EXPECT_NE(Traces().find("New Axis Disable Override set: " + std::to_string(c.expected) +
                                    "\n"),
                      std::string::npos);
        } else {
            EXPECT_EQ(ci.axisDisableOverride.load(), 0);
        }
    }
}

TEST_F(ArmDrivesTest, TwoArmsInARowAreBothSentAndBothWaitForTheirAnswer) {
    ControllerInstance& ci = Connect(3);
    // Every answer of the board leaves 60 ms late.
    sim::FaultSettings slow;
    slow.delayOutgoing = 1.0;
    slow.delayMs = 60;
    Board().SetFaults(slow);

    for (int arm = 0; arm < 2; ++arm) {
        const auto start = Clock::now();
        EXPECT_TRUE(ArmDrives(true, ci, 0, true)) << "arm " << arm;
        EXPECT_GE(Seconds(start), 0.055) << "arm " << arm << " returned before its answer";
    }
    EXPECT_EQ(ArmPackets().size(), 2u);
}

TEST_F(ArmDrivesTest, RefusedOrUnansweredArmsReportClearArmedAndDisableTheHost) {
    ControllerInstance& ci = Connect(4);
    struct Case {
        uint32_t status;  // 0: the board stays silent
        const char* text;
    };
    const Case cases[] = {
        {504, "ERROR: Output Index in use by more than one axis. Check Axis Configuration"},
        {77, "ERROR: Unable to ARM drive (code=77). Please retry"},
        {0, "ERROR: Unable to ARM. No Response from device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.status != 0) {
            Board().RefuseCommand(ostrel::ARM_DRIVES, c.status, 1);
        } else {
            Board().GoSilent(1500);
        }
        kcCntlSetEnabled(0, 1, KC_NOTIFY_NONE);
        ErrorLatch.store(false);
        ci.armed.store(true);

        const auto start = Clock::now();
        EXPECT_FALSE(ArmDrives(true, ci, 0, true));
        if (c.status == 0) {
            EXPECT_GE(Seconds(start), 0.9) << "1000 polls, 1 ms apart";
        }

        EXPECT_FALSE(ci.armed.load());
        EXPECT_STREQ(Host().lastError, c.text);
        EXPECT_EQ(Host().enabled, 0);
        EXPECT_TRUE(ErrorLatch.load());
        EXPECT_TRUE(ci.connected.load());
        EXPECT_FALSE(Board().Snapshot().armed);
        if (c.status == 0) {
            ASSERT_TRUE(
                Board().WaitFor([](const sim::BoardSnapshot& s) { return !s.silent; }, 2000));
        }
    }
}

TEST_F(ArmDrivesTest, SessionMismatchDisconnectsAndTheNextConnectionDrawsANewSession) {
    ControllerInstance& ci = Connect(5);
    const uint32_t oldSession = ci.sessionId.load();
    Board().RefuseCommand(ostrel::ARM_DRIVES, ostrel::ArmStatusSessionMismatch, 1);
    ci.armed.store(true);
    Mark();

    EXPECT_FALSE(ArmDrives(true, ci, 0, true));

    EXPECT_FALSE(ci.connected.load());
    EXPECT_TRUE(ci.configPending.load());
    EXPECT_FALSE(ci.armed.load());
    // The disconnect reports first; the operator is left with the reason.
    const auto texts = EventsSinceMark("koCntlSetLastError");
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(TextArg(texts[texts.size() - 2], "text"), "ERROR: OSTREL disconnected");
    EXPECT_EQ(TextArg(texts.back(), "text"), "ERROR: Session ID Mismatch.  Please retry");

    // The update cycle connects again by itself (download, then a session id of its own).
    ASSERT_TRUE(
        WaitUntil([&] { return ci.connected.load() && ci.sessionId.load() != oldSession; }, 6000));
    ASSERT_TRUE(Board().WaitFor(
        [&](const sim::BoardSnapshot& s) { return s.sessionId == ci.sessionId.load(); }, 2000));
    HostEnable(true);  // the new connection's banner disabled the host
    ci.armed.store(true);
    EXPECT_TRUE(ArmDrives(true, ci, 0, true));
    EXPECT_EQ(ArmPackets().back().sessionId, ci.sessionId.load());
}

TEST_F(ArmDrivesTest, TheBoardsAnswerToADisarmIsNeverTakenForTheNextArmsAnswer) {
    ControllerInstance& ci = Connect(6);
    ASSERT_TRUE(ArmDrives(true, ci, 0, true));
    // The disarm is answered too, though nobody waits for that answer.
    ASSERT_TRUE(ArmDrives(false, ci, 0, true));
    ASSERT_TRUE(Board().WaitFor([](const sim::BoardSnapshot& s) { return !s.armed; }, 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    Board().RefuseCommand(ostrel::ARM_DRIVES, 504, 1);
    ci.armed.store(true);
    EXPECT_FALSE(ArmDrives(true, ci, 0, true));
    EXPECT_STREQ(Host().lastError,
                 "ERROR: Output Index in use by more than one axis. Check Axis Configuration");
}

TEST_F(ArmDrivesTest, WithoutAConnectionArmAndDisarmOnlyReport) {
    Simulate(7);
    ControllerInstance& ci = Instance();
    for (const bool arm : {false, true}) {
        SCOPED_TRACE(arm ? "arm" : "disarm");
        kcCntlSetEnabled(0, 1, KC_NOTIFY_NONE);
        kcCntlSetLastError(0, "");
        ErrorLatch.store(false);
        EXPECT_FALSE(ArmDrives(arm, ci, 0, true));
        EXPECT_STREQ(Host().lastError, "ERROR: No OSTREL connection present.");
        EXPECT_EQ(Host().enabled, 0);
        EXPECT_TRUE(ErrorLatch.load());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(Board().Datagrams().empty()) << "nothing was sent";
}

// A lost connection has disabled the host with its reason; the host's disable that follows
// (the host tells the plug-in of every enable change) finds nothing to disarm and leaves the
// reason the operator sees.
TEST_F(ArmDrivesTest, ADisarmAfterAReportedErrorKeepsTheReason) {
    Simulate(26);
    ControllerInstance& ci = Instance();
    kcCntlSetEnabled(0, 1, KC_NOTIFY_NONE);
    ReportError(ci, "ERROR: OSTREL disconnected");
    ASSERT_TRUE(ErrorLatch.load());
    EXPECT_FALSE(ArmDrives(false, ci, 0, true));
    EXPECT_STREQ(Host().lastError, "ERROR: OSTREL disconnected");
    // An arm still says why it cannot.
    EXPECT_FALSE(ArmDrives(true, ci, 0, true));
    EXPECT_STREQ(Host().lastError, "ERROR: No OSTREL connection present.");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(Board().Datagrams().empty()) << "nothing was sent";
}

TEST_F(ArmDrivesTest, APendingConfigurationIsDownloadedBeforeTheArm) {
    ControllerInstance& ci = Connect(8);

    // A refused system record: the arm is not sent, the download stays pending.
    ci.configPending.store(true);
    Board().ClearRecord();
    Board().RefuseCommand(ostrel::DOWNLOAD_SYSTEM_CONFIG, 5, 1);
    ci.armed.store(true);
    EXPECT_FALSE(ArmDrives(true, ci, 0, true));
    EXPECT_STREQ(Host().lastError,
                 "Error downloading Config Data to OSTREL. Enable Korvo to Retry");
    EXPECT_TRUE(ci.configPending.load());
    for (const auto& arm : ArmPackets()) EXPECT_EQ(arm.armFlag, 0) << "only the download's disarm";

    // Accepted, from an arm that did not come with `armed` set (nothing to disarm): the whole
    // download goes first, then the arm.
    Board().ClearRecord();
    HostEnable(true);
    ci.armed.store(false);
    EXPECT_TRUE(ArmDrives(true, ci, 0, true));
    EXPECT_FALSE(ci.configPending.load());
    uint64_t lastRecord = 0;
    uint64_t armSequence = 0;
    for (const sim::ReceivedDatagram& d : Board().Datagrams()) {
        if (d.code == ostrel::DOWNLOAD_AXIS_CONFIG) lastRecord = d.sequence;
        if (d.code == ostrel::ARM_DRIVES && d.bytes.size() >= 10 && d.bytes[8] == 1) {
            armSequence = d.sequence;
        }
    }
    EXPECT_GT(lastRecord, 0u);
    EXPECT_GT(armSequence, lastRecord);
    EXPECT_TRUE(Board().Snapshot().armed);
    EXPECT_EQ(Host().enabled, 1);
}

// The operator's enable with a download pending: the download disarms because `armed` is set,
// and disables the host with it. The board must not be armed behind the disabled host; the
// operator is told to enable again, and that enable arms.
TEST_F(ArmDrivesTest, AnEnableWithADownloadPendingNeverArmsUnderTheDisabledHost) {
    ControllerInstance& ci = Connect(19);
    ci.configPending.store(true);
    Board().ClearRecord();
    HostEnable(true);
    Mark();

    EXPECT_EQ(DispatchHostMessage(ci, MSG_ENABLE_CHANGED, 1, 0), 0);

    EXPECT_FALSE(ci.configPending.load()) << "the download itself went through";
    EXPECT_EQ(Host().enabled, 0);
    EXPECT_FALSE(ci.armed.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(Board().Snapshot().armed) << "armed behind a disabled host";
    for (const auto& arm : ArmPackets()) EXPECT_EQ(arm.armFlag, 0) << "no arm was sent";
    EXPECT_EQ(ErrorTextsSinceMark(),
              std::vector<std::string>{
                  "Config Data downloaded to OSTREL. Enable Korvo to arm the drives"});

    // The next enable finds nothing pending and arms.
    HostEnable(true);
    EXPECT_EQ(DispatchHostMessage(ci, MSG_ENABLE_CHANGED, 1, 0), 0);
    EXPECT_TRUE(ci.armed.load());
    EXPECT_TRUE(Board().Snapshot().armed);
    EXPECT_EQ(Host().enabled, 1);
}

// The host is disabled while the arm waits for its answer: an accepted arm must not leave the
// board armed behind it.
TEST_F(ArmDrivesTest, AHostDisabledWhileTheArmWaitsGetsTheDrivesDisarmedAgain) {
    ControllerInstance& ci = Connect(23);
    SlowAnswers(ostrel::ARM_DRIVES, 150);
    ci.armed.store(true);
    std::thread operatorDisables([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        HostEnable(false);
    });

    EXPECT_FALSE(ArmDrives(true, ci, 0, true));
    operatorDisables.join();

    EXPECT_FALSE(ci.armed.load());
    const auto arms = ArmPackets();
    ASSERT_EQ(arms.size(), 2u);
    EXPECT_EQ(arms[0].armFlag, 1);
    EXPECT_EQ(arms[1].armFlag, 0) << "the arm is taken back";
    EXPECT_TRUE(Board().WaitFor([](const sim::BoardSnapshot& s) { return !s.armed; }, 1000));
    EXPECT_EQ(Host().enabled, 0);
}

}  // namespace

// The configuration check before the arm: an error (two motors on one DAC channel) keeps the
// arm off the wire and names itself to the operator; every finding is in the trace, a warning
// only the first time. Put right, the next arm goes through.
TEST_F(ArmDrivesTest, AConfigurationErrorBlocksTheArmAndAWarningIsTracedOnce) {
    ControllerInstance& ci = Connect(24);
    ConfigurationRecord& record = *ci.config;
    // Stored as a window stores them: the connected tick reads the record meanwhile.
    auto storeOutput = [&record](int m, int32_t index) {
        ostrel::StoreShared(record.motors[m].controlOutputSource, 2);
        ostrel::StoreShared(record.motors[m].controlOutputIndex, index);
    };
    storeOutput(0, 0);
    storeOutput(1, 0);
    ostrel::StoreShared(record.maxBufferLevel, 5);  // a warning at the fixture's poll rate
    Board().ClearRecord();
    for (int attempt = 0; attempt < 2; ++attempt) {
        HostEnable(true);
        ci.armed.store(true);
        EXPECT_FALSE(ArmDrives(true, ci, 0, true));
        EXPECT_FALSE(ci.armed.load());
        EXPECT_STREQ(Host().lastError,
                     "ERROR: Configuration check: Motors 0 and 1 both drive output channel 0 "
                     "(ControlOutputSource 2): give each motor its own ControlOutputIndex.");
        EXPECT_EQ(Host().enabled, 0);
    }
    EXPECT_TRUE(ArmPackets().empty()) << "nothing was sent";
    EXPECT_FALSE(Board().Snapshot().armed);
    auto count = [](const std::string& text) {
        const std::string traces = Traces();
        size_t n = 0;
        for (size_t at = traces.find(text); at != std::string::npos; at = traces.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("Configuration check: ERROR: Motors 0 and 1"), 2u) << Traces();
    EXPECT_EQ(count("Configuration check: WARNING: MaxBufferLevel=5"), 1u) << Traces();

    storeOutput(1, 1);
    HostEnable(true);
    ci.armed.store(true);
    EXPECT_TRUE(ArmDrives(true, ci, 0, true));
    EXPECT_TRUE(Board().Snapshot().armed);
    EXPECT_EQ(count("Configuration check: WARNING: MaxBufferLevel=5"), 1u);
}
