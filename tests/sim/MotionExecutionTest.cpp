// The board executing the motion stream: the drives' velocity and acceleration limits from the
// motor record, the following-error fault they lead to, underruns, the motion packet sequence,
// a disarm in the middle of a move, and the executed trajectory file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "link/Packets.h"
#include "sim/BoardMachine.h"
#include "sim/TrajectoryWriter.h"

namespace {

using namespace ostrel;
using sim::BoardMachine;
using sim::DecodedBlock;

constexpr uint32_t Session = 77;

// Vectors numbered from `first`, moving `motor` by `step` counts per vector from `from`.
DecodedBlock Ramp(uint16_t sequence, uint32_t first, int count, int motor, double from,
                  double step) {
    DecodedBlock block;
    block.sequence = sequence;
    for (int v = 0; v < count; ++v) {
        sim::DecodedVector d;
        d.vector.position[motor] = static_cast<int32_t>(std::lround((from + step * (v + 1)) * 8));
        d.vector.number = first + static_cast<uint32_t>(v);
        d.moveId = 31;
        d.words = 3;
        block.vectors.push_back(d);
    }
    block.vectorCount = static_cast<uint16_t>(count);
    return block;
}

// A motor record as the download fills it: velocities in counts/s, acceleration in counts/s^2.
MotorRecord Limits(double countsPerUnit, double maxVelocity, double maxAccel, int32_t mfe) {
    MotorRecord r{};
    r.controlInputSource = 1;
    r.controlInputGain = 1.0f;
    r.fixedOne = 1.0f;
    r.countsPerUnit = static_cast<float>(countsPerUnit);
    r.accelerationPerCount = static_cast<float>(maxAccel / countsPerUnit);
    r.accelerationMillionths = static_cast<float>(maxAccel / 1e6);
    r.velocityPerCount = static_cast<float>(maxVelocity / countsPerUnit);
    r.maxFollowingError = mfe;
    return r;
}

StatusReport Report(const BoardMachine& m) {
    StatusReport r{};
    m.FillReport(r);
    return r;
}

class Execution : public ::testing::Test {
protected:
    void Arm(uint16_t mask = 0xFF) {
        machine.StartSession(Session, 4);
        ASSERT_TRUE(machine.Arm(Session, mask).accepted);
    }
    // One millisecond with the plug-in alive; returns motor m's position afterwards.
    double Step(int m = 0) {
        machine.StepMs();
        machine.NoteTraffic();
        return machine.MotorPosition(m);
    }
    void Run(int ms) {
        for (int i = 0; i < ms; ++i) Step();
    }

    BoardMachine machine;
};

TEST_F(Execution, TheDriveKeepsTheRecordsVelocityAndAccelerationLimits) {
    struct Row {
        const char* name;
        MotorRecord record;
        double commandSpeed;  // counts/ms
        double maxSpeed;      // the drive's velocity limit, counts/ms
        double maxAccel;      // counts/ms^2, 0: the lag alone
    };
    const Row rows[] = {
        // 10 000 counts/s; acceleration left unlimited.
        {"velocity limit", Limits(1000, 10000, 0, 1000000), 30.0, 10.0, 0.0},
        // 500 000 counts/s^2 = 0.5 counts/ms^2.
        // (Catching up the lag it built while accelerating, the motor runs faster than the
        // command for a while.)
        {"acceleration limit", Limits(1000, 1e6, 500000, 1000000), 10.0, 1000.0, 0.5},
        // No record: the model's own cap of 400 counts/ms and no acceleration limit.
        {"no record", MotorRecord{}, 30.0, 400.0, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        machine = BoardMachine();
        if (row.record.countsPerUnit != 0.0f) machine.StoreMotor(0, row.record);
        Arm();
        ASSERT_EQ(machine.QueueMotion(Ramp(0, 0, 100, 0, 0.0, row.commandSpeed)),
                  BoardMachine::MotionOutcome::Queued);
        double last = 0.0;
        double lastSpeed = 0.0;
        double fastest = 0.0;
        double hardest = 0.0;
        for (int t = 0; t < 100; ++t) {
            const double now = Step();
            const double speed = now - last;
            fastest = std::max(fastest, std::fabs(speed));
            hardest = std::max(hardest, std::fabs(speed - lastSpeed));
            last = now;
            lastSpeed = speed;
        }
        EXPECT_LE(fastest, row.maxSpeed + 1e-6);
        // And it does get to the command's speed or its limit.
        EXPECT_GT(fastest, std::min(row.commandSpeed, row.maxSpeed) * 0.95);
        if (row.maxAccel > 0.0) {
            EXPECT_LE(hardest, row.maxAccel + 1e-6);
        }
        const StatusReport r = Report(machine);
        EXPECT_EQ(r.armed, 1);
        EXPECT_EQ(r.position[0], r.commandPosition[0] - r.followingError[0]);
        if (row.commandSpeed > row.maxSpeed) {
            // Held to 10 counts/ms under a 30 counts/ms command: 100 ms leave it about 2000
            // counts behind.
            EXPECT_GT(r.followingError[0], 1900);
        }
        // The command stops dead at the end of the stream; the drive brakes within its
        // limits and settles on the last command.
        Run(400);
        EXPECT_NEAR(machine.MotorPosition(0), 100 * row.commandSpeed, 0.05);
        EXPECT_EQ(Report(machine).statusWord & (0xFFu << StatusMovingShift), 0u);
    }
}

TEST_F(Execution, AFollowingErrorBeyondTheRecordsLimitFaultsAndFlushes) {
    // A drive held to 10 counts/ms under a 30 counts/ms command falls 20 counts further
    // behind every millisecond: the 500-count limit is passed after some 25 ms.
    machine.StoreMotor(5, Limits(1000, 10000, 0, 500));
    Arm();
    machine.QueueMotion(Ramp(0, 0, 100, 5, 0.0, 30.0));
    int faultedAt = -1;
    for (int t = 1; t <= 100 && faultedAt < 0; ++t) {
        Step();
        if (!machine.Armed()) faultedAt = t;
    }
    ASSERT_GT(faultedAt, 20);
    EXPECT_LT(faultedAt, 35);
    const StatusReport r = Report(machine);
    EXPECT_EQ(r.armed, 0);
    EXPECT_EQ(r.statusWord & (0xFFu << StatusFollowingErrorShift),
              1u << (StatusFollowingErrorShift + 5));
    EXPECT_EQ(r.vectorLevel, 0u);
    EXPECT_EQ(r.bufferFill, 0u);
    // The executed number stops where execution stopped.
    EXPECT_EQ(r.executedVector[5], static_cast<uint32_t>(faultedAt - 1));
}

TEST_F(Execution, AnEmptyBufferUnderAMovingCommandIsAnUnderrunNotAFault) {
    struct Row {
        const char* name;
        std::vector<DecodedBlock> blocks;
        uint64_t underruns;
    };
    auto decelerated = [] {
        // 10 counts/ms, then slowing down to a last step of 1 count: a planned stop.
        DecodedBlock block = Ramp(0, 0, 20, 0, 0.0, 10.0);
        double at = 200.0;
        uint32_t number = 20;
        for (int speed = 9; speed >= 1; --speed) {
            at += speed;
            sim::DecodedVector d;
            d.vector.position[0] = static_cast<int32_t>(at * 8);
            d.vector.number = number++;
            d.words = 3;
            block.vectors.push_back(d);
        }
        block.vectorCount = static_cast<uint16_t>(block.vectors.size());
        return block;
    };
    const Row rows[] = {
        {"stream runs dry at full speed", {Ramp(0, 0, 20, 0, 0.0, 10.0)}, 1},
        {"planned stop", {decelerated()}, 0},
        {"standing vectors", {Ramp(0, 0, 20, 0, 100.0, 0.0)}, 0},
        {"runs dry twice", {Ramp(0, 0, 20, 0, 0.0, 10.0), Ramp(1, 20, 20, 0, 200.0, 10.0)}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        machine = BoardMachine();
        Arm();
        for (const DecodedBlock& block : row.blocks) {
            ASSERT_EQ(machine.QueueMotion(block), BoardMachine::MotionOutcome::Queued);
            Run(60);  // executes the block and stands 40 ms with an empty buffer
        }
        sim::BoardSnapshot s;
        machine.FillSnapshot(s);
        EXPECT_EQ(s.underruns, row.underruns);
        if (row.underruns > 0) {
            EXPECT_EQ(s.lastUnderrunVector, row.blocks.back().vectors.back().vector.number);
        }
        // Reported by nothing but the counter: still armed, no fault bit.
        EXPECT_TRUE(s.armed);
        EXPECT_EQ(s.report.statusWord & 0xFFC2u, 0u);
        EXPECT_EQ(s.report.faultWord & 0xFFFFFFu, 0u);
    }
}

TEST_F(Execution, TheMotionPacketSequenceMustAdvanceByOne) {
    struct Row {
        const char* name;
        std::vector<uint16_t> sequences;
        BoardMachine::MotionOutcome last;
    };
    const Row rows[] = {
        {"consecutive", {4, 5, 6}, BoardMachine::MotionOutcome::Queued},
        {"wraps after 65535", {65534, 65535, 0}, BoardMachine::MotionOutcome::Queued},
        {"gap", {4, 5, 7}, BoardMachine::MotionOutcome::OutOfSequence},
        {"repeat", {4, 5, 5}, BoardMachine::MotionOutcome::OutOfSequence},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        machine = BoardMachine();
        Arm();
        BoardMachine::MotionOutcome outcome{};
        uint32_t number = 0;
        for (uint16_t sequence : row.sequences) {
            outcome = machine.QueueMotion(Ramp(sequence, number, 2, 0, number, 1.0));
            number += 2;
        }
        EXPECT_EQ(outcome, row.last);
        const bool faulted = row.last == BoardMachine::MotionOutcome::OutOfSequence;
        const StatusReport r = Report(machine);
        EXPECT_EQ(r.armed, faulted ? 0 : 1);
        EXPECT_EQ((r.faultWord & FaultOutOfSequence) != 0, faulted);
        EXPECT_EQ(r.vectorLevel, faulted ? 0u : 6u);
    }
}

TEST_F(Execution, ADisarmInMidMoveStopsExecutionAndEmptiesTheBuffer) {
    Arm();
    // Motor 0 moves in every vector, motor 1 only in the first five.
    DecodedBlock block = Ramp(0, 0, 100, 0, 0.0, 5.0);
    for (size_t v = 0; v < block.vectors.size(); ++v)
        block.vectors[v].vector.position[1] = 8 * static_cast<int32_t>(std::min<size_t>(v, 4) + 1);
    machine.QueueMotion(block);
    Run(30);
    StatusReport r = Report(machine);
    EXPECT_EQ(r.vectorLevel, 70u);
    EXPECT_EQ(r.bufferFill, 210u);
    EXPECT_EQ(r.executedVector[0], 29u);
    EXPECT_EQ(r.executedVector[1], 4u);  // the last vector that changed motor 1
    EXPECT_NE(r.statusWord & (1u << StatusMovingShift), 0u);

    machine.Disarm();
    const double stoppedAt = machine.MotorPosition(0);
    Run(50);
    r = Report(machine);
    EXPECT_EQ(r.armed, 0);
    EXPECT_EQ(r.vectorLevel, 0u);
    EXPECT_EQ(r.bufferFill, 0u);
    EXPECT_EQ(r.executedVector[0], 29u);
    EXPECT_EQ(r.commandPosition[0], 150);
    EXPECT_DOUBLE_EQ(machine.MotorPosition(0), stoppedAt);
    EXPECT_EQ(r.statusWord & (0xFFu << StatusMovingShift), 0u);
    EXPECT_EQ(r.statusWord & 0xFFC2u, 0u) << "a disarm is no fault";
    // Vectors for a disarmed board are dropped; after the next arm the stream starts afresh
    // with any motion packet sequence.
    EXPECT_EQ(machine.QueueMotion(Ramp(1, 30, 5, 0, 150.0, 5.0)),
              BoardMachine::MotionOutcome::Discarded);
    ASSERT_TRUE(machine.Arm(Session, 0xFF).accepted);
    EXPECT_EQ(machine.QueueMotion(Ramp(0, 0, 5, 0, stoppedAt, 1.0)),
              BoardMachine::MotionOutcome::Queued);
}

TEST_F(Execution, TheTrajectoryFileHasOneLinePerExecutedVector) {
    char path[] = "/tmp/ostrel-trajectory-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    sim::TrajectoryWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, &error)) << error;
    machine.SetTrajectory(&writer);
    Arm();
    DecodedBlock block = Ramp(0, 40, 3, 2, 0.0, 2.5);  // 20, 40, 60 in 1/8 counts
    block.vectors[1].vector.position[7] = -13;
    machine.QueueMotion(block);
    const int64_t start = machine.NowMs();
    std::vector<double> actual;
    for (int t = 0; t < 6; ++t) actual.push_back(Step(2));  // three with vectors, three without
    machine.Disarm();
    Run(3);
    writer.Close();

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::remove(path);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("# time_ms vector c0", 0), 0u);
    const int32_t commanded[3] = {20, 40, 60};
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(lines[1 + v]);
        std::istringstream fields(lines[1 + v]);
        long long time = 0;
        unsigned number = 0;
        int32_t c[8];
        double p[8];
        fields >> time >> number;
        for (int32_t& x : c) fields >> x;
        for (double& x : p) fields >> x;
        ASSERT_FALSE(fields.fail());
        EXPECT_EQ(time, start + 1 + v);
        EXPECT_EQ(number, 40u + v);
        EXPECT_EQ(c[2], commanded[v]);
        EXPECT_EQ(c[7], v == 1 ? -13 : 0);
        EXPECT_EQ(c[0], 0);
        // Actual counts: where motor 2 was at the end of that millisecond.
        EXPECT_NEAR(p[2], actual[static_cast<size_t>(v)], 0.0005);
        EXPECT_LT(p[2], commanded[v] / 8.0);  // trailing the command
    }
}

}  // namespace
