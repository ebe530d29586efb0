// The motor page's Execute and Cancel, driven against a recording target: what is sent, in
// which order, and which message the operator sees for each outcome.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/Protocol.h"
#include "ui/TestMotion.h"

namespace {

using namespace ostrel::testmotion;

// Records every action as a line, answers the move and the PID downloads as told.
class RecordingTarget : public TestMotionTarget {
public:
    // Connected() returns this flag; when false, Execute answers NotOnline and sends nothing, as
    // the offline test shows.
    bool connected = true;
    // Every MoveMotor call returns this. Tests set it to Refused with a status code, or to
    // NoAnswer, to reach each refusal message.
    CommandResult moveAnswer{CommandOutcome::Accepted, 0};
    // Every DownloadPid call returns this, so one refusal applies to each channel downloaded
    // during that Execute.
    CommandResult pidAnswer{CommandOutcome::Accepted, 0};
    // Gets one line per call, in call order, so tests can compare exact sequences. ReportError and
    // SetMotionHoldOff record elsewhere and leave no line here.
    std::vector<std::string> actions;
    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<std::string> errors;
    // Keeps the arguments of one MoveMotor call except its final uint32_t, so tests can check
    // mode, sign and converted velocity.
    struct Move {
        uint16_t mode, motor;
        float target, acceleration, velocity;
    };
    std::vector<Move> moves;
    std::vector<int> pidChannels;
    // Stays -1 until SetMotionHoldOff is called; the refusal cases check it is still -1
    // afterwards.
    int holdOff = -1;

    bool Connected() override { return connected; }
    std::string DeviceName() override { return "OSTREL"; }
    void ShowMessage(const std::string& caption, const std::string& text) override {
        messages.emplace_back(caption, text);
        actions.push_back("message");
    }
    void ReportError(const std::string& text) override { errors.push_back(text); }
    void Pause(int ms) override { actions.push_back("pause " + std::to_string(ms)); }
    void StartGraph() override { actions.push_back("start graph"); }
    void StopGraph() override { actions.push_back("stop graph"); }
    // The gain is logged times ten as an int, so 1.0 reads "10" and -1.0 reads "-10" without float
    // formatting in the expected strings.
    void RouteToChannel(int slave, int index, float gain) override {
        actions.push_back("route " + std::to_string(slave) + " " + std::to_string(index) + " " +
                          std::to_string(static_cast<int>(gain * 10)));
    }
    CommandResult DownloadPid(int channel, const ostrel::PidRecord&) override {
        actions.push_back("pid " + std::to_string(channel));
        pidChannels.push_back(channel);
        return pidAnswer;
    }
    CommandResult MoveMotor(uint16_t mode, uint16_t motor, float target, float acceleration,
                            float velocity, uint32_t) override {
        actions.push_back("move");
        moves.push_back({mode, motor, target, acceleration, velocity});
        return moveAnswer;
    }
    void StopMotor(int motor) override { actions.push_back("stop " + std::to_string(motor)); }
    void SetMotionHoldOff(int ticks) override { holdOff = ticks; }
    // With a 4 ms loop, the 200 ms hold-off works out to 200 / 4 = 50 ticks, as checked below.
    int LoopIntervalMs() override { return 4; }
    uint32_t Tag() override { return 7; }
};

// Builds the page's text boxes with acceleration fixed at "100"; every other field keeps
// TestMoveControls' own defaults.
TestMoveControls Controls(const char* position = "10", const char* velocity = "600") {
    TestMoveControls c;
    c.position = position;
    c.acceleration = "100";
    c.velocity = velocity;
    return c;
}

// target is declared before motion, so it is already constructed when motion is built from it.
struct Page {
    RecordingTarget target;
    TestMotion motion{target};
    TestMoveMachine machine;
    ostrel::PidRecord pid{};
    bool pidEnabled = false;
    // Execute writes back into pid and pidEnabled, which is how the PID tests read the parsed
    // gains afterwards.
    TestMoveResult Execute(TestMoveControls& c) {
        return motion.Execute(machine, c, pid, pidEnabled);
    }
};

TEST(TestMotionExecute, SendsTheMoveAfterRestartingTheGraphAndHoldsMotionFor200Ms) {
    Page page;
    TestMoveControls c = Controls();
    const TestMoveResult r = page.Execute(c);
    EXPECT_EQ(r.outcome, TestMoveOutcome::Started);
    // The graph restart sits between two 100 ms pauses, and the move is sent last, after the graph
    // is running again.
    EXPECT_EQ(page.target.actions, (std::vector<std::string>{"pause 100", "stop graph", "pause 100",
                                                             "start graph", "move"}));
    ASSERT_EQ(page.target.moves.size(), 1u);
    EXPECT_EQ(page.target.moves[0].mode, ostrel::MoveModeRelative);
    EXPECT_FLOAT_EQ(page.target.moves[0].target, 10.0f);
    EXPECT_FLOAT_EQ(page.target.moves[0].acceleration, 100.0f);
    // 600 units/min is 10 units/s.
    EXPECT_FLOAT_EQ(page.target.moves[0].velocity, 10.0f);
    // 200 ms at the target's 4 ms loop is 50 ticks.
    EXPECT_EQ(page.target.holdOff, 200 / 4);
    EXPECT_TRUE(page.target.messages.empty());
}

TEST(TestMotionExecute, AbsoluteSendsMode4AndReverseNegatesTheTarget) {
    Page page;
    TestMoveControls c = Controls("2.5");
    c.absolute = true;
    c.reverse = true;
    page.Execute(c);
    ASSERT_EQ(page.target.moves.size(), 1u);
    EXPECT_EQ(page.target.moves[0].mode, ostrel::MoveModeAbsolute);
    // With reverse set, the absolute target 2.5 is sent as -2.5.
    EXPECT_FLOAT_EQ(page.target.moves[0].target, -2.5f);
    EXPECT_TRUE(c.reverse);  // no auto-reverse: stays as it was
}

TEST(TestMotionExecute, AutoReverseAlternatesTheSignOnSuccessiveClicks) {
    Page page;
    TestMoveControls c = Controls("3");
    c.autoReverse = true;
    // The first click sends +3, so reverse starts unset; each later send flips it, giving 3, -3,
    // 3, -3.
    for (int i = 0; i < 4; ++i) page.Execute(c);
    ASSERT_EQ(page.target.moves.size(), 4u);
    EXPECT_FLOAT_EQ(page.target.moves[0].target, 3.0f);
    EXPECT_FLOAT_EQ(page.target.moves[1].target, -3.0f);
    EXPECT_FLOAT_EQ(page.target.moves[2].target, 3.0f);
    EXPECT_FLOAT_EQ(page.target.moves[3].target, -3.0f);
}

TEST(TestMotionExecute, ARefusalStopsTheGraphAndNamesTheStatusUnderTheDevicesCaption) {
    struct Case {
        CommandResult answer;
        const char* text;
    };
    // Codes 303 to 305 have their own texts. Any other code is shown in lowercase hex (0x1ab gives
    // "1ab"), and NoAnswer gives kNoAnswer.
    const Case cases[] = {
        {{CommandOutcome::Refused, 303},
         "Cannot execute motion in the opposite direction of the current motion"},
        {{CommandOutcome::Refused, 304},
         "Invalid Motor Config Detected. Check velocity, acceleration, and counts/unit"},
        {{CommandOutcome::Refused, 305}, "The current motor is not enabled in Korvo."},
        {{CommandOutcome::Refused, 0x1ab}, "Error Code: 1ab"},
        {{CommandOutcome::NoAnswer, 0}, kNoAnswer},
    };
    for (const Case& k : cases) {
        Page page;
        page.target.moveAnswer = k.answer;
        TestMoveControls c = Controls();
        const TestMoveResult r = page.Execute(c);
        EXPECT_EQ(r.outcome, TestMoveOutcome::Refused) << k.text;
        ASSERT_EQ(page.target.messages.size(), 1u) << k.text;
        EXPECT_EQ(page.target.messages[0].first, "OSTREL: Execute Motion Failed");
        EXPECT_EQ(page.target.messages[0].second, k.text);
        // The stream started for the move is stopped again, and motion is not held.
        EXPECT_EQ(page.target.actions.at(page.target.actions.size() - 2), "stop graph") << k.text;
        EXPECT_EQ(page.target.holdOff, -1) << k.text;
    }
}

TEST(TestMotionExecute, BadInputsAreRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* position;
        const char* velocity;
        const char* acceleration;
        const char* expected;
    };
    // Each case has one faulty field; the last has valid texts but a target outside the machine's
    // soft limits.
    const Case cases[] = {
        {"10", "0", "100", kBadVelocity},
        {"10", "fast", "100", kBadVelocity},
        {"10", "-600", "100", kBadVelocity},
        {"10", "600", "0", kBadAcceleration},
        {"nan", "600", "100", kBadDistance},
        // Relative from 5 units: 5 + 10 = 15 lies beyond 0 .. 12.
        {"10", "600", "100",
         "Test motion refused: the target 15 lies beyond the soft limits 0 .. 12."},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        Page page;
        page.pidEnabled = true;
        // Only the last case gets soft limits and a starting position, so the earlier cases fail
        // on their text alone.
        if (i + 1 == std::size(cases)) {
            page.machine.softMin = 0.0;
            page.machine.softMax = 12.0;
            page.machine.positionUnits = 5.0;
        }
        TestMoveControls c = Controls(k.position, k.velocity);
        c.acceleration = k.acceleration;
        // autoReverse is set so the check below can confirm that a refused move does not flip
        // reverse.
        c.autoReverse = true;
        const TestMoveResult r = page.Execute(c);
        EXPECT_EQ(r.outcome, TestMoveOutcome::BadInput) << i;
        // The message is the only action: no PID download (even with pidEnabled), no pause, no
        // graph restart.
        EXPECT_EQ(page.target.actions, std::vector<std::string>{"message"}) << i;
        ASSERT_EQ(page.target.messages.size(), 1u);
        EXPECT_EQ(page.target.messages[0].second, k.expected) << i;
        EXPECT_FALSE(c.reverse) << i;
    }
}

TEST(TestMotionExecute, ATargetInsideTheSoftLimitsMoves) {
    Page page;
    // The absolute target -5 equals softMin, so a target on a limit counts as inside.
    page.machine.softMin = -5.0;
    page.machine.softMax = 5.0;
    TestMoveControls c = Controls("-5");
    c.absolute = true;
    EXPECT_EQ(page.Execute(c).outcome, TestMoveOutcome::Started);
}

TEST(TestMotionExecute, OfflineShowsNotOnlineAndSendsNothing) {
    Page page;
    page.target.connected = false;
    TestMoveControls c = Controls();
    EXPECT_EQ(page.Execute(c).outcome, TestMoveOutcome::NotOnline);
    // Cancel while offline also shows the not-online message and sends no stop.
    page.motion.Cancel(0);
    EXPECT_EQ(page.target.actions, (std::vector<std::string>{"message", "message"}));
    for (const auto& m : page.target.messages) {
        EXPECT_EQ(m.first, "OSTREL Plugin");
        EXPECT_EQ(m.second, "OSTREL not online");
    }
}

TEST(TestMotionCancel, StopsTheMotorWithoutWaiting) {
    Page page;
    // Cancel sends only the stop for the given motor: no pause and no graph action.
    page.motion.Cancel(3);
    EXPECT_EQ(page.target.actions, std::vector<std::string>{"stop 3"});
}

// A gantry: motor 1 masters axis 1 with motor 3 as slave; motor 5 follows channel 1 on its own.
Page Gantry(int loaded) {
    Page page;
    page.pidEnabled = true;
    page.machine.motor = loaded;
    page.machine.axis = 1;
    // Slot 0 is the master (motor 1) and slot 1 its slave (motor 3); -1 marks unused slots.
    page.machine.axisMotors = {1, 3, -1, -1, -1, -1};
    for (int m = 0; m < kMotors; ++m) {
        // By default each motor follows its own channel at gain 1; motor 3's inverted gain and
        // motor 5's channel 1 are set just after.
        page.machine.motors[m].controlInputSource = 1;
        page.machine.motors[m].controlInputIndex = m;
        page.machine.motors[m].controlInputGain = 1.0f;
        page.machine.motors[m].controlOutputSource = 1;
    }
    page.machine.motors[3].controlInputGain = -1.0f;
    page.machine.motors[5].controlInputIndex = 1;
    // This working following error ends up in pid.maxFollowingError, as the PID test checks.
    page.machine.workingMfe = 4000;
    return page;
}

TEST(TestMotionPid, GoesToEveryChannelThatFollowsTheMotorBeforeTheMove) {
    Page page = Gantry(1);
    TestMoveControls c = Controls();
    c.enablePid = true;
    c.pidTexts = {"12000", "150", "45000", "2", "0", "0", "3", "2000"};
    page.Execute(c);
    // The axis's motors routed to the master's channel with their own gains, then the master
    // (again, as its own channel) and every motor that follows channel 1.
    EXPECT_EQ(page.target.actions,
              (std::vector<std::string>{"route 1 1 10", "pid 1", "route 3 1 -10", "pid 3", "pid 1",
                                        "pid 5", "pause 100", "stop graph", "pause 100",
                                        "start graph", "move"}));
    // The texts map by position: 0 pGain, 1 iGain, 2 dGain, 3 deadband, 4 offset, 6 lowPassFilter,
    // 7 maxErrorI, as the tests here read them back.
    EXPECT_EQ(page.pid.pGain, 12000);
    EXPECT_EQ(page.pid.dGain, 45000);
    EXPECT_EQ(page.pid.lowPassFilter, 3);
    EXPECT_EQ(page.pid.maxErrorI, 2000);
    EXPECT_EQ(page.pid.maxFollowingError, 4000);
    EXPECT_TRUE(page.pidEnabled);
}

TEST(TestMotionPid, ASlaveMotorIsRefusedAndNothingMoves) {
    Page page = Gantry(3);
    TestMoveControls c = Controls();
    c.enablePid = true;
    const TestMoveResult r = page.Execute(c);
    // With motor 3 loaded it is the axis's slave, so Execute stops before any routing, PID
    // download or move.
    EXPECT_EQ(r.outcome, TestMoveOutcome::SlaveMotor);
    EXPECT_EQ(r.text, "Test motion failed. Motor:3 is mapped as a slave in Axis:1");
    EXPECT_EQ(r.caption, "OSTREL Plugin");
    EXPECT_TRUE(page.target.moves.empty());
    EXPECT_TRUE(page.target.pidChannels.empty());
}

TEST(TestMotionPid, AFailedDownloadIsReportedAndTheMoveStillGoes) {
    Page page;
    page.pidEnabled = true;
    // The download refusal code 0x2A appears as "Code 2A" in uppercase hex, unlike the lowercase
    // move-refusal code.
    page.target.pidAnswer = {CommandOutcome::Refused, 0x2A};
    TestMoveControls c = Controls();
    c.enablePid = true;
    // A failed PID download does not stop the move: the error is reported, shown once, and the
    // move is still sent.
    EXPECT_EQ(page.Execute(c).outcome, TestMoveOutcome::Started);
    const std::string text = "Error Download PID Config. Download Aborted. Code 2A";
    EXPECT_EQ(page.target.errors, std::vector<std::string>{text});
    ASSERT_EQ(page.target.messages.size(), 1u);
    EXPECT_EQ(page.target.messages[0].first, "OSTREL Plugin");
    EXPECT_EQ(page.target.messages[0].second, text);
    EXPECT_EQ(page.target.moves.size(), 1u);
}

TEST(TestMotionPid, TextsThatAreNoNumberKeepTheOldGainsAndAClearedBoxIsStored) {
    Page page;
    page.pidEnabled = true;
    page.pid.pGain = 500;
    page.pid.iGain = 9;
    TestMoveControls c = Controls();
    c.enablePid = false;
    // "abc" keeps the old 500; " 12" reads as 12; a cleared box stores 0; "4x" reads its leading
    // 4; "-3" keeps its sign.
    c.pidTexts = {"abc", " 12", "", "4x", "-3", "0", "0", "0"};
    page.Execute(c);
    EXPECT_EQ(page.pid.pGain, 500);
    EXPECT_EQ(page.pid.iGain, 12);
    EXPECT_EQ(page.pid.dGain, 0);
    EXPECT_EQ(page.pid.deadband, 4);
    EXPECT_EQ(page.pid.offset, -3);
    // pidEnabled follows the unchecked enablePid box, even though it was true before.
    EXPECT_FALSE(page.pidEnabled);
}

}  // namespace
