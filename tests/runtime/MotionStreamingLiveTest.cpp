// Motion streaming of a real instance: the substitute host's planner (fed as the host program's
// `move` command feeds it) and a simulated board on loopback 127.51.N.0/24. What the board
// receives is decoded by the board itself; the test reads its record of vectors.
//
// Bad input on either side ends where the operator can see it: a failing planner is logged to
// the host and the move goes on; a motion block the board loses, refuses or cannot hold makes
// the board disarm itself, and the host is disabled with the board's fault text; a disarm in the
// middle of a move stops the machine at once, and the board executes nothing after it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigurationRecord.h"
#include "config/ControlInputFields.h"
#include "host/KorvoCoreControl.h"
#include "link/ArmDrives.h"
#include "link/Protocol.h"
#include "runtime/ControllerInstance.h"
#include "runtime/ErrorReporting.h"
#include "runtime/HostMessages.h"
#include "sim/Simulator.h"
#include "tests/support/LiveInstanceFixture.h"

namespace {

class MotionStreamingLiveTest : public livetest::LiveInstanceFixture {
protected:
    MotionStreamingLiveTest() : LiveInstanceFixture("127.51", "stream") {}

    // A connected instance at 250 Hz on network N, armed the way the host enables the machine
    // (message 1008), settled: the arm confirmed and no re-sync pending.
    ControllerInstance& ArmedInstance(int network) {
        board = &Simulate(network).Board(0);
        Adapter(network);
        ControllerInstance& ci = CreateInstance();
        ci.config->serialNumber = 0;
        ci.config->pollFrequency = 250;
        // Motor m follows channel m, so the board's motors move with the stream.
        for (int m = 0; m < ControllerInstance::kMotors; ++m) {
            ci.config->motors[m].controlInputSource = 3;
            ci.config->motors[m].controlInputIndex = m;
            ci.config->motors[m].controlInputGain = 1.0f;
        }
        SetConfiguredControlInputs(ci);  // as construction does from the profile
        EXPECT_EQ(ci.Start(), 0);
        EXPECT_TRUE(WaitUntil(
            [&] {
                const uint32_t id = ci.sessionId.load();
                return ci.connected.load() && id != 0 && ci.lastReport.Load().sessionId == id;
            },
            8000));
        Enable(ci, true);
        EXPECT_TRUE(Settled(ci)) << livetest::Host().lastError << "\n" << livetest::Traces::All();
        EXPECT_FALSE(ErrorLatch.load());
        return ci;
    }

    static void Enable(ControllerInstance& ci, bool enable) {
        kcCntlSetEnabled(0, enable ? 1 : 0, KC_NOTIFY_NONE);
        DispatchHostMessage(ci, MSG_ENABLE_CHANGED, enable ? 1 : 0, 0);
    }

    static bool Settled(ControllerInstance& ci) {
        return WaitUntil(
            [&] {
                return ci.lastReport.Load().armed != 0 && ci.armCheckTicks.load() == 0 &&
                       ci.motionHoldOff.load() == 0;
            },
            3000);
    }

    // Waits until the board has executed `count` more vectors than it had.
    bool Executes(uint64_t count) {
        const uint64_t start = board->Snapshot().vectorsExecuted;
        return board->WaitFor(
            [&](const sim::BoardSnapshot& s) { return s.vectorsExecuted >= start + count; }, 5000);
    }

    // Once the board has disarmed: it executes no further vector, and the plug-in stops
    // sending any (the ones already on their way are discarded).
    void ExpectNothingExecutedAfterTheDisarm() {
        ASSERT_TRUE(board->WaitFor([](const sim::BoardSnapshot& s) { return !s.armed; }, 3000));
        const sim::BoardSnapshot atDisarm = board->Snapshot();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const size_t sent = board->Vectors().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const sim::BoardSnapshot later = board->Snapshot();
        EXPECT_EQ(later.vectorsExecuted, atDisarm.vectorsExecuted);
        EXPECT_EQ(later.report.position[0], atDisarm.report.position[0]);
        EXPECT_EQ(board->Vectors().size(), sent) << "vectors streamed to a disarmed board";
        EXPECT_FALSE(later.armed);
    }

    // The host log lines with this number, from source "OSTREL".
    static std::vector<std::string> HostLog(int number) {
        std::vector<std::string> lines;
        for (int i = 0; i < kcLogCount(); ++i) {
            KcLogEntry entry{};
            if (kcLogGet(i, &entry) == KO_OK && entry.number == number &&
                std::string(entry.source) == "OSTREL") {
                lines.emplace_back(entry.text);
            }
        }
        return lines;
    }

    sim::SimBoard* board = nullptr;
};

TEST_F(MotionStreamingLiveTest, PlannedMoveArrivesAtTheBoardAndTheMotorsAreSetStill) {
    sim::Simulator& sim = Simulate(1);
    Adapter(1);
    ControllerInstance& ci = CreateInstance();
    ci.config->serialNumber = 0;
    ci.config->pollFrequency = 250;
    ASSERT_EQ(ci.Start(), 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            const uint32_t id = ci.sessionId.load();
            return ci.connected.load() && id != 0 && ci.lastReport.Load().sessionId == id;
        },
        8000));

    // The operator enables the machine after the connection banner; the drives are armed.
    kcCntlSetEnabled(0, 1, KC_NOTIFY_NONE);
    ci.armed.store(true);
    ASSERT_TRUE(ArmDrives(true, ci, 0, true)) << livetest::Host().lastError << "\n"
                                              << livetest::Traces::All();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ci.lastReport.Load().armed != 0 && ci.armCheckTicks.load() == 0 &&
                   ci.motionHoldOff.load() == 0;
        },
        3000));
    ASSERT_FALSE(ErrorLatch.load());

    // Motors 0 and 1 move to 400 and -200.25 counts over 300 ms, move id 9.
    double target[KO_MAX_MOTORS] = {400.0, -200.25};
    ASSERT_EQ(kcPlannerQueueMove(0, 0x3, target, 300, 9, -1), KO_OK);

    sim::SimBoard& board = sim.Board(0);
    auto arrived = [&] {
        for (const auto& v : board.Vectors()) {
            if (v.queued && v.vector.position[0] == 3200 && v.vector.position[1] == -1602) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(WaitUntil(arrived, 5000));

    // Every vector the board took: numbered without gaps, motor 0 never moving back, the move's
    // id on the move's vectors.
    const auto vectors = board.Vectors();
    ASSERT_FALSE(vectors.empty());
    uint32_t expected = vectors.front().vector.number;
    int32_t last0 = vectors.front().vector.position[0];
    bool sawMove = false;
    for (const auto& v : vectors) {
        EXPECT_TRUE(v.queued);
        EXPECT_EQ(v.vector.number, expected++);
        EXPECT_GE(v.vector.position[0], last0);
        last0 = v.vector.position[0];
        sawMove = sawMove || v.moveId == 9;
    }
    EXPECT_TRUE(sawMove);
    EXPECT_TRUE(board.Violations().empty()) << board.Violations().front();

    // The planner's motor-stop cycle is acknowledged once the board has executed the last
    // vector of each motor.
    EXPECT_TRUE(WaitUntil(
        [&] {
            KoMotorInfo m0{}, m1{};
            kcMotorGetInfo(0, 0, &m0);
            kcMotorGetInfo(0, 1, &m1);
            return m0.stillCount == 1 && m1.stillCount == 1;
        },
        5000));
    EXPECT_EQ(
        livetest::Traces::Count(livetest::Traces::All(), "Motors are now set still:[0]=0,[1]=0,"),
        1u);
}

TEST_F(MotionStreamingLiveTest, FailingPlannerIsLoggedToTheHostAndTheMoveGoesOn) {
    ControllerInstance& ci = ArmedInstance(2);
    double target[KO_MAX_MOTORS] = {1200.0};
    ASSERT_EQ(kcPlannerQueueMove(0, 0x1, target, 600, 4, -1), KO_OK);
    ASSERT_TRUE(Executes(100));
    // Three planner calls fail: each ends its tick's stream; the next tick asks again.
    ASSERT_EQ(kcPlannerFail(0, -5, 3), KO_OK);

    ASSERT_TRUE(board->WaitFor(
        [](const sim::BoardSnapshot& s) { return s.report.position[0] == 1200; }, 5000));
    const auto logged = HostLog(408);
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0], "MOTION PLANNER ERROR: koMotionCyclePlannerEx error! -5\n");
    EXPECT_EQ(livetest::Traces::Count(livetest::Traces::All(),
                                      "MOTION PLANNER ERROR: koMotionCyclePlannerEx error! -5\n"),
              3u);

    // Nothing for the operator to clear: still enabled and armed, every vector numbered in turn.
    const KcInstanceState host = livetest::Host();
    EXPECT_EQ(host.enabled, 1);
    EXPECT_STREQ(host.lastError, "");
    EXPECT_FALSE(ErrorLatch.load());
    EXPECT_TRUE(board->Snapshot().armed);
    const auto vectors = board->Vectors();
    ASSERT_FALSE(vectors.empty());
    for (size_t i = 1; i < vectors.size(); ++i) {
        EXPECT_EQ(vectors[i].vector.number, vectors[i - 1].vector.number + 1);
        EXPECT_TRUE(vectors[i].queued);
    }
    EXPECT_TRUE(board->Violations().empty()) << board->Violations().front();
    EXPECT_TRUE(ci.armed.load());
}

// A motion block that never reaches the buffer: the board's next block is out of sequence or the
// block itself does not fit. Either way the board disarms itself with the fault's bit, and the
// operator sees the board's fault as the host's last error.
struct BoardFaultCase {
    const char* name;
    int network;
    sim::MotionFault fault;
    const char* text;  // the host's last error is it (after "<tick>" for an overflow)
};

void PrintTo(const BoardFaultCase& c, std::ostream* out) { *out << c.name; }

class MotionFaultLiveTest : public MotionStreamingLiveTest,
                            public ::testing::WithParamInterface<BoardFaultCase> {};

TEST_P(MotionFaultLiveTest, BoardDisarmsAndTheHostIsDisabledWithTheBoardsFault) {
    const BoardFaultCase& c = GetParam();
    ArmedInstance(c.network);
    double target[KO_MAX_MOTORS] = {3000.0};
    ASSERT_EQ(kcPlannerQueueMove(0, 0x1, target, 1000, 6, -1), KO_OK);
    ASSERT_TRUE(Executes(100));
    board->InjectMotionFault(c.fault, 1, 0x55);

    ASSERT_TRUE(WaitUntil([] { return ErrorLatch.load(); }, 3000)) << livetest::Traces::All();
    ExpectNothingExecutedAfterTheDisarm();
    const KcInstanceState host = livetest::Host();
    EXPECT_EQ(host.enabled, 0);
    const std::string error = host.lastError;
    if (c.fault == sim::MotionFault::Overflow) {
        // "{tick}: FIFO Overflow Error.  VectorLevel: {level}, BufferSize: {fill}"
        const size_t colon = error.find(':');
        ASSERT_NE(colon, std::string::npos) << error;
        EXPECT_EQ(error.find_first_not_of("0123456789"), colon) << error;
        EXPECT_EQ(error.compare(colon, std::strlen(c.text), c.text), 0) << error;
        EXPECT_NE(error.find(", BufferSize: "), std::string::npos) << error;
    } else {
        EXPECT_EQ(error, c.text);
    }
    EXPECT_LT(board->Snapshot().report.position[0], 3000);
    // The stream stays held while the error stands: the plug-in asks the planner for nothing.
    KcInstanceState before = livetest::Host();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(livetest::Host().plannerPendingCycles, before.plannerPendingCycles);
}

INSTANTIATE_TEST_SUITE_P(
    , MotionFaultLiveTest,
    ::testing::Values(BoardFaultCase{"LostBlock", 3, sim::MotionFault::Drop,
                                     "ERROR: Motion Buffer out of sequence at the controller.\n"},
                      BoardFaultCase{"RefusedBlock", 4, sim::MotionFault::Refuse,
                                     "ERROR: Motion Buffer out of sequence at the controller.\n"},
                      BoardFaultCase{"Overflow", 5, sim::MotionFault::Overflow,
                                     ": FIFO Overflow Error.  VectorLevel: "}),
    [](const auto& info) { return std::string(info.param.name); });

// A board that refuses every motion block never moves and never faults; the refusals
// themselves are answers the status processing does not look at. What the operator gets is the
// host log's delayed acknowledgement: the planner has reported the motor stopped, but the board
// has not executed its last vector.
TEST_F(MotionStreamingLiveTest, BoardRefusingEveryMotionBlockLeavesTheStopUnacknowledged) {
    ControllerInstance& ci = ArmedInstance(7);
    board->InjectMotionFault(sim::MotionFault::Refuse, 1000000, 0x55);
    double target[KO_MAX_MOTORS] = {200.0};
    ASSERT_EQ(kcPlannerQueueMove(0, 0x1, target, 50, 2, -1), KO_OK);

    ASSERT_TRUE(WaitUntil([] { return !HostLog(738).empty(); }, 3000)) << livetest::Traces::All();
    const std::string delayed = HostLog(738).front();
    EXPECT_EQ(delayed.rfind("SET STILL DELAYED Mtr 0: Bfr Seq Mismatch: Ctrl 0 Korvo ", 0), 0u)
        << delayed;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const sim::BoardSnapshot s = board->Snapshot();
    EXPECT_EQ(s.vectorsExecuted, 0u);
    EXPECT_EQ(s.report.position[0], 0);
    EXPECT_TRUE(s.armed);
    KoMotorInfo motor{};
    kcMotorGetInfo(0, 0, &motor);
    EXPECT_EQ(motor.stillCount, 0);
    // Traced once a second at most, not once a tick.
    EXPECT_LE(HostLog(738).size(), 2u);
    const KcInstanceState host = livetest::Host();
    EXPECT_EQ(host.enabled, 1);
    EXPECT_STREQ(host.lastError, "");
    EXPECT_TRUE(ci.connected.load());
}

TEST_F(MotionStreamingLiveTest, DisarmInTheMiddleOfAMoveStopsTheBoardAndARearmStreamsAfresh) {
    ControllerInstance& ci = ArmedInstance(6);
    double target[KO_MAX_MOTORS] = {4000.0};
    ASSERT_EQ(kcPlannerQueueMove(0, 0x1, target, 1000, 3, -1), KO_OK);
    ASSERT_TRUE(Executes(300));

    // The operator disables the machine mid-move.
    Enable(ci, false);
    ExpectNothingExecutedAfterTheDisarm();
    const int32_t stopped = board->Snapshot().report.position[0];
    EXPECT_GT(stopped, 0);
    EXPECT_LT(stopped, 4000);
    EXPECT_NE(livetest::Traces::All().find("OSTREL, has disarmed\n"), std::string::npos);
    EXPECT_STREQ(livetest::Host().lastError, "");
    EXPECT_FALSE(ErrorLatch.load());

    // Enabled again: the host drops the rest of the old move and stands where the board
    // stopped; a new move streams from vector 0 and packet sequence 0, which the board takes.
    // The board's answer to the arm comes late, so for a while it reports itself armed before
    // the plug-in knows: the rest of the old move must not be streamed meanwhile.
    board->ClearRecord();
    board->SetFaults({.answerDelayCode = ostrel::ARM_DRIVES, .answerDelayMs = 60});
    Enable(ci, true);
    ASSERT_TRUE(Settled(ci)) << livetest::Host().lastError;
    double back[KO_MAX_MOTORS] = {0.0};
    ASSERT_EQ(kcPlannerQueueMove(0, 0x1, back, 300, 8, -1), KO_OK);
    ASSERT_TRUE(board->WaitFor(
        [](const sim::BoardSnapshot& s) { return s.report.position[0] == 0; }, 5000));
    const auto vectors = board->Vectors();
    ASSERT_FALSE(vectors.empty());
    EXPECT_EQ(vectors.front().vector.number, 0u);
    EXPECT_EQ(vectors.front().packetSequence, 0u);
    for (const auto& v : vectors) {
        EXPECT_TRUE(v.queued);
        // Never further out than where the board stopped: the old move's rest is gone.
        EXPECT_LE(v.vector.position[0], stopped * 8);
    }
    EXPECT_TRUE(board->Violations().empty()) << board->Violations().front();
    EXPECT_EQ(board->Snapshot().faults, 0u);
}

}  // namespace
