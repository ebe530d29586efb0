// The simulated board's test move and its servo: the refusals of MOVE_MOTOR_VELOCITY, the move
// ending at its target, and the PID loop whose lag and overshoot follow the downloaded gains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "link/Packets.h"
#include "link/Protocol.h"
#include "sim/BoardMachine.h"

namespace {

using namespace ostrel;
using sim::BoardMachine;

// The one session id used both to start the session and to arm, so every Arm in these tests
// matches it.
constexpr uint32_t Session = 7;

// A board with motor 0 at 1000 counts per unit under the PID loop, armed.
BoardMachine Armed(bool pidServo = true) {
    sim::MachineSettings settings;
    settings.motors[0].pidServo = pidServo;
    settings.motors[0].defaultMaxFollowingError = 100000;
    BoardMachine m(settings);
    MotorRecord record{};
    record.countsPerUnit = 1000.0f;
    record.controlInputSource = 1;
    m.StoreMotor(0, record);
    m.StartSession(Session, 4);
    EXPECT_TRUE(m.Arm(Session, 0xFF).accepted);
    return m;
}

// Defaults give a relative move on motor 0 at 10 units/s and 100 units/s²; the refusal test
// overrides velocity or acceleration with zero.
MoveMotorVelocityPacket Move(float target, float velocity = 10.0f, float accel = 100.0f,
                             uint16_t mode = MoveModeRelative) {
    MoveMotorVelocityPacket p{};
    p.header = {PacketMagic, MOVE_MOTOR_VELOCITY};
    p.mode = mode;
    p.motor = 0;
    p.target = target;
    p.velocity = velocity;
    p.acceleration = accel;
    return p;
}

PidRecord Gains(int p, int d, int i = 0, int deadband = 0) {
    PidRecord r{};
    r.pGain = p;
    r.dGain = d;
    r.iGain = i;
    r.deadband = deadband;
    r.maxErrorI = 2000;
    return r;
}

struct Response {
    double cruiseError = 0.0;  // following error half-way through the cruise
    double overshoot = 0.0;    // counts beyond the target
    double final = 0.0;
};

// A 10-unit test move (10 000 counts) at 10 units/s with 2000 units/s^2, watched for 2 s.
Response TestMoveOf(BoardMachine& m) {
    EXPECT_TRUE(m.MoveMotor(Move(10.0f, 10.0f, 2000.0f)).accepted);
    Response r;
    // One StepMs per millisecond for 2000 ms, with traffic noted every step; the 10-unit move at
    // 10 units/s ends near 1000 ms, leaving about a second to settle.
    for (int ms = 1; ms <= 2000; ++ms) {
        m.StepMs();
        m.NoteTraffic();
        StatusReport report{};
        m.FillReport(report);
        // Acceleration to 10 units/s at 2000 units/s² takes 5 ms, so at 600 ms the move is in its
        // cruise.
        if (ms == 600) r.cruiseError = report.followingError[0];
        // Overshoot starts at 0 and keeps the largest position beyond 10 000 counts, so a move
        // that never passes the target reports 0.
        r.overshoot = std::max(r.overshoot, m.MotorPosition(0) - 10000.0);
    }
    r.final = m.MotorPosition(0);
    return r;
}

TEST(TestMove, IsRefusedForABadConfigurationAMotorNotDrivenAndTheOppositeDirection) {
    BoardMachine m = Armed();
    // A zero velocity or zero acceleration is refused as an invalid motor configuration before any
    // motion starts.
    EXPECT_EQ(m.MoveMotor(Move(1.0f, 0.0f)).status, MoveStatusInvalidMotorConfig);
    EXPECT_EQ(m.MoveMotor(Move(1.0f, 10.0f, 0.0f)).status, MoveStatusInvalidMotorConfig);
    EXPECT_TRUE(m.MoveMotor(Move(5.0f)).accepted);
    for (int i = 0; i < 50; ++i) m.StepMs();
    // After 50 ms of a positive move, a move in the negative direction is refused; after Disarm
    // the motor is no longer enabled and even a small move is refused.
    EXPECT_EQ(m.MoveMotor(Move(-5.0f)).status, MoveStatusOppositeDirection);
    m.Disarm();
    EXPECT_EQ(m.MoveMotor(Move(1.0f)).status, MoveStatusMotorNotEnabled);
}

TEST(TestMove, TheStopEndsTheMoveShortOfItsTarget) {
    BoardMachine m = Armed(false);
    ASSERT_TRUE(m.MoveMotor(Move(10.0f)).accepted);
    for (int i = 0; i < 300; ++i) m.StepMs();
    // Armed(false) uses the lag model; the move is stopped after 300 ms, so the end position must
    // fall between 1000 and 9000 counts, away from both the start and the target.
    m.StopMotor(0);
    for (int i = 0; i < 1500; ++i) m.StepMs();
    EXPECT_LT(m.MotorPosition(0), 9000.0);
    EXPECT_GT(m.MotorPosition(0), 1000.0);
}

TEST(ServoLoop, LagsByDOverPTimesTheSpeedAndSettlesOnTheTarget) {
    BoardMachine m = Armed();
    m.StorePid(0, Gains(12000, 45000));
    const Response r = TestMoveOf(m);
    // The loop holds 0.45 x 10 counts/ms / 0.12 = 37.5 counts behind the command; the report,
    // taken after the millisecond's step of 10 counts, shows 27.5.
    EXPECT_NEAR(r.cruiseError, 27.5, 1.0);
    EXPECT_NEAR(r.final, 10000.0, 0.5);
    EXPECT_LT(r.overshoot, 5.0);
}

TEST(ServoLoop, LessDampingOvershootsMoreAndTheDeadBandLeavesAnError) {
    struct Case {
        PidRecord gains;
        double minOvershoot, maxOvershoot;
    };
    // Gain pairs with their expected overshoot ranges; each case must also differ from the one
    // before it, so the loop shows the gains changing the response.
    const Case cases[] = {
        {Gains(12000, 45000), 0.0, 4.0},
        {Gains(12000, 12000), 10.0, 40.0},
        {Gains(40000, 12000), 4.0, 15.0},
    };
    double previous = -1.0;
    for (const Case& k : cases) {
        BoardMachine m = Armed();
        m.StorePid(0, k.gains);
        const Response r = TestMoveOf(m);
        EXPECT_GE(r.overshoot, k.minOvershoot) << k.gains.pGain << "/" << k.gains.dGain;
        EXPECT_LE(r.overshoot, k.maxOvershoot) << k.gains.pGain << "/" << k.gains.dGain;
        EXPECT_NE(r.overshoot, previous);
        previous = r.overshoot;
    }
    BoardMachine m = Armed();
    // A dead band of 20 counts may leave the final position up to 20.5 counts from the target.
    m.StorePid(0, Gains(12000, 45000, 0, 20));
    const Response r = TestMoveOf(m);
    EXPECT_LE(std::fabs(r.final - 10000.0), 20.5);
}

TEST(ServoLoop, TheLagModelStaysWithoutPidServoOrWithoutAProportionalGain) {
    BoardMachine lag = Armed(false);
    lag.StorePid(0, Gains(12000, 12000));
    BoardMachine noGain = Armed(true);
    noGain.StorePid(0, Gains(0, 12000));
    // Without pidServo, or with pidServo but a zero P gain, the same move gives the same cruise
    // error; the lag model never overshoots and ends within 0.01 counts of 10 000.
    const Response a = TestMoveOf(lag), b = TestMoveOf(noGain);
    EXPECT_EQ(a.cruiseError, b.cruiseError);
    EXPECT_EQ(a.overshoot, 0.0);
    EXPECT_NEAR(a.final, 10000.0, 0.01);
}

}  // namespace
