// The configuration download against a simulated board: what the board holds afterwards, the
// order of the records and the PID channel chosen for each motor, how a refusal or a silent
// board ends the download and what the operator is told, the configuration message, the disarm
// before a download, and the slave-position synchronisation.
#include <chrono>
#include <thread>

#include "config/DownloadConfiguration.h"
#include "config/SharedField.h"
#include "link/BoardCommands.h"
#include "runtime/ErrorReporting.h"
#include "runtime/HostMessages.h"
#include "tests/download/DownloadFixture.h"

using namespace downloadtest;

namespace {

// The fixture provides Prepare, MakeInstance, Record, Board, Host, MapAxis and the datagram
// helpers used below.
class DownloadConfigurationTest : public DownloadFixture {};

// Gives the download order when every motor has its own PID channel: SYSTEM and SPINDLE, then for
// motors 0 to 7 the PID record followed by the AXIS record, 18 names in all.
std::vector<std::string> DefaultSequence() {
    std::vector<std::string> out = {"SYSTEM", "SPINDLE"};
    for (int m = 0; m < 8; ++m) {
        out.push_back("PID " + std::to_string(m));
        out.push_back("AXIS " + std::to_string(m));
    }
    return out;
}

// True when `texts` appear in `all` in this order, each after the one before.
bool InOrder(const std::string& all, const std::vector<std::string>& texts) {
    // `at` moves past each match, so the texts must appear in the given order without overlapping.
    // An empty list counts as in order.
    size_t at = 0;
    for (const std::string& text : texts) {
        at = all.find(text, at);
        if (at == std::string::npos) return false;
        at += text.size();
    }
    return true;
}

TEST_F(DownloadConfigurationTest, TheBoardHoldsTheRecordAndTheHostsMachineAfterAConnection) {
    Prepare(1);
    ConfigurationRecord& r = Record();
    // Polarity is -1 for encoders 0, 3, 6, 9, 12 and 15, and debounce runs from 10 to 25, so a
    // misplaced array entry would show.
    for (int e = 0; e < 16; ++e) {
        r.encoderPolarity[e] = e % 3 == 0 ? -1 : 1;
        r.encoderDebounce[e] = 10 + e;
    }
    r.sensorDebounce = 7;
    r.analogSpindleScale = 123.5;
    r.spindleAxis = 5;
    r.spindleType = 2;
    r.dacWatchdogTimeLimit = 33;
    // The widths vary and include 0, yet every generator must receive 30000. The download
    // therefore overwrites them with 300 and sends that value times 100.
    const double widths[8] = {7.5, 0.0, 1.0, 5.0, 5.0, 5.0, 2.0, 9.0};
    for (int m = 0; m < 8; ++m) r.stepGenPulseWidth[m] = widths[m];
    r.rpmSyncSource = 2;
    r.rpmSyncIndex = 4;
    r.threadingCountPerRev = 4096;
    r.threadingRPMSampling = 25;
    for (int c = 0; c < 8; ++c) {
        r.pidChannels[c].pGain = 100 + c;
        r.pidChannels[c].dGain = -c;
        r.pidChannels[c].lowPassFilter = 7 * c;
        r.pidChannels[c].maxFollowingError = 500 + c;
    }
    for (int m = 0; m < 8; ++m) {
        r.motors[m].backLashCount = m;
        r.motors[m].maxFollowingError = 900 + m;
        // Motor m gets 1000 x (m + 1) counts per unit, 50000 counts/s and 500000 counts/s^2. For
        // motor 1 that gives 50000 / 2000 = 25 velocity per count, 500000 / 2000 = 250
        // acceleration per count and 500000 / 1000000 = 0.5 in millionths.
        ASSERT_EQ(kcMotorSetScale(0, m, 1000.0 * (m + 1), 50000.0, 500000.0), KO_OK);
        // Motor 1 gets host values 11 and 21 and flag 1, while even-numbered motors get flag 0.
        ASSERT_EQ(kcMotorSetValues(0, m, 10 + m, 20 + m, m % 2), KO_OK);
    }
    // Emergency stop on input 5, active-low; spindle forward on input 6; reverse mapped but off.
    ASSERT_EQ(kcSignalConfigure(0, SIG_ESTOP, 1, 1, Io("[P11] Input 5")), KO_OK);
    ASSERT_EQ(kcSignalConfigure(0, SIG_SPINDLE_FWD, 1, 0, Io("[P11] Input 6")), KO_OK);
    ASSERT_EQ(kcSignalConfigure(0, SIG_SPINDLE_REV, 0, 0, Io("[P11] Input 7")), KO_OK);
    // Motor 1's home on input 9, motor 0's plus limit on input 12 (active-low), motor 2's minus
    // limit on an output, which is no input the board could watch.
    ASSERT_EQ(kcSignalConfigure(0, SIG_MOTOR_HOME_0 + 1, 1, 0, Io("[P11] Input 9")), KO_OK);
    ASSERT_EQ(kcSignalConfigure(0, SIG_MOTOR_LIMIT_PLUS_0 + 0, 1, 1, Io("[P11] Input 12")), KO_OK);
    ASSERT_EQ(kcSignalConfigure(0, SIG_MOTOR_LIMIT_MINUS_0 + 2, 1, 0, Io("[P11] Output 3")), KO_OK);

    // The connection performs the whole download, and the simulator's snapshot then shows what the
    // board received.
    ASSERT_TRUE(instance->ConnectToBoard());
    const sim::BoardConfig got = Board().Snapshot().config;
    ASSERT_TRUE(got.systemReceived);
    ASSERT_TRUE(got.spindleReceived);

    struct Field {
        std::string name;
        long long expected;
        long long actual;
    };
    const ostrel::SystemConfigPacket& s = got.system;
    // The spindle word 0x0502 combines spindleAxis 5 in the high byte with spindleType 2 in the
    // low byte.
    std::vector<Field> fields = {
        {"sensorDebounce", 7, s.sensorDebounce},
        {"input behind signal 164", 0x8005, s.inputSignal164},
        {"spindle word", 0x0502, s.spindleWord},
        {"input behind signal 1142", 6, s.inputSignal1142},
        {"input behind signal 1143", 0xFFFF, s.inputSignal1143},
        {"dacWatchdogTimeLimit", 33, s.dacWatchdogTimeLimit},
        {"+174", 0, s.zero174},
        {"+180", 0, s.zero180},
        {"+184", 0, s.zero184},
        {"rpmSyncSource", 2, got.spindle.rpmSyncSource},
        {"rpmSyncIndex", 4, got.spindle.rpmSyncIndex},
        {"threadingCountPerRev", 4096, got.spindle.threadingCountPerRev},
        {"threadingRPMSampling", 25, got.spindle.threadingRPMSampling},
    };
    for (int e = 0; e < 16; ++e) {
        fields.push_back(
            {"encoderPolarity " + std::to_string(e), e % 3 == 0 ? -1 : 1, s.encoderPolarity[e]});
        fields.push_back({"encoderDebounce " + std::to_string(e), 10 + e, s.encoderDebounce[e]});
    }
    // Whatever the profile held, every generator gets 300 x 100.
    for (int m = 0; m < 8; ++m) {
        fields.push_back({"step pulse width " + std::to_string(m), 30000, s.stepGenPulseWidth[m]});
    }
    // All 44 words of the zero block at offset 128 must stay zero.
    for (int i = 0; i < 44; ++i) fields.push_back({"+128 zeros", 0, s.zero128[i]});
    for (const Field& f : fields) EXPECT_EQ(f.actual, f.expected) << f.name;
    EXPECT_EQ(s.analogSpindleScale, 123.5f);
    EXPECT_EQ(s.header.magic, ostrel::PacketMagic);

    // Each motor record and PID channel exactly as the record holds them after preparation.
    for (int m = 0; m < 8; ++m) {
        SCOPED_TRACE("motor " + std::to_string(m));
        ASSERT_TRUE(got.motorReceived[m]);
        // The whole structs are compared byte for byte, so the board's motor and PID records must
        // equal the record as preparation left it, host-written fields included.
        EXPECT_EQ(std::memcmp(&got.motor[m], &r.motors[m], sizeof r.motors[m]), 0);
        ASSERT_TRUE(got.pidReceived[m]);
        EXPECT_EQ(std::memcmp(&got.pid[m], &r.pidChannels[m], sizeof r.pidChannels[m]), 0);
        EXPECT_EQ(got.motor[m].backLashCount, m);
        EXPECT_EQ(got.motor[m].maxFollowingError, 900 + m);
        EXPECT_EQ(got.pid[m].pGain, 100 + m);
    }
    // The host's part of motor 1: 2000 counts per unit, 50000 counts/s, 500000 counts/s^2.
    const ostrel::MotorRecord& one = got.motor[1];
    EXPECT_FLOAT_EQ(one.countsPerUnit, 2000.0f);
    EXPECT_FLOAT_EQ(one.accelerationPerCount, 250.0f);
    EXPECT_FLOAT_EQ(one.accelerationMillionths, 0.5f);
    EXPECT_FLOAT_EQ(one.velocityPerCount, 25.0f);
    EXPECT_EQ(one.hostMotorValueA, 11);
    EXPECT_EQ(one.hostMotorValueB, 21);
    EXPECT_EQ(one.hostMotorFlag, 1);
    EXPECT_EQ(got.motor[0].hostMotorFlag, 0);
    // Motor 0's plus limit, active-low on input 12 (0xC), carries the same 0x8000 bit as the
    // active-low emergency stop. Motor 3 has no home signal, so it reads 0xFFFF.
    EXPECT_EQ(one.inputSignal65, 9) << "motor 1's home input";
    EXPECT_EQ(got.motor[0].inputSignal129, 0x800C) << "motor 0's plus limit, active-low";
    EXPECT_EQ(got.motor[2].inputSignal97, 0xFFFF) << "a limit mapped to an output is no input";
    EXPECT_EQ(got.motor[3].inputSignal65, 0xFFFF);

    // The record and the profile now hold the width that was sent.
    for (double width : r.stepGenPulseWidth) EXPECT_EQ(width, 300.0);
    r.Save();
    char saved[32] = "";
    ASSERT_EQ(kcProfileGet(0, "OSTREL_System_Config", "PWStepGen0", saved, sizeof saved), KO_OK);
    EXPECT_STREQ(saved, "300");
}

// Every download datagram must be acknowledged, free of protocol violations and sent from the
// command link's own port, and afterwards the pending flag is cleared.
TEST_F(DownloadConfigurationTest, SixteenAcknowledgedExchangesFollowTheTwoSystemOnes) {
    Prepare(2);
    ASSERT_TRUE(instance->ConnectToBoard());
    EXPECT_EQ(DownloadSequence(Board()), DefaultSequence());
    for (const sim::ReceivedDatagram& d : Board().Datagrams()) {
        if (!IsDownloadCode(d.code)) continue;
        EXPECT_FALSE(d.refused) << Describe(d);
        EXPECT_TRUE(d.violations.empty()) << Describe(d) << ": " << d.violations.front();
        EXPECT_EQ(d.fromPort, instance->CommandLink->LocalPort()) << Describe(d);
    }
    EXPECT_FALSE(instance->configPending.load());
    EXPECT_NE(Traces::All().find("Configuration Downloaded Success\r\n"), std::string::npos);
}

// A motor's control input index chooses the PID channel it sends. Motor 1 sends channel 4 and
// motor 2 sends channel 0. Motor 3, a slave, sends its master's channel 0, and motor 4, with no
// first motor on its axis, sends its own channel 4. Motors 5 and 6 send no PID record at all.
TEST_F(DownloadConfigurationTest, EachMotorSendsThePidChannelItsControlInputNames) {
    Prepare(3);
    ConfigurationRecord& r = Record();
    // Motor 1 runs on PID channel 4; motor 2 shares channel 0 with motor 0.
    r.motors[1].controlInputIndex = 4;
    r.motors[2].controlInputIndex = 0;
    // Motor 3 is a slave of axis 0: naming its own channel, it takes its master's.
    MapAxis(0, {0, 3});
    // Axis 3 is left without motors, so motor 3 belongs only to axis 0 as its slave.
    MapAxis(3, {});
    // Motor 4 sits on an axis without a first motor: its own channel.
    MapAxis(4, {-1, 4});
    // Motor 5 names no channel at all; motor 6's channel is switched off.
    r.motors[5].controlInputIndex = 9;
    r.pidEnabled[6] = false;
    // Motor 7 is on no axis: its own channel.
    MapAxis(7, {});

    ASSERT_TRUE(instance->ConnectToBoard());
    const std::vector<std::string> expected = {
        "SYSTEM", "SPINDLE", "PID 0", "AXIS 0", "PID 4",  "AXIS 1", "PID 0", "AXIS 2",
        "PID 0",  "AXIS 3",  "PID 4", "AXIS 4", "AXIS 5", "AXIS 6", "PID 7", "AXIS 7"};
    EXPECT_EQ(DownloadSequence(Board()), expected);
    EXPECT_NE(Traces::All().find("Motor 5: ControlInputIndex 9 names no PID channel; none sent"),
              std::string::npos);
}

// Motors 0 to 2 send only their AXIS records, so motor 3's PID record is the first PID request,
// and its refusal stops the download before AXIS 3. Only motors 0 to 2 reach the board.
TEST_F(DownloadConfigurationTest, ARefusedPidChannelStopsTheDownloadBeforeThatMotorsRecord) {
    Prepare(4);
    // No PID channel for motors 0..2: the first PID request is motor 3's.
    for (int m = 0; m < 3; ++m) Record().pidEnabled[m] = false;
    Board().RefuseCommand(ostrel::DOWNLOAD_PID_CONFIG, 0x1F2, 1);
    // The host is enabled first, so the test can see the failed download disable it again.
    kcCntlSetEnabled(0, 1, KC_NOTIFY_NONE);
    // Only traces written after this mark are checked, leaving out earlier connections' output.
    const size_t mark = Traces::All().size();

    EXPECT_FALSE(instance->ConnectToBoard());

    const std::vector<std::string> expected = {"SYSTEM", "SPINDLE", "AXIS 0",
                                               "AXIS 1", "AXIS 2",  "PID 3"};
    EXPECT_EQ(DownloadSequence(Board()), expected);
    const sim::BoardConfig got = Board().Snapshot().config;
    for (int m = 0; m < 8; ++m) EXPECT_EQ(got.motorReceived[m], m < 3) << "motor " << m;
    EXPECT_TRUE(InOrder(Traces::All().substr(mark),
                        {"Error Download PID Config. Download Aborted. Code 1F2\n",
                         "Error downloading Config Data to OSTREL. Enable Korvo to Retry\n"}));
    const KcInstanceState host = Host();
    EXPECT_STREQ(host.lastError, "Error downloading Config Data to OSTREL. Enable Korvo to Retry");
    EXPECT_EQ(host.enabled, 0);
    EXPECT_FALSE(instance->connected.load());
    EXPECT_TRUE(instance->configPending.load());
    EXPECT_EQ(Board().CountCode(ostrel::START_SESSION), 0u) << "no session without a download";
}

TEST_F(DownloadConfigurationTest, EveryFailureEndsTheDownloadWithItsOwnText) {
    Prepare(5);
    ASSERT_TRUE(instance->ConnectToBoard());
    // Refusals of the system and spindle records add the generic system error after their own
    // text. PID and axis refusals print their status in hexadecimal. The last text of each case
    // must become the host's last error.
    struct Case {
        const char* name;
        uint32_t code;
        uint32_t status;
        bool silent;  // the board answers nothing at all
        std::vector<std::string> texts;
        std::vector<std::string> sequence;
    };
    const std::string systemError = "ERROR: Download System Config error";
    const std::vector<Case> cases = {
        {"system refused",
         ostrel::DOWNLOAD_SYSTEM_CONFIG,
         7,
         false,
         {"ERROR: System Config Download Failed(CODE = 7). Try Rebooting Device.", systemError},
         {"SYSTEM"}},
        {"spindle refused",
         ostrel::DOWNLOAD_SPINDLE_CONFIG,
         9,
         false,
         {"ERROR: Spindle Config Download Failed (CODE = 9). Download Aborted", systemError},
         {"SYSTEM", "SPINDLE"}},
        {"PID refused",
         ostrel::DOWNLOAD_PID_CONFIG,
         0x1F2,
         false,
         {"Error Download PID Config. Download Aborted. Code 1F2"},
         {"SYSTEM", "SPINDLE", "PID 0"}},
        {"motor record refused",
         ostrel::DOWNLOAD_AXIS_CONFIG,
         0xABC,
         false,
         {"ERROR: Download Axis Config error. Download Aborted. Code ABC"},
         {"SYSTEM", "SPINDLE", "PID 0", "AXIS 0"}},
        // No status word arrives: the text shows 0.
        {"system unanswered",
         ostrel::DOWNLOAD_SYSTEM_CONFIG,
         0,
         true,
         {"ERROR: System Config Download Failed(CODE = 0). Try Rebooting Device.", systemError},
         {"SYSTEM"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refusals, the board's record, the host's enable and last error, the error latch and the
        // pending flag are reset before each case, so one failure does not shape the next.
        Board().ClearRefusals();
        if (c.silent) {
            // The board stays silent for 1500 ms. No status arrives, so the text must show 0.
            Board().GoSilent(1500);
        } else {
            Board().RefuseCommand(c.code, c.status, 1);
        }
        Board().ClearRecord();
        kcCntlSetEnabled(0, 1, KC_NOTIFY_NONE);
        kcCntlSetLastError(0, "");
        ErrorLatch.store(false);
        instance->configPending.store(false);
        const size_t mark = Traces::All().size();

        // The configuration-changed message alone starts the new download on the connected
        // instance.
        EXPECT_EQ(DispatchHostMessage(*instance, MSG_CONFIG_CHANGED, 0, 0), 0);

        EXPECT_EQ(DownloadSequence(Board()), c.sequence);
        std::vector<std::string> lines;
        for (const std::string& text : c.texts) lines.push_back(text + "\n");
        EXPECT_TRUE(InOrder(Traces::All().substr(mark), lines));
        const KcInstanceState host = Host();
        EXPECT_EQ(host.lastError, c.texts.back());
        EXPECT_EQ(host.enabled, 0);
        EXPECT_TRUE(ErrorLatch.load());
        EXPECT_TRUE(instance->configPending.load()) << "the next arm downloads again";
    }
}

// A connection runs at the slow period (333 ms): a board that takes 50 ms over each motor
// record must still be configured, for each record is given about a second of wall-clock time.
TEST_F(DownloadConfigurationTest, ABoardSlowToAnswerMotorRecordsIsConfiguredAtTheSlowPeriod) {
    // Eight motor records at 50 ms each take at least 400 ms. At the 333 ms period the download
    // must still finish them all instead of timing out.
    Prepare(10);
    sim::FaultSettings slow;
    slow.answerDelayCode = ostrel::DOWNLOAD_AXIS_CONFIG;
    slow.answerDelayMs = 50;
    Board().SetFaults(slow);
    instance->loopInterval.store(333);
    const auto start = std::chrono::steady_clock::now();

    ASSERT_TRUE(instance->ConnectToBoard());

    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(8 * 50));
    EXPECT_EQ(DownloadSequence(Board()), DefaultSequence());
    for (int m = 0; m < 8; ++m) EXPECT_TRUE(Board().Snapshot().config.motorReceived[m]) << m;
    EXPECT_FALSE(instance->configPending.load());
}

// Resending the configuration must pick up a value changed after connecting, clear the three
// output words, set the arm check to between 1 and TicksFor(1000) ticks, and save the profile.
TEST_F(DownloadConfigurationTest, TheConfigurationMessageDownloadsEverythingAgain) {
    Prepare(6);
    ASSERT_TRUE(instance->ConnectToBoard());
    // Stored as a window stores it: the connected instance's tick reads the record meanwhile.
    ostrel::StoreShared(Record().motors[2].backLashCount, 77);
    instance->configPending.store(false);
    instance->hostOutputWord.store(0x5);
    instance->manualOutputWord.store(0x3);
    instance->lastOutputWord.store(0x7);
    instance->armCheckTicks.store(0);
    Board().ClearRecord();

    EXPECT_EQ(DispatchHostMessage(*instance, MSG_CONFIG_CHANGED, 0, 0), 0);

    EXPECT_EQ(DownloadSequence(Board()), DefaultSequence());
    EXPECT_EQ(Board().Snapshot().config.motor[2].backLashCount, 77);
    EXPECT_FALSE(instance->configPending.load());
    EXPECT_EQ(instance->hostOutputWord.load(), 0u);
    EXPECT_EQ(instance->manualOutputWord.load(), 0u);
    EXPECT_EQ(instance->lastOutputWord.load(), 0u);
    // About a second of ticks for the arm check (the running tick may have counted one down).
    const uint32_t ticks = instance->armCheckTicks.load();
    EXPECT_GT(ticks, 0u);
    EXPECT_LE(ticks, instance->TicksFor(1000));
    // The preparation saved the profile.
    char saved[32] = "";
    ASSERT_EQ(kcProfileGet(0, "OSTREL_AXIS2_CONFIG", "BackLashCount", saved, sizeof saved), KO_OK);
    EXPECT_STREQ(saved, "77");
}

// The disarm must be the first ARM_DRIVES datagram with a zero arm flag, and it must come before
// the first system record. The host is left disabled afterwards.
TEST_F(DownloadConfigurationTest, ADownloadDisarmsArmedDrivesFirst) {
    Prepare(7);
    ASSERT_TRUE(instance->ConnectToBoard());
    struct Case {
        const char* name;
        bool hostWantsArmed;  // `armed`: the host's enable the plug-in acted on
    };
    // Either side considering the drives armed is enough: the plug-in, or the board's report.
    const Case cases[] = {{"armed by the host", true}, {"reported armed by the board", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SendArmDrives(*instance->CommandLink, instance->boardIp.load(),
                                  instance->sessionId.load(), 0x07)
                        .Accepted());
        ASSERT_TRUE(Board().WaitFor([](const sim::BoardSnapshot& s) { return s.armed; }, 1000));
        instance->armed.store(c.hostWantsArmed);
        if (!c.hostWantsArmed) {
            // The update cycle keeps the board's last report.
            for (int i = 0; i < 200 && instance->lastReport.Load().armed == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ASSERT_NE(instance->lastReport.Load().armed, 0);
        }
        kcCntlSetEnabled(0, 1, KC_NOTIFY_NONE);
        Board().ClearRecord();
        const size_t mark = Traces::All().size();

        EXPECT_EQ(DispatchHostMessage(*instance, MSG_CONFIG_CHANGED, 0, 0), 0);

        // The disarm reached the board before the first record.
        const std::vector<sim::ReceivedDatagram> got = Board().Datagrams();
        size_t disarmAt = got.size();
        size_t systemAt = got.size();
        for (size_t i = 0; i < got.size(); ++i) {
            // Only datagrams of the full ArmDrivesPacket size are decoded, and only the first one
            // with a zero arm flag is taken.
            if (got[i].code == ostrel::ARM_DRIVES && disarmAt == got.size() &&
                got[i].bytes.size() == sizeof(ostrel::ArmDrivesPacket)) {
                ostrel::ArmDrivesPacket packet;
                std::memcpy(&packet, got[i].bytes.data(), sizeof packet);
                if (packet.armFlag == 0) disarmAt = i;
            }
            if (got[i].code == ostrel::DOWNLOAD_SYSTEM_CONFIG && systemAt == got.size()) {
                systemAt = i;
            }
        }
        ASSERT_LT(disarmAt, got.size());
        EXPECT_LT(disarmAt, systemAt);
        EXPECT_FALSE(Board().Snapshot().armed);
        EXPECT_EQ(DownloadSequence(Board()), DefaultSequence());
        EXPECT_NE(Traces::All().substr(mark).find("Downloading config. Disarming OSTREL\n"),
                  std::string::npos);
        EXPECT_EQ(Host().enabled, 0) << "the operator enables the machine again";
        // Cleared so the next case starts from a host that does not consider the drives armed.
        instance->armed.store(false);
    }
}

// MakeInstance alone opens no command link. The download then returns false, tells the operator
// nothing and leaves the pending flag set, yet the profile is still saved.
TEST_F(DownloadConfigurationTest, WithoutACommandLinkSocketNothingIsSentButTheProfileIsSaved) {
    MakeInstance();
    Record().motors[4].backLashSpeed = 31;
    kcCntlSetLastError(0, "untouched");
    instance->configPending.store(true);

    EXPECT_FALSE(DownloadConfiguration(Record()));

    EXPECT_EQ(kcEventCount("koCntlSetLastError"), 0u) << "no operator message";
    EXPECT_TRUE(instance->configPending.load());
    char saved[32] = "";
    ASSERT_EQ(kcProfileGet(0, "OSTREL_AXIS4_CONFIG", "BackLashSpeed", saved, sizeof saved), KO_OK);
    EXPECT_STREQ(saved, "31");
}

// ---- Slave positions -------------------------------------------------------------------------

TEST_F(DownloadConfigurationTest, AConnectionSyncsEachSlaveOfAnAxisOnce) {
    // Only motor 3, axis 0's slave behind master motor 0, is synced. Axis 5 has no first motor, so
    // motor 6 is skipped. With no report yet, the master's counter of 0 gives position 0.
    Prepare(8);
    MapAxis(0, {0, 3});
    MapAxis(3, {});
    // An axis without a first motor has no master to follow: its slave is left alone.
    MapAxis(5, {-1, 6});
    MapAxis(6, {});

    ASSERT_TRUE(instance->ConnectToBoard());

    const auto syncs = Board().DatagramsWithCode(ostrel::SYNC_SLAVE_POSITION);
    ASSERT_EQ(syncs.size(), 1u);
    ASSERT_EQ(syncs[0].bytes.size(), sizeof(ostrel::SyncSlavePositionPacket));
    ostrel::SyncSlavePositionPacket packet;
    std::memcpy(&packet, syncs[0].bytes.data(), sizeof packet);
    EXPECT_EQ(packet.slaveMotor, 3u);
    EXPECT_EQ(packet.position, 0.0f) << "no report yet: the master's counter is 0";
    EXPECT_TRUE(syncs[0].violations.empty());
    EXPECT_NE(Traces::All().find("Korvo Slave Motor: 3, position sync to master (0)\n"),
              std::string::npos);
}

TEST_F(DownloadConfigurationTest, ASlaveFollowsItsMastersCounterScaledByItsGain) {
    // A link to the board without a connection attempt, so no tick replaces the report.
    Prepare(9);
    MapAxis(0, {0, 3});
    ASSERT_TRUE(instance->CommandLink->Open((subnet + "1").c_str(), 0));
    instance->CommandLink->SetPeer(Ip(subnet + "2"));
    instance->boardIp.store(Ip(subnet + "2"));
    instance->connected.store(true);
    Record().motors[0].countsPerUnit = 1000.0f;
    Record().motors[3].controlInputGain = 2.0f;
    ostrel::StatusReport report{};
    report.commandPosition[0] = 12345;
    instance->lastReport.Store(report);
    instance->loopInterval.store(10);
    instance->controlWordRequests.store(0);

    // The master's counter of 12345 divided by 1000 counts per unit, times the slave's gain of 2,
    // gives 24.69. The call must also request a positions-changed control word and set a 500 ms
    // hold-off, which is 50 ticks at 10 ms.
    SyncSlavePositions(*instance);

    ASSERT_TRUE(Board().WaitFor(
        [&](const sim::BoardSnapshot&) {
            return Board().CountCode(ostrel::SYNC_SLAVE_POSITION) > 0;
        },
        1000));
    const auto syncs = Board().DatagramsWithCode(ostrel::SYNC_SLAVE_POSITION);
    ASSERT_EQ(syncs.size(), 1u);
    ostrel::SyncSlavePositionPacket packet;
    std::memcpy(&packet, syncs[0].bytes.data(), sizeof packet);
    EXPECT_EQ(packet.slaveMotor, 3u);
    EXPECT_FLOAT_EQ(packet.position, 24.69f);
    EXPECT_NE(Traces::All().find("Korvo Slave Motor: 3, position sync to master (24.69)\n"),
              std::string::npos);
    EXPECT_EQ(instance->controlWordRequests.load() & ostrel::ControlPositionsChanged,
              ostrel::ControlPositionsChanged);
    EXPECT_EQ(instance->motionHoldOff.load(), 50) << "500 ms at 10 ms per tick";
}

TEST_F(DownloadConfigurationTest, ASlavePositionNeedsAMasterScaleAndMotorsInRange) {
    // Each case calls SlavePosition directly. The second case computes 1000 / 500 = 2, times gain
    // -1, giving -2. A master with no scale, or a motor index outside the board, returns false.
    MakeInstance();
    struct Case {
        const char* name;
        int master;
        int slave;
        float countsPerUnit;
        float gain;
        int32_t counter;
        bool ok;
        float position;
    };
    const Case cases[] = {
        {"scaled", 0, 3, 1000.0f, 2.0f, 12345, true, 24.69f},
        {"negative gain", 1, 2, 500.0f, -1.0f, 1000, true, -2.0f},
        {"master without a scale", 0, 3, 0.0f, 1.0f, 100, false, 0.0f},
        {"master out of range", 8, 3, 1000.0f, 1.0f, 100, false, 0.0f},
        {"slave out of range", 0, -1, 1000.0f, 1.0f, 100, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigurationRecord& record = Record();
        // The IsMotor checks keep the out-of-range cases (8 and -1) from indexing the motors array
        // when the test writes its values.
        if (ConfigurationRecord::IsMotor(c.master)) {
            record.motors[c.master].countsPerUnit = c.countsPerUnit;
        }
        if (ConfigurationRecord::IsMotor(c.slave)) record.motors[c.slave].controlInputGain = c.gain;
        float position = 0.0f;
        EXPECT_EQ(SlavePosition(record, c.master, c.slave, c.counter, &position), c.ok);
        if (c.ok) {
            EXPECT_FLOAT_EQ(position, c.position);
        }
    }
}

}  // namespace
