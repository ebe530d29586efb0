// The simulated board's machine, driven millisecond by millisecond without any network: motion
// execution, the servo model, the faults that disarm it and the bits they leave, synchronised
// outputs, the board's own time-out, and its homing and probing cycles.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <vector>

#include "link/Packets.h"
#include "sim/BoardMachine.h"

namespace {

using namespace ostrel;
using sim::BoardMachine;
using sim::DecodedBlock;

constexpr uint32_t Session = 42;

class MachineTest : public ::testing::Test {
public:
    static void StartArmed(BoardMachine& m, uint16_t mask = 0xFF) {
        m.StartSession(Session, 4);
        ASSERT_TRUE(m.Arm(Session, mask).accepted);
    }

    // Vectors numbered from `first`, moving `motor` by `step` counts per vector from `from`.
    static DecodedBlock Ramp(uint16_t sequence, uint32_t first, int count, int motor, double from,
                             double step, uint32_t wordsPerVector = 3) {
        DecodedBlock block;
        block.sequence = sequence;
        for (int v = 0; v < count; ++v) {
            sim::DecodedVector d;
            d.vector.position[motor] =
                static_cast<int32_t>(std::lround((from + step * (v + 1)) * 8));
            d.vector.number = first + static_cast<uint32_t>(v);
            d.moveId = 900;
            d.words = wordsPerVector;
            block.vectors.push_back(d);
        }
        block.vectorCount = static_cast<uint16_t>(count);
        return block;
    }

    // Runs with the plug-in alive (traffic every millisecond).
    static void Run(BoardMachine& m, int ms) {
        for (int i = 0; i < ms; ++i) {
            m.StepMs();
            m.NoteTraffic();
        }
    }

    static StatusReport Report(const BoardMachine& m) {
        StatusReport r{};
        m.FillReport(r);
        return r;
    }

protected:
    void SetUp() override { StartArmed(machine); }

    BoardMachine machine;
};

TEST_F(MachineTest, ExecutesOneVectorPerMillisecondAndTheMotorLagsBehind) {
    // Motor 0 at 10 counts/ms for 100 ms.
    ASSERT_EQ(machine.QueueMotion(Ramp(0, 0, 100, 0, 0.0, 10.0)),
              BoardMachine::MotionOutcome::Queued);
    StatusReport r = Report(machine);
    EXPECT_EQ(r.vectorLevel, 100u);
    EXPECT_EQ(r.bufferFill, 300u);
    EXPECT_EQ(r.bufferCapacity, 2048u);

    Run(machine, 50);
    r = Report(machine);
    EXPECT_EQ(r.vectorLevel, 50u);
    EXPECT_EQ(r.commandPosition[0], 500);
    // A first-order lag of 4 ms at 10 counts/ms trails by a few tens of counts.
    EXPECT_GT(r.followingError[0], 20);
    EXPECT_LT(r.followingError[0], 45);
    EXPECT_EQ(r.position[0], r.commandPosition[0] - r.followingError[0]);
    EXPECT_NE(r.statusWord & (1u << StatusMovingShift), 0u);
    EXPECT_EQ(r.executedVector[0], 49u);
    EXPECT_EQ(r.moveId, 900u);

    Run(machine, 100);
    r = Report(machine);
    EXPECT_EQ(r.vectorLevel, 0u);
    EXPECT_EQ(r.bufferFill, 0u);
    EXPECT_EQ(r.position[0], 1000);
    EXPECT_EQ(r.followingError[0], 0);
    EXPECT_EQ(r.statusWord & (0xFFu << StatusMovingShift), 0u);
    EXPECT_EQ(r.executedVector[0], 99u);
    // Motor 1 never moved: its executed number stays at the first vector.
    EXPECT_EQ(r.executedVector[1], 0u);
    EXPECT_EQ(r.encoder[0], 1000);
    EXPECT_EQ(r.armed, 1);
}

TEST_F(MachineTest, UndrivenMotorsAndSourceZeroHoldStill) {
    BoardMachine m;
    StartArmed(m, 0x01);  // only motor 0 driven
    OutputUpdatePacket routing{};
    routing.controlInputSource[0] = 0;  // motor 0: no input
    routing.controlInputSource[1] = 1;
    routing.controlInputIndex[1] = 1;
    routing.controlInputGain[1] = 1.0f;
    m.ApplyOutputUpdate(routing);
    auto block = Ramp(0, 0, 20, 0, 0.0, 10.0);
    for (auto& v : block.vectors) v.vector.position[1] = v.vector.position[0];
    m.QueueMotion(block);
    Run(m, 40);
    const StatusReport r = Report(m);
    EXPECT_EQ(r.commandPosition[0], 200);  // the channel moved
    EXPECT_EQ(r.position[0], 0);           // but motor 0 has no input
    EXPECT_EQ(r.position[1], 0);           // and motor 1 is not driven
    EXPECT_EQ(r.followingError[1], 0);
}

// A gantry slave with twice its master's counts per unit, synchronised after a re-arm (as the
// plug-in does on every enable): the position arrives in the master's units, the slave lands on
// its own counts for it, and holds still there, still armed (the sync used to put the slave at
// that number of counts while its command stayed, a following-error fault at once).
TEST_F(MachineTest, ASlaveSynchronisedInItsMastersUnitsHoldsItsPositionArmed) {
    ASSERT_EQ(machine.QueueMotion(Ramp(0, 0, 100, 3, 0.0, 100.0)),
              BoardMachine::MotionOutcome::Queued);
    Run(machine, 200);
    ASSERT_EQ(Report(machine).position[3], 10000);
    machine.Disarm();
    MotorRecord slave{};
    slave.countsPerUnit = 2000.0f;
    slave.maxFollowingError = 4000;
    machine.StoreMotor(3, slave);
    ASSERT_TRUE(machine.Arm(Session, 0xFF).accepted);
    machine.SyncSlavePosition(3, 5.0f);  // the master at 5 units
    Run(machine, 20);
    const StatusReport r = Report(machine);
    EXPECT_EQ(r.armed, 1);
    EXPECT_EQ(r.position[3], 10000);
    EXPECT_EQ(r.followingError[3], 0);
    EXPECT_EQ(r.statusWord & (1u << (StatusFollowingErrorShift + 3)), 0u);
}

// An encoder reset brings any count to 0, the ends of the 32-bit range included: the counts wrap
// like the board's (negating the lowest count used to overflow).
TEST_F(MachineTest, AnEncoderResetZeroesAnyCount) {
    for (const int32_t count : {INT32_MIN, INT32_MAX, -1, 12345}) {
        machine.SetEncoder(5, count);
        machine.ResetEncoder(5);
        EXPECT_EQ(Report(machine).encoder[5], 0) << count;
    }
}

TEST(MachineFaults, EachFaultDisarmsAndLeavesItsBits) {
    struct Row {
        const char* name;
        std::function<void(BoardMachine&)> cause;
        uint32_t status;  // bits expected in the status word
        uint32_t fault;   // bits expected in the fault word
    };
    MotorRecord tight{};
    tight.maxFollowingError = 100;
    const Row rows[] = {
        {"following error over the default limit",
         [](BoardMachine& m) {
             m.QueueMotion(MachineTest::Ramp(0, 0, 1, 3, 0.0, 5000.0));
             MachineTest::Run(m, 10);
         },
         1u << (StatusFollowingErrorShift + 3), 0},
        {"following error over the record's MFE",
         [&](BoardMachine& m) {
             m.StoreMotor(2, tight);
             m.QueueMotion(MachineTest::Ramp(0, 0, 1, 2, 0.0, 300.0));
             MachineTest::Run(m, 10);
         },
         1u << (StatusFollowingErrorShift + 2), 0},
        {"low limit switch",
         [](BoardMachine& m) {
             m.Settings().motors[1].limitsEnabled = true;
             m.Settings().motors[1].lowLimit = -50;
             m.QueueMotion(MachineTest::Ramp(0, 0, 20, 1, 0.0, -5.0));
             MachineTest::Run(m, 60);
         },
         0, 1u << (FaultLowLimitShift + 1)},
        {"high limit switch",
         [](BoardMachine& m) {
             m.Settings().motors[4].limitsEnabled = true;
             m.Settings().motors[4].highLimit = 30;
             m.QueueMotion(MachineTest::Ramp(0, 0, 20, 4, 0.0, 5.0));
             MachineTest::Run(m, 60);
         },
         0, 1u << (FaultHighLimitShift + 4)},
        {"emergency stop",
         [](BoardMachine& m) {
             m.SetEmergencyStop(true);
             MachineTest::Run(m, 1);
         },
         StatusEmergencyStop, 0},
        {"buffer overflow",
         [](BoardMachine& m) {
             m.Settings().bufferCapacityWords = 40;
             m.PowerOn();
             MachineTest::StartArmed(m);
             m.QueueMotion(MachineTest::Ramp(0, 0, 10, 0, 0.0, 1.0));  // 30 words
             m.QueueMotion(MachineTest::Ramp(1, 10, 10, 0, 10.0, 1.0));
         },
         StatusBufferOverflow, 0},
        {"motion packet out of sequence",
         [](BoardMachine& m) {
             m.QueueMotion(MachineTest::Ramp(5, 0, 2, 0, 0.0, 1.0));
             m.QueueMotion(MachineTest::Ramp(7, 2, 2, 0, 2.0, 1.0));
         },
         0, FaultOutOfSequence},
        {"a stalled drive (following error, even at rest)",
         [](BoardMachine& m) {
             m.StallMotor(5);
             MachineTest::Run(m, 1);
         },
         1u << (StatusFollowingErrorShift + 5), 0},
        {"a drive's fault trips the DAC watchdog",
         [](BoardMachine& m) {
             m.TripDriveWatchdog();
             MachineTest::Run(m, 1);
         },
         0, FaultDacWatchdog},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BoardMachine m;
        MachineTest::StartArmed(m);
        row.cause(m);
        const StatusReport r = MachineTest::Report(m);
        EXPECT_EQ(r.armed, 0);
        EXPECT_EQ(r.statusWord & row.status, row.status);
        EXPECT_EQ(r.faultWord & 0xFFFFFFu, row.fault);
        EXPECT_EQ(r.statusWord & 0xFFC2u & ~row.status, 0u) << "no other fault bit";
        EXPECT_EQ(r.vectorLevel, 0u);  // the buffer is flushed
        EXPECT_EQ(m.QueueMotion(MachineTest::Ramp(20, 50, 1, 0, 0.0, 1.0)),
                  BoardMachine::MotionOutcome::Discarded);
    }
}

TEST(MachineFaults, ArmingIsRefusedForAForeignSessionTheEmergencyStopAndSharedOutputs) {
    BoardMachine m;
    EXPECT_EQ(m.Arm(Session, 1).status, ArmStatusSessionMismatch);  // no session yet
    m.StartSession(Session, 4);
    EXPECT_EQ(m.Arm(Session + 1, 1).status, ArmStatusSessionMismatch);

    MotorRecord a{};
    a.controlOutputSource = 1;
    a.controlOutputIndex = 2;
    m.StoreMotor(0, a);
    m.StoreMotor(5, a);  // motor 5 drives the same output
    EXPECT_EQ(m.Arm(Session, 0x21).status, ArmStatusOutputInUse);
    EXPECT_TRUE(m.Arm(Session, 0x01).accepted);  // motor 5 not driven: no conflict
    m.Disarm();

    m.SetEmergencyStop(true);
    EXPECT_EQ(m.Arm(Session, 0x01).status, sim::SimStatusEmergencyStop);
    m.SetEmergencyStop(false);
    const auto reply = m.Arm(Session, 0x01);
    EXPECT_TRUE(reply.accepted);
    EXPECT_EQ(reply.status, 0u);
}

TEST_F(MachineTest, ReArmingClearsTheLatchedFaultBits) {
    machine.QueueMotion(Ramp(0, 0, 1, 3, 0.0, 5000.0));
    Run(machine, 10);
    ASSERT_EQ(Report(machine).armed, 0);
    ASSERT_TRUE(machine.Arm(Session, 0xFF).accepted);
    const StatusReport r = Report(machine);
    EXPECT_EQ(r.statusWord & 0xFF00u, 0u);
    // Arming moves nothing: the channels start where the motors are.
    Run(machine, 20);
    EXPECT_EQ(Report(machine).armed, 1);
}

TEST_F(MachineTest, TheConnectionTimeOutIsReportedArmedThenDisarms) {
    EXPECT_EQ(machine.ConnectionTimeoutMs(), 1000u);
    for (int i = 0; i < 1000; ++i) machine.StepMs();  // nothing received
    EXPECT_EQ(Report(machine).statusWord & StatusConnectionTimeout, 0u);
    machine.StepMs();
    StatusReport r = Report(machine);
    EXPECT_NE(r.statusWord & StatusConnectionTimeout, 0u);
    EXPECT_EQ(r.armed, 1);  // this report still shows the board armed
    machine.AfterReport();
    r = Report(machine);
    EXPECT_EQ(r.armed, 0);
    EXPECT_NE(r.statusWord & StatusConnectionTimeout, 0u);
}

TEST_F(MachineTest, SynchronisedOutputsSwitchAtTheirVectorAndHoldUntilTheHostAgrees) {
    OutputUpdatePacket host{};
    for (int m = 0; m < 8; ++m) {
        host.controlInputSource[m] = 1;
        host.controlInputIndex[m] = static_cast<uint16_t>(m);
        host.controlInputGain[m] = 1.0f;
    }
    host.outputs = 0x11;
    machine.ApplyOutputUpdate(host);
    machine.QueueMotion(Ramp(0, 100, 11, 0, 0.0, 1.0));  // vectors 100..110
    machine.SetSyncOutputs(105, 0x18, 0x08);             // output 3 on, output 4 off
    Run(machine, 5);                                     // 100..104 executed
    EXPECT_EQ(Report(machine).outputs, 0x11u);
    Run(machine, 1);  // 105
    EXPECT_EQ(Report(machine).outputs, 0x09u);
    machine.ApplyOutputUpdate(host);  // the host has not confirmed yet
    EXPECT_EQ(Report(machine).outputs, 0x09u);
    host.outputs = 0x09;
    machine.ApplyOutputUpdate(host);  // now it has
    host.outputs = 0x01;
    machine.ApplyOutputUpdate(host);  // and the host owns the outputs again
    EXPECT_EQ(Report(machine).outputs, 0x01u);
}

TEST_F(MachineTest, HomingRunsToTheSwitchAndZeroesThePosition) {
    auto& model = machine.Settings().motors[0];
    model.homeSwitchEnabled = true;
    model.homeSwitchPosition = 300;
    model.homeSwitchWidth = 20;
    model.homeInput = 5;
    StartHomingPacket start{};
    start.header = {PacketMagic, START_HOMING};
    start.velocity = 5000.0f;  // counts/s without a motor record: 5 counts/ms
    start.flags = HomingTypeSensor;
    start.motor = 0;
    ASSERT_TRUE(machine.StartHoming(start).accepted);
    Run(machine, 10);
    StatusReport r = Report(machine);
    EXPECT_EQ(r.homingWord & 0x1u, 1u);                           // running
    EXPECT_NE(r.faultWord & (1u << FaultBoardControlShift), 0u);  // under the board's control
    EXPECT_GT(r.position[0], 0);
    Run(machine, 100);
    r = Report(machine);
    EXPECT_EQ(r.homingWord & 0x0101u, 0x0100u);  // found, no longer running
    EXPECT_EQ(r.faultWord & (1u << FaultBoardControlShift), 0u);
    Run(machine, 50);
    r = Report(machine);
    EXPECT_NEAR(r.position[0], 0, 1);
    EXPECT_EQ(r.commandPosition[0], 0);

    // Started while on the switch: refused until the motor is moved off it.
    machine.SetMotorPosition(0, 300.0);
    EXPECT_EQ(machine.StartHoming(start).status, sim::SimStatusInputActive);
    EXPECT_NE(Report(machine).inputsLow & (1u << 5), 0u);
}

TEST_F(MachineTest, TheProbeFiresOnceWhenItsInputBecomesActive) {
    machine.Settings().probeSurfaceEnabled = true;
    machine.Settings().probeInput = 7;
    machine.Settings().probeMotor = 2;
    machine.Settings().probeSurface = -100;
    ASSERT_TRUE(machine.StartProbe(7).accepted);
    machine.QueueMotion(Ramp(0, 0, 40, 2, 0.0, -5.0));
    Run(machine, 80);
    int32_t positions[8];
    ASSERT_TRUE(machine.TakeProbeTrigger(positions));
    EXPECT_LE(positions[2], -100);
    EXPECT_GT(positions[2], -110);
    EXPECT_FALSE(machine.TakeProbeTrigger(positions));
    // Input still active: a new probe is refused (active-low probing is accepted).
    EXPECT_EQ(machine.StartProbe(7).status, sim::SimStatusInputActive);
    EXPECT_TRUE(machine.StartProbe(7 | InputActiveLow).accepted);
}

}  // namespace
