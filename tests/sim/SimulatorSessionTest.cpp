// The simulator over real loopback sockets, driven by a scripted client that speaks the
// protocol from the packet layouts: discovery, session, download, arming, motion ticks and
// their exact reconstruction, several boards in one process, and every injected fault.
// Each test runs on its own 127.20.N.0/24.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ScriptedClient.h"
#include "link/Packets.h"
#include "platform/Clock.h"
#include "sim/Simulator.h"

namespace {

using namespace ostrel;
using simtest::Ip;
using simtest::ScriptedClient;

class SimulatorTest : public ::testing::Test {
protected:
    // Starts `boards` boards on 127.20.<net>.0/24; the client sits at .1.
    void Launch(int net, int boards = 1,
                std::function<void(sim::SimulatorOptions&)> adjust = nullptr) {
        subnet = "127.20." + std::to_string(net) + ".";
        ::setenv("OSTREL_ADAPTERS", (subnet + "1/24").c_str(), 1);
        sim::SimulatorOptions options;
        // ASSERT_* inside a void helper returns only from Launch, so after a failed parse or start
        // the calling test goes on running against a simulator that never started.
        ASSERT_TRUE(sim::Simulator::ParseSubnet(subnet + "0", &options.subnet));
        options.boardCount = boards;
        // The callback appends under logMutex, which LogContains also takes, so lines written by
        // the simulator and searches made by the test never touch the vector at the same time.
        options.log = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(logMutex);
            log.push_back(line);
        };
        // The adjuster runs after the defaults above are set, so it can replace the subnet, board
        // count or log sink as well as add settings such as a trajectory path or timeout.
        if (adjust) adjust(options);
        std::string error;
        ASSERT_TRUE(simulator.Start(options, &error)) << error;
    }

    // Board i answers at host 2 + i (board 0 at .2, board 1 at .3), leaving .1 to the client;
    // Launch and BoardIp must agree on this layout.
    uint32_t BoardIp(int i) const { return Ip((subnet + std::to_string(2 + i)).c_str()); }
    // The /24 broadcast address, where Discover sends so every board in the subnet can answer.
    uint32_t Broadcast() const { return Ip((subnet + "255").c_str()); }

    // Searches every line collected so far for the substring; lines logged after the call are not
    // seen, so callers check only after the event has happened.
    bool LogContains(const std::string& piece) {
        std::lock_guard<std::mutex> lock(logMutex);
        for (const auto& line : log) {
            if (line.find(piece) != std::string::npos) return true;
        }
        return false;
    }

    // Built the same way on every call, so a test can memcmp the board's stored copy against a
    // fresh one byte for byte.
    static SystemConfigPacket SystemRecord() {
        SystemConfigPacket p{};
        p.header = {PacketMagic, DOWNLOAD_SYSTEM_CONFIG};
        for (int e = 0; e < 16; ++e) {
            // Encoder polarity alternates 1, -1, 1… by index, and debounce runs 5..20 over
            // encoders 0..15, so a field swapped or shifted in storage changes the bytes.
            p.encoderPolarity[e] = e % 2 == 0 ? 1 : -1;
            p.encoderDebounce[e] = static_cast<uint16_t>(5 + e);
        }
        p.sensorDebounce = 3;
        p.inputSignal164 = 0xFFFF;
        for (auto& w : p.stepGenPulseWidth) w = 30000;
        p.analogSpindleScale = 100.0f;
        p.spindleWord = MakeSpindleWord(5, 1);
        p.inputSignal1142 = 0x8004;
        p.inputSignal1143 = 0xFFFF;
        p.dacWatchdogTimeLimit = 10;
        return p;
    }

    // controlInputIndex is the motor number, while the output index is the caller's choice; giving
    // two motors the same outputIndex is how the arming test builds an output clash.
    static AxisConfigPacket MotorRecordPacket(uint16_t motor, int32_t outputIndex) {
        AxisConfigPacket p{};
        p.header = {PacketMagic, DOWNLOAD_AXIS_CONFIG};
        p.motor = motor;
        MotorRecord& r = p.record;
        r.controlInputSource = 1;
        r.controlInputIndex = motor;
        r.controlInputGain = 1.0f;
        r.fixedOne = 1.0f;
        r.controlOutputSource = 1;
        r.controlOutputIndex = outputIndex;
        r.fixedFFFF = 0xFFFF;
        r.inputSignal129 = r.inputSignal97 = r.inputSignal65 = 0xFFFF;
        r.countsPerUnit = 1000.0f;
        r.maxFollowingError = 1000;
        return p;
    }

    // The system, spindle, eight PID and eight motor records; every one must be accepted.
    void Download(ScriptedClient& client, uint32_t board) {
        // Every download is expected to return 0, the accepted result; an ASSERT failure leaves
        // only Download, not the calling test.
        uint32_t status = 0;
        SystemConfigPacket system = SystemRecord();
        ASSERT_EQ(client.Transact(board, &system, sizeof(system), &status), 0);
        SpindleConfigPacket spindle{};
        spindle.header = {PacketMagic, DOWNLOAD_SPINDLE_CONFIG};
        spindle.rpmSyncSource = 1;
        spindle.threadingCountPerRev = 4096;
        spindle.threadingRPMSampling = 50;
        ASSERT_EQ(client.Transact(board, &spindle, sizeof(spindle), &status), 0);
        // Motor m gets pGain 100 + m and output m, so the eight outputs are distinct and arming
        // can succeed; the test later reads these values back per motor.
        for (uint16_t m = 0; m < 8; ++m) {
            PidConfigPacket pid{};
            pid.header = {PacketMagic, DOWNLOAD_PID_CONFIG};
            pid.channel = m;
            pid.record.pGain = 100 + m;
            pid.record.maxFollowingError = 1000;
            ASSERT_EQ(client.Transact(board, &pid, sizeof(pid), &status), 0);
            AxisConfigPacket axis = MotorRecordPacket(m, m);
            ASSERT_EQ(client.Transact(board, &axis, sizeof(axis), &status), 0);
        }
    }

    sim::Simulator simulator;
    std::string subnet;
    std::mutex logMutex;
    std::vector<std::string> log;
};

// Vectors numbered from `first` in which motors 0..2 move `step` counts per vector.
std::vector<MotionVector> Vectors(uint32_t first, int count, int32_t from, int32_t step,
                                  int movingMotors) {
    std::vector<MotionVector> out;
    for (int v = 0; v < count; ++v) {
        MotionVector vector{};
        for (int m = 0; m < 8; ++m) {
            // Values are eight times a base: moving motors get 8 x (from + step x (v + 1)), the
            // rest stay at 8 x 100 x m. Vectors(0, 4, 0, 3, 1) gives motor 0 the values 24, 48,
            // 72, 96, and motor 2 holds 1600.
            vector.position[m] = 8 * (m < movingMotors ? from + step * (v + 1) : 100 * m);
        }
        // Numbers continue from `first`, so the three ticks below cover vectors 0..3, 4..43 and
        // 44..47 with no gap or repeat.
        vector.number = first + static_cast<uint32_t>(v);
        out.push_back(vector);
    }
    return out;
}

TEST_F(SimulatorTest, AScriptedSessionFromDiscoveryToReconstructedMotion) {
    // mkstemp rewrites the XXXXXX in this array in place, so `trajectory` holds the real path of
    // an empty file that exists before the simulator is handed it; the descriptor is closed at
    // once.
    char trajectory[] = "/tmp/ostrel-sim-session-XXXXXX";
    const int fd = mkstemp(trajectory);
    ASSERT_GE(fd, 0);
    close(fd);
    Launch(1, 1, [&](sim::SimulatorOptions& o) { o.trajectoryPath = trajectory; });
    sim::SimBoard& board = simulator.Board(0);
    // Discovery must echo these: the version word's low 16 bits carry 0x0203, the serial is
    // 0x1A2B, and the FPGA word's top 16 bits carry 0x4711.
    board.SetIdentity({SupportedBoardId, 0x1A2B, 0x0203, 0x4711});
    ScriptedClient client((subnet + "1").c_str());
    ASSERT_TRUE(client.Ok());

    // Discovery: the identity, answered from the board's own address.
    const auto replies = client.Discover(Broadcast());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].address, BoardIp(0));
    EXPECT_EQ(replies[0].versionWord, 0x77620203u);
    EXPECT_EQ(replies[0].serial, 0x1A2Bu);
    EXPECT_EQ(replies[0].fpgaWord >> 16, 0x4711u);
    // replyFrom holds the source address of each reply, which must be the board's own address
    // rather than the client's or the broadcast address.
    ASSERT_FALSE(client.replyFrom.empty());
    EXPECT_EQ(client.replyFrom[0], BoardIp(0));

    // Session: reports every period to the session's sender.
    const uint32_t board0 = BoardIp(0);
    // The arguments are board address, session id 1234 and a report period in ms; the two-board
    // test confirms the period through periodMs.
    client.StartSession(board0, 1234, 4);
    StatusReport report{};
    ASSERT_TRUE(client.NextReport(report));
    EXPECT_EQ(report.header.command, STATUS_REPORT);
    EXPECT_EQ(report.sessionId, 1234u);
    EXPECT_EQ(report.armed, 0);
    EXPECT_EQ(report.bufferCapacity, 2048u);
    StatusReport later{};
    ASSERT_TRUE(client.NextReport(later));
    // Two successive reports with different time stamps show the board reports periodically rather
    // than once per request.
    EXPECT_NE(later.timeStampA, report.timeStampA);

    // Download: every record accepted, stored as sent.
    Download(client, board0);
    sim::BoardSnapshot s = board.Snapshot();
    const SystemConfigPacket system = SystemRecord();
    ASSERT_TRUE(s.config.systemReceived);
    EXPECT_EQ(std::memcmp(&s.config.system, &system, sizeof(system)), 0);
    EXPECT_EQ(s.config.spindle.threadingCountPerRev, 4096);
    for (int m = 0; m < 8; ++m) {
        EXPECT_TRUE(s.config.pidReceived[m] && s.config.motorReceived[m]) << m;
        EXPECT_EQ(s.config.pid[m].pGain, 100 + m);
        EXPECT_EQ(s.config.motor[m].controlOutputIndex, m);
    }

    // Arming: a foreign session id, two motors on one output, then the right arm.
    uint32_t status = 0;
    // Arm returns -1 when the board answers with a refusal and puts the reason in `status`; -2,
    // used in later tests, means no answer arrived before the timeout.
    EXPECT_EQ(client.Arm(board0, 999, 0x07, &status), -1);
    EXPECT_EQ(status, ArmStatusSessionMismatch);
    AxisConfigPacket clash = MotorRecordPacket(1, 0);
    ASSERT_EQ(client.Transact(board0, &clash, sizeof(clash), &status), 0);
    EXPECT_EQ(client.Arm(board0, 1234, 0x07, &status), -1);
    EXPECT_EQ(status, ArmStatusOutputInUse);
    AxisConfigPacket fixed = MotorRecordPacket(1, 1);
    ASSERT_EQ(client.Transact(board0, &fixed, sizeof(fixed), &status), 0);
    ASSERT_EQ(client.Arm(board0, 1234, 0x07, &status), 0);
    EXPECT_EQ(status, 0u);
    // WaitFor polls the board's snapshot until the predicate holds or the millisecond limit runs
    // out, returning which happened.
    ASSERT_TRUE(board.WaitFor([](const sim::BoardSnapshot& b) { return b.armed; }, 1000));

    // Motion: three ticks; the middle one moves every motor and is split into OUTPUT_UPDATE
    // plus standalone MOTION_DATA blocks.
    std::vector<MotionVector> sent;
    std::vector<uint32_t> moveIds;
    // Every vector of one tick gets the same move id; `sent` and `moveIds` accumulate in sending
    // order so recorded and written vectors can be compared index by index.
    auto tick = [&](const std::vector<MotionVector>& vectors, uint32_t moveId, uint32_t outputs) {
        std::vector<uint32_t> ids(vectors.size(), moveId);
        OutputUpdatePacket fixedPart = ScriptedClient::PlainOutputs(outputs);
        fixedPart.spindleAnalog = 2.0f;
        const int datagrams = client.SendTick(board0, fixedPart, vectors, ids);
        sent.insert(sent.end(), vectors.begin(), vectors.end());
        moveIds.insert(moveIds.end(), ids.begin(), ids.end());
        return datagrams;
    };
    // Four single-motor vectors fit in one datagram; forty vectors that move all eight motors need
    // at least two, an OUTPUT_UPDATE followed by standalone MOTION_DATA.
    EXPECT_EQ(tick(Vectors(0, 4, 0, 3, 1), 501, 0x5), 1);
    EXPECT_GE(tick(Vectors(4, 40, 12, 2, 8), 502, 0x5), 2);
    EXPECT_EQ(tick(Vectors(44, 4, 92, 3, 1), 503, 0x5), 1);

    ASSERT_TRUE(board.WaitFor(
        [&](const sim::BoardSnapshot& b) { return b.vectorsExecuted == sent.size(); }, 2000));
    const auto recorded = board.Vectors();
    ASSERT_EQ(recorded.size(), sent.size());
    for (size_t v = 0; v < sent.size(); ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(std::memcmp(&recorded[v].vector, &sent[v], sizeof(MotionVector)), 0);
        EXPECT_EQ(recorded[v].moveId, moveIds[v]);  // one move id per tick here
        EXPECT_TRUE(recorded[v].queued);
    }
    // One OUTPUT_UPDATE per tick gives exactly three; the split middle tick must account for at
    // least one MOTION_DATA.
    EXPECT_EQ(board.CountCode(OUTPUT_UPDATE), 3u);
    EXPECT_GE(board.CountCode(MOTION_DATA), 1u);
    EXPECT_EQ(board.Violations(), std::vector<std::string>{});

    // The board executed them: last vector numbers, positions settled where the last vector
    // put them, outputs and spindle applied.
    ASSERT_TRUE(board.WaitFor(
        [](const sim::BoardSnapshot& b) { return b.report.position[0] == 104; }, 2000));
    s = board.Snapshot();
    // Motor 0 changes in every vector, so its last is 47; motor 1 goes from 736 in vector 43 to
    // its fixed 800 in vector 44 and stays there; motor 2's fixed 1600 reports as command position
    // 200.
    EXPECT_EQ(s.report.executedVector[0], 47u);
    EXPECT_EQ(s.report.executedVector[1], 44u);  // motor 1 last changed with vector 44
    EXPECT_EQ(s.report.executedVector[3], 44u);
    EXPECT_EQ(s.report.commandPosition[2], 200);
    EXPECT_EQ(s.report.moveId, 503u);
    EXPECT_EQ(s.report.outputs, 0x5u);
    // A vector level of 0 shows the board's buffer drained once the last vector ran.
    EXPECT_EQ(s.report.vectorLevel, 0u);
    EXPECT_FLOAT_EQ(s.spindleAnalog, 2.0f);
    EXPECT_EQ(s.report.armed, 1);
    // The reports the client sees carry the same.
    ASSERT_TRUE(client.LatestReport(report));
    ASSERT_TRUE(client.NextReport(report));
    EXPECT_EQ(report.executedVector[0], 47u);
    EXPECT_EQ(report.position[0], 104);

    // The trajectory file: every executed vector as received, in order.
    simulator.Stop();
    std::FILE* in = std::fopen(trajectory, "r");
    ASSERT_NE(in, nullptr);
    char line[400];
    ASSERT_NE(std::fgets(line, sizeof(line), in), nullptr);  // heading
    std::vector<MotionVector> written;
    std::vector<long long> times;
    while (std::fgets(line, sizeof(line), in) != nullptr) {
        MotionVector v{};
        long long time = 0;
        // Each line holds a time, the vector number and eight positions, ten fields in all; a line
        // that parses to fewer fails with its text shown.
        ASSERT_EQ(std::sscanf(line, "%lld %u %d %d %d %d %d %d %d %d", &time, &v.number,
                              &v.position[0], &v.position[1], &v.position[2], &v.position[3],
                              &v.position[4], &v.position[5], &v.position[6], &v.position[7]),
                  10)
            << line;
        written.push_back(v);
        times.push_back(time);
    }
    std::fclose(in);
    std::remove(trajectory);
    ASSERT_EQ(written.size(), sent.size());
    for (size_t v = 0; v < sent.size(); ++v) {
        EXPECT_EQ(std::memcmp(&written[v], &sent[v], sizeof(MotionVector)), 0) << v;
        if (v > 0) {
            // Times must strictly increase, one distinct time per executed vector in execution
            // order.
            EXPECT_GT(times[v], times[v - 1]);
        }
    }
}

TEST_F(SimulatorTest, TwoBoardsInOneProcessKeepTheirOwnSessions) {
    Launch(2, 2);
    // A temporary client discovers both boards; the serials are sorted because replies may arrive
    // in either order, and the default serials are 0x1000 + board index.
    const auto replies = ScriptedClient((subnet + "1").c_str()).Discover(Broadcast());
    ASSERT_EQ(replies.size(), 2u);
    std::vector<uint32_t> serials;
    for (const auto& r : replies) serials.push_back(r.serial);
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<uint32_t>{0x1000, 0x1001}));

    // Both clients use the .1 address; alternating reads five times checks that each receives only
    // its own board's session id.
    ScriptedClient first((subnet + "1").c_str());
    ScriptedClient second((subnet + "1").c_str());
    first.StartSession(BoardIp(0), 11, 4);
    second.StartSession(BoardIp(1), 22, 5);
    StatusReport report{};
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(first.NextReport(report));
        EXPECT_EQ(report.sessionId, 11u);
        ASSERT_TRUE(second.NextReport(report));
        EXPECT_EQ(report.sessionId, 22u);
    }
    uint32_t status = 0;
    // Board 1's session is 22, so arming it with board 0's id 11 is refused even though that id is
    // live on the other board.
    EXPECT_EQ(second.Arm(BoardIp(1), 11, 0x01, &status), -1);
    EXPECT_EQ(status, ArmStatusSessionMismatch);
    EXPECT_EQ(second.Arm(BoardIp(1), 22, 0x01, &status), 0);
    EXPECT_TRUE(simulator.Board(1).Snapshot().armed);
    EXPECT_FALSE(simulator.Board(0).Snapshot().armed);
    EXPECT_EQ(simulator.Board(1).Snapshot().periodMs, 5u);
}

TEST_F(SimulatorTest, InjectedRefusalsAndLossesShowAtTheClient) {
    Launch(4);
    sim::SimBoard& board = simulator.Board(0);
    ScriptedClient client((subnet + "1").c_str());
    PidConfigPacket pid{};
    pid.header = {PacketMagic, DOWNLOAD_PID_CONFIG};
    uint32_t status = 0;

    // The refusal with status 0x55 applies once: the first identical request is refused, the
    // second accepted, and the board records both, the first marked refused.
    board.RefuseCommand(DOWNLOAD_PID_CONFIG, 0x55, 1);
    EXPECT_EQ(client.Transact(BoardIp(0), &pid, sizeof(pid), &status), -1);
    EXPECT_EQ(status, 0x55u);
    EXPECT_EQ(client.Transact(BoardIp(0), &pid, sizeof(pid), &status), 0);  // only once
    const auto pids = board.DatagramsWithCode(DOWNLOAD_PID_CONFIG);
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_TRUE(pids[0].refused);
    EXPECT_FALSE(board.Snapshot().config.pidReceived[1]);

    sim::FaultSettings faults;
    // A probability of 1.0 drops every incoming datagram; with a 50 ms limit Transact returns -2,
    // yet the board still records the request, marked dropped.
    faults.dropIncoming = 1.0;
    board.SetFaults(faults);
    EXPECT_EQ(client.Transact(BoardIp(0), &pid, sizeof(pid), &status, 50), -2);
    EXPECT_TRUE(board.DatagramsWithCode(DOWNLOAD_PID_CONFIG).back().dropped);

    faults = {};
    // With only outgoing traffic dropped, the board takes in the request, so its record is not
    // marked dropped, but the reply is lost and the client still gets -2.
    faults.dropOutgoing = 1.0;
    board.SetFaults(faults);
    EXPECT_EQ(client.Transact(BoardIp(0), &pid, sizeof(pid), &status, 50), -2);
    EXPECT_FALSE(board.DatagramsWithCode(DOWNLOAD_PID_CONFIG).back().dropped);  // seen, answer lost

    faults = {};
    faults.delayIncoming = 1.0;
    // Every incoming datagram is held 150 ms; the 1000 ms limit leaves room for the reply, and the
    // elapsed time must be at least 150 x 1 000 000 ns.
    faults.delayMs = 150;
    board.SetFaults(faults);
    const int64_t start = platform::MonotonicNanoseconds();
    EXPECT_EQ(client.Transact(BoardIp(0), &pid, sizeof(pid), &status, 1000), 0);
    EXPECT_GE(platform::MonotonicNanoseconds() - start, 150 * 1000000LL);
    EXPECT_TRUE(board.DatagramsWithCode(DOWNLOAD_PID_CONFIG).back().delayed);
}

TEST_F(SimulatorTest, BoardSentPacketsReachTheSessionAddress) {
    Launch(5);
    sim::SimBoard& board = simulator.Board(0);
    ScriptedClient client((subnet + "1").c_str());
    client.StartSession(BoardIp(0), 7, 4);
    StatusReport report{};
    ASSERT_TRUE(client.NextReport(report));
    // Three board-initiated packets go to the session's address; those that are not status reports
    // collect in client.others in arrival order, polled up to 20 times at 50 ms.
    board.SendBoardMessage("spindle drive warm");
    board.SendForceSync();
    board.SendIgnoredCode();
    for (int i = 0; i < 20 && client.others.size() < 3; ++i) client.NextReport(report, 50);
    ASSERT_EQ(client.others.size(), 3u);
    const auto& message = client.others[0];
    // The code word sits at byte offset 4, a 16-bit text length at offset 8 and the text from
    // offset 10: "spindle drive warm" is 18 bytes, 28 in all.
    EXPECT_EQ(ReadWord(message.data(), 4), BOARD_MESSAGE);
    uint16_t length = 0;
    std::memcpy(&length, message.data() + 8, 2);
    ASSERT_EQ(length, 18u);
    ASSERT_EQ(message.size(), 10u + length);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.data()) + 10, length),
              "spindle drive warm");
    EXPECT_EQ(ReadWord(client.others[1].data(), 4), FORCE_SYNC);
    EXPECT_EQ(ReadWord(client.others[2].data(), 4), IGNORED_BOARD_CODE);
}

TEST_F(SimulatorTest, SilenceAndRebootEndWhatTheClientSees) {
    Launch(6);
    sim::SimBoard& board = simulator.Board(0);
    ScriptedClient client((subnet + "1").c_str());
    client.StartSession(BoardIp(0), 31, 4);
    uint32_t status = 0;
    ASSERT_EQ(client.Arm(BoardIp(0), 31, 0x01, &status), 0);
    StatusReport report{};
    ASSERT_TRUE(client.LatestReport(report));

    // GoSilent(400) silences the board for 400 ms; the 20 ms sleep and the short LatestReport
    // consume reports already under way, so the next 200 ms must be empty.
    board.GoSilent(400);
    platform::SleepMs(20);
    client.LatestReport(report, 10);  // whatever was already on its way
    EXPECT_FALSE(client.NextReport(report, 200));
    EXPECT_EQ(client.Arm(BoardIp(0), 31, 0x01, &status), -2);  // nothing gets through either way
    // Silence keeps the session: within 1500 ms reports resume with the same session id 31.
    ASSERT_TRUE(client.NextReport(report, 1500));              // and then it is back
    EXPECT_EQ(report.sessionId, 31u);

    // Reboot(300) ends the session and makes the board deaf to discovery for about 300 ms;
    // afterwards it answers discovery but sends no reports, refuses the old session id and has
    // forgotten its configuration.
    board.Reboot(300);
    platform::SleepMs(20);
    client.LatestReport(report, 10);
    EXPECT_FALSE(client.NextReport(report, 150));  // the session is gone
    EXPECT_TRUE(client.Discover(Broadcast(), 100).empty());
    platform::SleepMs(300);
    EXPECT_EQ(client.Discover(Broadcast()).size(), 1u);
    EXPECT_FALSE(client.NextReport(report, 50));  // no report until a new session starts
    EXPECT_EQ(client.Arm(BoardIp(0), 31, 0x01, &status), -1);
    EXPECT_EQ(status, ArmStatusSessionMismatch);
    const sim::BoardSnapshot s = board.Snapshot();
    EXPECT_FALSE(s.config.systemReceived);
    EXPECT_FALSE(s.sessionActive);
    EXPECT_TRUE(LogContains("rebooting"));
}

TEST_F(SimulatorTest, TheBoardTimesOutASilentClient) {
    // The connection time-out is cut to 200 ms; after arming the client sends nothing, so only the
    // board's own timer can end the session.
    Launch(7, 1, [](sim::SimulatorOptions& o) { o.machine.connectionTimeoutMs = 200; });
    ScriptedClient client((subnet + "1").c_str());
    client.StartSession(BoardIp(0), 41, 4);
    uint32_t status = 0;
    ASSERT_EQ(client.Arm(BoardIp(0), 41, 0x01, &status), 0);
    // The client now only listens: one report shows the time-out while still armed, the next
    // shows the board disarmed with the same bit.
    StatusReport report{};
    bool sawArmedTimeout = false;
    // Up to 200 reports are read looking for the first one that is still armed with the time-out
    // bit set; the very next report must already be disarmed with the bit kept.
    for (int i = 0; i < 200 && !sawArmedTimeout; ++i) {
        ASSERT_TRUE(client.NextReport(report));
        sawArmedTimeout = report.armed != 0 && (report.statusWord & StatusConnectionTimeout) != 0;
    }
    ASSERT_TRUE(sawArmedTimeout);
    ASSERT_TRUE(client.NextReport(report));
    EXPECT_EQ(report.armed, 0);
    EXPECT_NE(report.statusWord & StatusConnectionTimeout, 0u);
    EXPECT_TRUE(LogContains("connection time-out"));
}

TEST_F(SimulatorTest, MalformedRequestsAreRecordedCountedAndLogged) {
    Launch(8);
    sim::SimBoard& board = simulator.Board(0);
    ScriptedClient client((subnet + "1").c_str());
    // A session start cut short, and an output packet whose word count disagrees.
    StartSessionPacket start{};
    start.header = {PacketMagic, START_SESSION};
    start.sessionId = 5;
    start.tickPeriodMs = 4;
    start.startCode = SessionStartCode;
    // Only 24 of the packet's 32 bytes are sent, so the board must reject the start and record a
    // length violation instead of opening session 5.
    client.SendStream(BoardIp(0), &start, 24);
    OutputUpdatePacket output = ScriptedClient::PlainOutputs();
    output.header = {PacketMagic, OUTPUT_UPDATE};
    // A word count of 3 that does not match the packet's contents, one violation; the third
    // datagram carries the unknown code 0xBEEF.
    output.motion.wordCount = 3;
    client.SendStream(BoardIp(0), &output, sizeof(output));
    const uint32_t bogus[3] = {PacketMagic, 0xBEEF, 0};
    client.SendCommand(BoardIp(0), bogus, sizeof(bogus));
    ASSERT_TRUE(
        board.WaitFor([](const sim::BoardSnapshot& b) { return b.datagramsReceived == 3; }, 1000));
    EXPECT_EQ(board.ViolationCount(), 3u);
    const auto violations = board.Violations();
    ASSERT_EQ(violations.size(), 3u);
    EXPECT_NE(violations[0].find("START_SESSION: datagram of 24 bytes, expected 32"),
              std::string::npos);
    EXPECT_NE(violations[1].find("OUTPUT_UPDATE"), std::string::npos);
    EXPECT_NE(violations[2].find("unknown request code 0xBEEF"), std::string::npos);
    EXPECT_FALSE(board.Snapshot().sessionActive);  // the short start was not carried out
    EXPECT_TRUE(LogContains("violation: START_SESSION"));
    // With a single board, the simulator-wide count equals that board's three violations.
    EXPECT_EQ(simulator.ViolationCount(), 3u);
}

TEST(SimulatorSetup, OnlyLoopbackSubnetsAndFreeAddressesAreAccepted) {
    uint32_t subnet = 0;
    // Accepted forms are a dotted .0 address, three octets, or any host with /24, which is reduced
    // to .0; non-loopback nets, a /16, two octets, an empty string and five parts are refused.
    EXPECT_TRUE(sim::Simulator::ParseSubnet("127.20.9.0", &subnet));
    EXPECT_EQ(subnet, Ip("127.20.9.0"));
    EXPECT_TRUE(sim::Simulator::ParseSubnet("127.20.9", &subnet));
    EXPECT_TRUE(sim::Simulator::ParseSubnet("127.20.9.77/24", &subnet));
    EXPECT_EQ(subnet, Ip("127.20.9.0"));
    for (const char* bad :
         {"192.168.1.0", "10.0.0.0", "127.20.9.0/16", "127.20", "", "127.20.9.0.1"}) {
        EXPECT_FALSE(sim::Simulator::ParseSubnet(bad, &subnet)) << bad;
    }
    std::string error;
    // The static Launch returns null for a non-loopback subnet and explains in `error`, which must
    // mention loopback.
    EXPECT_EQ(sim::Simulator::Launch("192.168.1.0", 1, &error), nullptr);
    EXPECT_NE(error.find("loopback"), std::string::npos);

    // A second simulator on the same addresses cannot bind them; the first keeps running.
    auto first = sim::Simulator::Launch("127.20.9.0", 1, &error);
    ASSERT_NE(first, nullptr) << error;
    sim::SimulatorOptions clash;
    // The second simulator takes the same subnet as the running first one, so its Start fails with
    // an error containing 62083, while the first keeps running until stopped.
    clash.subnet = Ip("127.20.9.0");
    sim::Simulator second;
    EXPECT_FALSE(second.Start(clash, &error));
    EXPECT_NE(error.find("62083"), std::string::npos) << error;
    EXPECT_FALSE(second.Running());
    EXPECT_TRUE(first->Running());
    first->Stop();
    EXPECT_FALSE(first->Running());
}

}  // namespace
