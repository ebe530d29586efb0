// The instance's half of the test move against a simulated board (127.97.5.0/24, 127.97.6.0/24):
// Execute on a connected instance sends the PID record and the move on its command link, restarts
// the graph stream from the adapter's port 62083, holds the instance's motion for 200 ms when the
// board accepts, and names the board's refusal when it does not.
#include <gtest/gtest.h>

#include "host/KorvoCore.h"
#include "host/KorvoCoreControl.h"
#include "link/ArmDrives.h"
#include "link/Protocol.h"
#include "runtime/ControllerInstance.h"
#include "runtime/UpdateCycle.h"
#include "tests/support/LiveInstanceFixture.h"
#include "ui/TestMotionInstance.h"

namespace {

using namespace ostrel::testmotion;

// The page's half: messages remembered, pauses shortened, the graph on a capture.
class Page : public InstanceTestMotionTarget {
public:
    Page(ControllerInstance& instance, MotorGraphCapture& capture)
        : InstanceTestMotionTarget(instance), capture(capture) {}
    void ShowMessage(const std::string& c, const std::string& t) override {
        caption = c;
        text = t;
    }
    void Pause(int) override { platform::SleepMs(5); }
    void StartGraph() override { capture.StartGraphStream(); }
    void StopGraph() override { capture.StopGraphStream(); }
    void RouteToChannel(int, int, float) override {}
    MotorGraphCapture& capture;
    std::string caption, text;
};

class TestMotionInstance : public livetest::LiveInstanceFixture {
protected:
    TestMotionInstance() : LiveInstanceFixture("127.97", "testmotion") {}

    // On network n (each test its own: the suite's tests run side by side).
    ControllerInstance& Connect(int n = 5) {
        Simulate(n);
        Adapter(n);
        ControllerInstance& ci = CreateInstance();
        EXPECT_TRUE(ci.ConnectToBoard());
        EXPECT_TRUE(simulator->Board(0).WaitFor(
            [](const sim::BoardSnapshot& s) { return s.sessionActive; }, 2000));
        EXPECT_TRUE(
            WaitUntil([&] { return ci.lastReport.Load().sessionId == ci.sessionId.load(); }, 2000));
        kcCntlSetEnabled(0, 1, KC_NOTIFY_NONE);
        return ci;
    }
};

TEST_F(TestMotionInstance, ExecuteSendsThePidRecordAndTheMoveAndNamesTheBoardsRefusal) {
    ControllerInstance& ci = Connect();
    MotorGraphCapture capture;
    int32_t peaks[8] = {};
    capture.SetSubject(GraphSubjectOf(ci, 0, peaks));
    Page page(ci, capture);
    TestMotion motion(page);
    TestMoveControls controls{.position = "1",
                              .acceleration = "100",
                              .velocity = "600",
                              .enablePid = true,
                              .pidTexts = {"12000", "150", "45000", "2", "0", "0", "3", "2000"}};
    ostrel::PidRecord pid{};
    bool pidEnabled = true;
    const TestMoveMachine machine = TestMoveMachineOf(ci, 0, 4000);

    // Not armed: the board answers 305.
    TestMoveResult r = motion.Execute(machine, controls, pid, pidEnabled);
    EXPECT_EQ(r.outcome, TestMoveOutcome::Refused);
    EXPECT_EQ(page.caption, "OSTREL: Execute Motion Failed");
    EXPECT_EQ(page.text, "The current motor is not enabled in Korvo.");
    EXPECT_FALSE(capture.CaptureActive());
    const sim::BoardSnapshot s = simulator->Board(0).Snapshot();
    EXPECT_EQ(s.config.pid[0].pGain, 12000);
    EXPECT_EQ(s.config.pid[0].maxFollowingError, 4000);
    EXPECT_EQ(simulator->Board(0).CountCode(ostrel::MOVE_MOTOR_VELOCITY), 1u);
    EXPECT_TRUE(simulator->Board(0).WaitFor(
        [](const sim::BoardSnapshot& b) { return !b.graphStreaming; }, 1000));

    // Armed: accepted, the motion held for 200 ms of ticks, the stream running.
    ASSERT_TRUE(ArmDrives(true, ci, 0, false));
    page.text.clear();
    r = motion.Execute(machine, controls, pid, pidEnabled);
    EXPECT_EQ(r.outcome, TestMoveOutcome::Started) << page.text;
    EXPECT_EQ(ci.motionHoldOff.load(), 200 / LoopInterval.load());
    EXPECT_TRUE(simulator->Board(0).WaitFor(
        [](const sim::BoardSnapshot& b) { return b.graphStreaming; }, 1000));
    capture.StopGraphStream();
    motion.Cancel(0);
    EXPECT_TRUE(simulator->Board(0).WaitFor(
        [](const sim::BoardSnapshot& b) { return !b.graphStreaming; }, 1000));
}

// The window's machine carries the host axis's soft limits (the axis record) and where the motor
// stands, so a test move from the window whose target lies beyond them is refused before the
// board hears of it; without soft limits the same move is sent.
TEST_F(TestMotionInstance, ATargetBeyondTheAxisSoftLimitsIsRefusedBeforeAnythingIsSent) {
    ControllerInstance& ci = Connect(6);
    ASSERT_EQ(koAxisMapMotor(0, 0, 0), KO_OK);
    ASSERT_EQ(kcAxisSetSoftLimits(0, 0, -5.0, 5.0), KO_OK);
    MotorGraphCapture capture;
    int32_t peaks[8] = {};
    capture.SetSubject(GraphSubjectOf(ci, 0, peaks));
    Page page(ci, capture);
    TestMotion motion(page);
    TestMoveControls controls{.position = "10", .acceleration = "100", .velocity = "600"};
    ostrel::PidRecord pid{};
    bool pidEnabled = false;

    TestMoveMachine machine = TestMoveMachineOf(ci, 0, 4000);
    ASSERT_TRUE(machine.softMin && machine.softMax);
    EXPECT_EQ(*machine.softMin, -5.0);
    EXPECT_EQ(*machine.softMax, 5.0);
    TestMoveResult r = motion.Execute(machine, controls, pid, pidEnabled);
    EXPECT_EQ(r.outcome, TestMoveOutcome::BadInput);
    EXPECT_NE(page.text.find("beyond the soft limits"), std::string::npos) << page.text;
    EXPECT_EQ(simulator->Board(0).CountCode(ostrel::MOVE_MOTOR_VELOCITY), 0u);

    // Limits off (minimum not below maximum): the move goes to the board.
    ASSERT_EQ(kcAxisSetSoftLimits(0, 0, 0.0, 0.0), KO_OK);
    machine = TestMoveMachineOf(ci, 0, 4000);
    EXPECT_FALSE(machine.softMin.has_value());
    page.text.clear();
    motion.Execute(machine, controls, pid, pidEnabled);
    EXPECT_EQ(simulator->Board(0).CountCode(ostrel::MOVE_MOTOR_VELOCITY), 1u) << page.text;
    capture.StopGraphStream();
}

}  // namespace
