// Motion streaming of a real instance: the substitute host's planner (fed as the host program's
// `move` command feeds it) and a simulated board on loopback 127.51.N.0/24. What the board
// receives is decoded by the board itself; the test reads its record of vectors.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "config/ConfigurationRecord.h"
#include "host/KorvoCoreControl.h"
#include "link/ArmDrives.h"
#include "runtime/ControllerInstance.h"
#include "runtime/ErrorReporting.h"
#include "sim/Simulator.h"
#include "tests/support/LiveInstanceFixture.h"

namespace {

class MotionStreamingLiveTest : public livetest::LiveInstanceFixture {
protected:
    MotionStreamingLiveTest() : LiveInstanceFixture("127.51", "stream") {}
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

}  // namespace
