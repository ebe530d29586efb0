// Motion streaming without a host or a board: a MotionStreamer whose target plays the host's
// planner from a script and records every call and every datagram. The datagrams are read back
// with the simulator's block decoder, written from the block's wire description alone, so the
// packing is checked against an independent reader rather than against itself.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "link/Packets.h"
#include "link/Protocol.h"
#include "runtime/MotionStreamer.h"
#include "sim/MotionDecoder.h"

namespace {

using ostrel::MotionVector;

struct Planned {
    double position[8] = {};
    int32_t offset[8] = {};
    bool valid[8] = {};
    int type = 0;
    int moveId = 0;
    int syncLine = -1;
    uint16_t stopMask = 0;
};

KoPlannerRecord ToRecord(const Planned& p) {
    KoPlannerRecord record{};
    for (int m = 0; m < 8; ++m) {
        record.motors[m].valid = p.valid[m] ? 1 : 0;
        record.motors[m].position = p.position[m];
        record.motors[m].offset = p.offset[m];
        record.motors[m].stopReport = (p.stopMask >> m) & 1u ? 1 : 0;
    }
    record.motionType = p.type;
    record.moveId = p.moveId;
    record.syncOutputLine = p.syncLine;
    return record;
}

// Motors 0..2 valid; motor 0 advances one count per cycle from `start`.
Planned Moving(int cycle, int type = 0, int moveId = 7, double start = 100.0) {
    Planned p;
    for (int m = 0; m < 3; ++m) p.valid[m] = true;
    p.position[0] = start + cycle;
    p.position[1] = -20.5;
    p.position[2] = 3.0;
    p.type = type;
    p.moveId = moveId;
    return p;
}

class Recorder final : public MotionTarget {
public:
    // Cycle n of the planner; a non-zero result is the planner's error.
    std::function<int(int, KoPlannerRecord&)> plan = [](int n, KoPlannerRecord& r) {
        r = ToRecord(Moving(n));
        return 0;
    };
    int cycles = 0;
    double poundValue = 2.5;
    std::vector<std::string> traces;
    std::vector<std::pair<std::string, int>> logs;
    std::vector<int> stills;
    std::vector<std::string> hooks;
    std::vector<std::vector<uint8_t>> sent;

    int CyclePlanner(KoPlannerRecord& record) override { return plan(cycles++, record); }
    double PoundVariable(int variable) override {
        EXPECT_EQ(variable, 2134);
        return poundValue;
    }
    void SetMotorStill(int motor) override { stills.push_back(motor); }
    void HostLog(const char* text, int number) override { logs.emplace_back(text, number); }
    void Trace(const char* text) override { traces.emplace_back(text); }
    bool Send(const uint8_t* data, size_t length) override {
        sent.emplace_back(data, data + length);
        return true;
    }
    void SendSyncOutputs(int index, uint32_t segment) override {
        hooks.push_back("sync " + std::to_string(index) + " " + std::to_string(segment));
    }
    void ThreadingEnable() override { hooks.push_back("threading on"); }
    void ThreadingDisable() override { hooks.push_back("threading off"); }
    void StartRigidTap() override { hooks.push_back("rigid tap"); }
    void StartProbe() override { hooks.push_back("probe"); }
    void FinishProbe() override { hooks.push_back("probe finish"); }
    void ServiceSequence(bool mayPoll) override { hooks.push_back(mayPoll ? "poll" : "no poll"); }

    int CountTrace(const std::string& text) const {
        int n = 0;
        for (const auto& t : traces) n += t == text ? 1 : 0;
        return n;
    }
};

uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t w = 0;
    std::memcpy(&w, bytes.data() + offset, 4);
    return w;
}

class StreamerTest : public ::testing::Test {
protected:
    StreamerTest() {
        fields.connected = true;
        fields.reportReceived = true;
        fields.armed = true;
        fields.loopIntervalMs = 4;
        fields.maxBufferLevel = 100;
        fields.report.armed = 1;
        fields.report.bufferCapacity = 100000;
        fields.report.bufferFill = 0;
        fields.report.vectorLevel = 0;
        fields.packet = packet;
        fields.controlWordRequests = &requests;
        const ostrel::PacketHeader header{ostrel::PacketMagic, ostrel::OUTPUT_UPDATE};
        std::memcpy(packet, &header, sizeof header);
    }

    int Tick() { return streamer.StreamMotion(fields, target); }

    // Every datagram sent so far, decoded in order: the tick's first is an OUTPUT_UPDATE whose
    // block sits at 140; the others are stand-alone blocks.
    std::vector<sim::DecodedBlock> DecodeAll(std::vector<MotionVector>* vectors = nullptr,
                                             std::vector<uint32_t>* moveIds = nullptr) {
        std::vector<sim::DecodedBlock> blocks;
        MotionVector last{};
        bool haveLast = false;
        for (const auto& datagram : target.sent) {
            const bool whole = Word(datagram, 4) == ostrel::OUTPUT_UPDATE;
            const size_t at = whole ? 140 : 0;
            if (!whole) {
                EXPECT_EQ(Word(datagram, 4), ostrel::MOTION_DATA);
            }
            sim::DecodedBlock block;
            std::vector<std::string> problems;
            const auto result =
                sim::MotionDecoder::Decode(datagram.data() + at, datagram.size() - at,
                                           haveLast ? &last : nullptr, whole, block, problems);
            EXPECT_EQ(result, sim::MotionDecoder::Result::Ok)
                << (problems.empty() ? "" : problems.front());
            EXPECT_EQ(datagram.size(), at + 16 + 4 * block.wordCount);
            for (const auto& v : block.vectors) {
                last = v.vector;
                haveLast = true;
                if (vectors) vectors->push_back(v.vector);
                if (moveIds) moveIds->push_back(v.moveId);
            }
            blocks.push_back(block);
        }
        return blocks;
    }

    alignas(4) uint8_t packet[1200] = {};
    std::atomic<uint32_t> requests{0};
    StreamFields fields;
    Recorder target;
    MotionStreamer streamer;
};

// ---- When a tick streams ------------------------------------------------------------------

TEST_F(StreamerTest, TickWithoutReportOrConnectionSendsNothingAndAsksNoPlanner) {
    struct Case {
        bool connected, report;
    } cases[] = {{true, false}, {false, true}, {false, false}};
    for (const auto& c : cases) {
        fields.connected = c.connected;
        fields.reportReceived = c.report;
        EXPECT_EQ(Tick(), 0);
    }
    EXPECT_TRUE(target.sent.empty());
    EXPECT_EQ(target.cycles, 0);
}

TEST_F(StreamerTest, HeldStreamSendsTheOutputPacketWithAnEmptyBlock) {
    struct Case {
        const char* name;
        std::function<void(StreamFields&)> hold;
    } cases[] = {
        {"host does not want the drives armed", [](StreamFields& f) { f.armed = false; }},
        {"board not armed", [](StreamFields& f) { f.report.armed = 0; }},
        {"sequence holds the motors", [](StreamFields& f) { f.sequenceHold = true; }},
        {"arm check running", [](StreamFields& f) { f.armCheckTicks = 3; }},
        {"arm waiting for its answer", [](StreamFields& f) { f.armInProgress = true; }},
        {"error latched", [](StreamFields& f) { f.errorLatched = true; }},
        {"homing", [](StreamFields& f) { f.homingAxes = 4; }},
        {"re-sync pending", [](StreamFields& f) { f.motionHoldOff = 1; }},
        {"level at the limit", [](StreamFields& f) { f.report.vectorLevel = 104; }},
        {"less than a tenth free", [](StreamFields& f) { f.report.bufferFill = 90001; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamFields saved = fields;
        c.hold(fields);
        target.sent.clear();
        EXPECT_EQ(Tick(), 1);
        EXPECT_EQ(target.cycles, 0);
        ASSERT_EQ(target.sent.size(), 1u);
        const auto& d = target.sent[0];
        ASSERT_EQ(d.size(), 156u);
        EXPECT_EQ(Word(d, 4), ostrel::OUTPUT_UPDATE);
        EXPECT_EQ(Word(d, 140), ostrel::PacketMagic);
        EXPECT_EQ(Word(d, 144), ostrel::MOTION_DATA);
        EXPECT_EQ(Word(d, 148), 0u);  // sequence 0, no vectors
        EXPECT_EQ(Word(d, 152), 0u);
        fields = saved;
    }
    EXPECT_EQ(streamer.MotionPacketsSent(), 0u);
    EXPECT_EQ(streamer.PacketSequence(), 0);
}

TEST_F(StreamerTest, LevelAndRoomBoundTheVectorsOfATick) {
    struct Case {
        uint32_t reportLevel;
        int loopInterval;
        int maxBufferLevel;
        uint32_t capacity, fill;
        uint32_t vectors;
    } cases[] = {
        {250, 4, 250, 100000, 0, 4},   // 250 counts as 246
        {4, 4, 10, 100000, 0, 6},      // 4 is not above 4: stays 4
        {102, 4, 100, 100000, 0, 2},   // level 98 under MaxBufferLevel 100
        {98, 100, 100, 100000, 0, 2},  // level 98 (not above the period)
        {0, 4, 100, 1000, 900, 1},     // 100 free: the first vector's 12 words leave 88
        {0, 4, 100, 1000, 901, 0},     // 99 free: below a tenth
        {0, 4, 100, 1000, 1200, 0},    // overfull buffer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.reportLevel << " period " << c.loopInterval
                                        << " fill " << c.fill);
        MotionStreamer fresh;
        Recorder planner;
        fields.report.vectorLevel = c.reportLevel;
        fields.loopIntervalMs = c.loopInterval;
        fields.maxBufferLevel = c.maxBufferLevel;
        fields.report.bufferCapacity = c.capacity;
        fields.report.bufferFill = c.fill;
        fresh.StreamMotion(fields, planner);
        EXPECT_EQ(planner.cycles, static_cast<int>(c.vectors));
        ASSERT_EQ(planner.sent.size(), 1u);
        EXPECT_EQ(Word(planner.sent[0], 148) & 0xFFFFu, c.vectors);
        EXPECT_EQ(fresh.ValuesProduced(), 9 * c.vectors);
    }
}

// ---- Packing --------------------------------------------------------------------------------

TEST_F(StreamerTest, ChangeMaskClearsOnlyTheValuesSent) {
    // Vector 0: every value; vector 1: only motor 2 moved (and the number changes).
    target.plan = [](int n, KoPlannerRecord& r) {
        Planned p = Moving(0, 0, 31);
        if (n >= 1) p.position[2] = 4.0;
        r = ToRecord(p);
        return 0;
    };
    fields.maxBufferLevel = 2;
    Tick();
    ASSERT_EQ(target.sent.size(), 1u);
    const auto& d = target.sent[0];
    // f32, mask, move id, 9 values, then motor 2 and the number.
    ASSERT_EQ(Word(d, 152), 14u);
    ASSERT_EQ(d.size(), 156u + 4 * 14);
    float variable;
    std::memcpy(&variable, d.data() + 156, 4);
    EXPECT_EQ(variable, 2.5f);
    const uint32_t mask = Word(d, 160);
    EXPECT_EQ(mask, ~(0x1FFu | (1u << 11) | (1u << 17)));
    EXPECT_EQ(Word(d, 164), 31u);
    EXPECT_EQ(Word(d, 168 + 4 * 9), 32u);  // motor 2 at 4.0 counts
    EXPECT_EQ(Word(d, 168 + 4 * 10), 1u);  // vector number 1
    // 18 values made, 14 words sent: (18 - 14) * 100 / 16.
    EXPECT_EQ(streamer.CompressionPercent(), 25);
}

TEST_F(StreamerTest, OnlyOrdinaryMotionMakesVectorsOfUnchangedCycles) {
    struct Case {
        int type;
        int vectors;  // out of five identical cycles
    } cases[] = {{0, 5}, {1, 1}, {3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        MotionStreamer fresh;
        Recorder planner;
        planner.plan = [&](int n, KoPlannerRecord& r) {
            r = ToRecord(Moving(0, c.type));
            return n < 5 ? 0 : 1;  // the sixth cycle fails and ends the tick
        };
        fresh.StreamMotion(fields, planner);
        EXPECT_EQ(static_cast<int>(fresh.VectorCounter()), c.vectors);
        EXPECT_EQ(Word(planner.sent[0], 148) & 0xFFFFu, static_cast<uint32_t>(c.vectors));
    }
    // A cycle without any valid motor entry yields no vector at all, even for type 0.
    MotionStreamer fresh;
    Recorder idle;
    idle.plan = [](int, KoPlannerRecord& r) {
        r = KoPlannerRecord{};
        r.syncOutputLine = -1;
        return 0;
    };
    fresh.StreamMotion(fields, idle);
    EXPECT_EQ(idle.cycles, 1);
    EXPECT_EQ(fresh.VectorCounter(), 0u);
}

TEST_F(StreamerTest, DecodedVectorsArePlannedPositionsTimesEightTruncated) {
    // Fractions, negatives and offsets on six motors; motors 6 and 7 never valid; motor 5 is
    // skipped (its position is never taken) from cycle 10 on.
    auto planned = [](int n) {
        Planned p;
        for (int m = 0; m < 6; ++m) p.valid[m] = true;
        p.position[0] = 0.37 * n;
        p.position[1] = -0.37 * n;
        p.position[2] = 1000.0 + (n % 7) * 0.126;
        p.position[3] = -12.999;
        p.offset[3] = n / 50;
        p.position[4] = std::sin(n * 0.05) * 4000.0;
        p.position[5] = 17.0625 + n;
        p.moveId = 100 + n / 40;
        return p;
    };
    target.plan = [&](int n, KoPlannerRecord& r) {
        r = ToRecord(planned(n));
        if (n >= 10) r.motors[5].skip = -1;
        return 0;
    };
    fields.maxBufferLevel = 1000;
    int sends = Tick();
    sends += Tick();
    std::vector<MotionVector> vectors;
    std::vector<uint32_t> moveIds;
    const auto blocks = DecodeAll(&vectors, &moveIds);
    ASSERT_EQ(static_cast<int>(target.sent.size()), sends);
    ASSERT_EQ(vectors.size(), static_cast<size_t>(target.cycles));
    ASSERT_EQ(target.cycles, 2000);
    for (size_t n = 0; n < vectors.size(); ++n) {
        for (int m = 0; m < 6; ++m) {
            const int cycle = m == 5 && n >= 10 ? 9 : static_cast<int>(n);
            const Planned q = planned(cycle);
            const double expected = std::trunc((q.offset[m] + q.position[m]) * 8.0);
            ASSERT_EQ(vectors[n].position[m], static_cast<int32_t>(expected))
                << "vector " << n << " motor " << m;
        }
        EXPECT_EQ(vectors[n].position[6], 0);
        EXPECT_EQ(vectors[n].number, static_cast<uint32_t>(n));
    }
    // Blocks are cut at group boundaries once above 150 words; sequence numbers run on; the
    // first datagram of each tick is the whole output packet.
    int firstOfTick = 0;
    for (size_t b = 0; b < blocks.size(); ++b) {
        EXPECT_EQ(blocks[b].sequence, static_cast<uint16_t>(b));
        EXPECT_GT(blocks[b].vectorCount, 0);
        EXPECT_LE(blocks[b].wordCount, 1u + 150 + 29);
        const bool last =
            b + 1 == blocks.size() || Word(target.sent[b + 1], 4) == ostrel::OUTPUT_UPDATE;
        if (!last) {
            EXPECT_GT(blocks[b].wordCount, 150u);
            EXPECT_EQ(blocks[b].vectorCount % 3, 0);
        }
        EXPECT_EQ(blocks[b].hostVariable, 2.5f);
        firstOfTick += Word(target.sent[b], 4) == ostrel::OUTPUT_UPDATE ? 1 : 0;
    }
    EXPECT_EQ(firstOfTick, 2);
    EXPECT_GT(blocks.size(), 4u);
    EXPECT_EQ(streamer.MotionPacketsSent(), static_cast<uint32_t>(blocks.size()));
    EXPECT_EQ(streamer.PacketSequence(), static_cast<uint16_t>(blocks.size()));
    // Move id of each decoded vector: that of its group's first vector.
    size_t index = 0;
    for (const auto& block : blocks) {
        for (size_t v = 0; v < block.vectors.size(); ++v, ++index) {
            const size_t groupFirst = index - v % 3;
            EXPECT_EQ(moveIds[index],
                      static_cast<uint32_t>(planned(static_cast<int>(groupFirst)).moveId));
        }
    }
}

TEST_F(StreamerTest, MotionPacketSequenceWrapsAtSixteenBits) {
    fields.maxBufferLevel = 1;
    for (int n = 0; n < 65535; ++n) Tick();
    EXPECT_EQ(streamer.PacketSequence(), 65535);
    target.sent.clear();
    Tick();
    Tick();
    ASSERT_EQ(target.sent.size(), 2u);
    EXPECT_EQ(Word(target.sent[0], 148), (65535u << 16) | 1u);
    EXPECT_EQ(Word(target.sent[1], 148), (0u << 16) | 1u);
    EXPECT_EQ(streamer.PacketSequence(), 1);
    EXPECT_EQ(streamer.MotionPacketsSent(), 65537u);
}

// ---- Control word ---------------------------------------------------------------------------

TEST_F(StreamerTest, ControlWordBitsThreeAndFour) {
    auto control = [&] { return Word(std::vector<uint8_t>(packet, packet + 156), 72); };
    auto setControl = [&](uint32_t w) { std::memcpy(packet + 72, &w, 4); };
    struct Case {
        const char* name;
        bool streams;
        bool report;
        uint32_t before, request;
        uint32_t sentWord, after;
    } cases[] = {
        {"data clears both", true, true, 0x18 | 0x1, 0, 0x19, 0x1},
        {"no data keeps bit 3", false, true, 0x18, 0, 0x18, 0x08},
        {"requests go out with the packet", false, true, 0, 0x18, 0x18, 0x08},
        {"requests with data", true, true, 0, 0x18, 0x18, 0},
        {"no report: untouched", true, false, 0x18, 0, 0, 0x18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fields.armed = c.streams;
        fields.reportReceived = c.report;
        fields.maxBufferLevel = 1;
        setControl(c.before);
        requests.store(c.request);
        target.sent.clear();
        Tick();
        if (c.report) {
            ASSERT_EQ(target.sent.size(), 1u);
            EXPECT_EQ(Word(target.sent[0], 72), c.sentWord);
            EXPECT_EQ(requests.load(), 0u);
        } else {
            EXPECT_TRUE(target.sent.empty());
        }
        EXPECT_EQ(control(), c.after);
    }
}

// ---- Planner errors, hooks and machine-cycle types -----------------------------------------

TEST_F(StreamerTest, PlannerErrorIsTracedLoggedAndEndsTheTick) {
    target.plan = [](int n, KoPlannerRecord& r) {
        r = ToRecord(Moving(n));
        return n == 1 ? -5 : 0;
    };
    Tick();
    EXPECT_EQ(target.cycles, 2);
    const std::string text = "MOTION PLANNER ERROR: koMotionCyclePlannerEx error! -5\n";
    EXPECT_EQ(target.CountTrace(text), 1);
    ASSERT_EQ(target.logs.size(), 1u);
    EXPECT_EQ(target.logs[0].first, text);
    EXPECT_EQ(target.logs[0].second, 408);
    ASSERT_EQ(target.sent.size(), 1u);
    EXPECT_EQ(Word(target.sent[0], 148), 1u);  // the one vector made before the error
}

TEST_F(StreamerTest, SyncOutputsGetTheNumberOfTheCyclesVector) {
    target.plan = [](int n, KoPlannerRecord& r) {
        r = ToRecord(Moving(n));
        if (n == 2) r.syncOutputLine = 5;
        return 0;
    };
    fields.maxBufferLevel = 4;
    Tick();
    ASSERT_EQ(target.hooks.size(), 1u);
    EXPECT_EQ(target.hooks[0], "sync 5 2");
}

TEST_F(StreamerTest, ThreadingWaitsForAnEmptyStillBoardThenReplaysTheRecord) {
    // Cycles 0..2 ordinary, 3..5 threading, then ordinary again.
    target.plan = [](int n, KoPlannerRecord& r) {
        r = ToRecord(Moving(n, n >= 3 && n <= 5 ? 4 : 0));
        return 0;
    };
    fields.maxBufferLevel = 4 + 10;  // level 0: room for ten vectors a tick
    fields.report.bufferFill = 50;
    Tick();
    EXPECT_EQ(target.cycles, 4);  // the threading record paused the stream
    EXPECT_TRUE(streamer.MotionPaused());
    EXPECT_TRUE(streamer.ReplayPending());
    const std::string waiting = "Threading move detected. Waiting for FIFO empty\n";
    EXPECT_EQ(target.CountTrace(waiting), 1);
    EXPECT_TRUE(target.hooks.empty());

    struct Step {
        uint32_t fill;
        uint16_t moving;
        bool resumes;
    } steps[] = {{20, 0, false}, {0, 0x4, false}, {3, 0, false}, {0, 0, true}};
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "fill " << s.fill << " moving " << s.moving);
        fields.report.bufferFill = s.fill;
        fields.movingMotors = s.moving;
        const int before = target.cycles;
        Tick();
        EXPECT_EQ(target.CountTrace("FIFO now empty - Resuming motion\n"), s.resumes ? 1 : 0);
        if (!s.resumes) {
            EXPECT_EQ(target.cycles, before);
            EXPECT_TRUE(streamer.MotionPaused());
        }
    }
    EXPECT_EQ(target.CountTrace(waiting), 1);
    EXPECT_FALSE(streamer.MotionPaused());
    // The replayed record started threading (and ended that tick's stream); the next tick runs
    // the rest of the threading move and the ordinary cycle after it stops threading.
    EXPECT_EQ((std::vector<std::string>{"threading on"}), target.hooks);
    Tick();
    ASSERT_GE(target.hooks.size(), 2u);
    EXPECT_EQ(target.hooks[0], "threading on");
    EXPECT_EQ(target.hooks[1], "threading off");
    EXPECT_EQ(target.CountTrace("New motion type detected: 4\n"), 2);
}

TEST_F(StreamerTest, AStopOrDisarmForgetsATapOrThreadWaitingForTheBoardToEmpty) {
    // A rigid tap (6) or a thread (4) announced while the board still holds motion waits; a
    // stop or a disarm meanwhile must forget it, so that it never starts when the board is
    // empty with no program running.
    for (const int type : {6, 4}) {
        for (const bool disarm : {false, true}) {
            SCOPED_TRACE(testing::Message() << "type " << type << (disarm ? " disarm" : " stop"));
            MotionStreamer fresh;
            Recorder planner;
            // Cycle 0 ordinary, cycle 1 the cycle's record, then whatever the host plans
            // afterwards: ordinary moves.
            planner.plan = [type](int n, KoPlannerRecord& r) {
                r = ToRecord(Moving(n, n == 1 ? type : 0));
                return 0;
            };
            fields.maxBufferLevel = 10;
            fields.report.bufferFill = 50;
            ostrel::MotionVector out{};
            int moveId = 0;
            EXPECT_TRUE(fresh.NextVector(fields, planner, out, moveId));
            EXPECT_FALSE(fresh.NextVector(fields, planner, out, moveId));
            ASSERT_TRUE(fresh.ReplayPending());
            ASSERT_TRUE(fresh.MotionPaused());

            fresh.RequestCancelCycles();
            if (disarm) fresh.RequestReset();
            fields.report.bufferFill = 0;
            fields.movingMotors = 0;
            for (int tick = 0; tick < 3; ++tick) fresh.StreamMotion(fields, planner);
            EXPECT_FALSE(fresh.ReplayPending());
            EXPECT_FALSE(fresh.MotionPaused());
            for (const std::string& hook : planner.hooks) {
                EXPECT_NE(hook, "rigid tap");
                EXPECT_NE(hook, "threading on");
            }
            // The planner is asked again instead: the host's next move flows.
            EXPECT_GT(planner.cycles, 2);
        }
    }
}

TEST_F(StreamerTest, APauseAskedForAfterTheCancellationStands) {
    streamer.RequestCancelCycles();
    streamer.RequestPause(false);
    fields.report.bufferFill = 50;
    Tick();
    EXPECT_TRUE(streamer.MotionPaused());
    streamer.RequestPause(false);
    streamer.RequestCancelCycles();
    Tick();
    EXPECT_FALSE(streamer.MotionPaused());
}

TEST_F(StreamerTest, MachineCycleRecordWithSyncOutputsMakesNoVectorWithoutANumber) {
    // Cycle 1 starts threading (or waits for it) and switches outputs: its positions are not
    // taken, so no vector may repeat vector 0's number.
    for (const uint32_t fill : {0u, 50u}) {
        SCOPED_TRACE(fill);
        MotionStreamer fresh;
        Recorder planner;
        planner.plan = [](int n, KoPlannerRecord& r) {
            r = ToRecord(Moving(n, n >= 1 ? 4 : 0));
            if (n == 1) r.syncOutputLine = 3;
            return 0;
        };
        fields.report.bufferFill = fill;
        fields.maxBufferLevel = 10;
        ostrel::MotionVector out{};
        int moveId = 0;
        EXPECT_TRUE(fresh.NextVector(fields, planner, out, moveId));
        EXPECT_FALSE(fresh.NextVector(fields, planner, out, moveId));
        EXPECT_EQ(fresh.VectorCounter(), 1u);
        const std::vector<std::string> hooks =
            fill == 0 ? std::vector<std::string>{"sync 3 1", "threading on"}
                      : std::vector<std::string>{"sync 3 1"};
        EXPECT_EQ(planner.hooks, hooks);
        EXPECT_EQ(fresh.MotionPaused(), fill != 0);
    }
}

TEST_F(StreamerTest, RigidTapStartsAtOnceOnAnEmptyBoardAndProbeStartsAndFinishes) {
    target.plan = [](int n, KoPlannerRecord& r) {
        const int types[] = {6, 0, 7, 7, 0};
        r = ToRecord(Moving(n, types[n % 5]));
        return 0;
    };
    fields.maxBufferLevel = 5;
    // The rigid tap record starts the tap and ends the tick's stream; the probe runs on.
    Tick();
    EXPECT_EQ(target.cycles, 1);
    Tick();
    EXPECT_EQ((std::vector<std::string>{"rigid tap", "probe", "probe finish", "rigid tap"}),
              target.hooks);
    EXPECT_FALSE(streamer.MotionPaused());
}

TEST_F(StreamerTest, ActiveSequenceIsServicedWhileArmed) {
    fields.activeSequence = true;
    fields.maxBufferLevel = 0;
    Tick();
    fields.motionHoldOff = 2;
    Tick();
    fields.armed = false;
    Tick();
    EXPECT_EQ((std::vector<std::string>{"poll", "no poll"}), target.hooks);
}

// ---- SetStill -------------------------------------------------------------------------------

TEST_F(StreamerTest, StopReportsAreAcknowledgedOnceTheBoardExecutedTheLastVector) {
    // Two cycles: motor 3 moves, then a stop report for motor 3 twice.
    target.plan = [](int n, KoPlannerRecord& r) {
        Planned p = Moving(n);
        p.valid[3] = true;
        p.position[3] = n < 2 ? n : 1;
        if (n >= 2) {
            p.type = 15;
            p.stopMask = 1u << 3;
        }
        r = ToRecord(p);
        return 0;
    };
    fields.maxBufferLevel = 4;
    Tick();
    EXPECT_EQ(streamer.MotorStopCount(3), 2);
    EXPECT_EQ(target.CountTrace("REPORT_MOTOR_STOP for Motor3. Count=2\n"), 1);
    EXPECT_EQ(streamer.LastChangeNumber(3), 1u);

    // The board has executed up to vector 0 for motor 3: delayed, traced once a second.
    fields.report.executedVector[3] = 0;
    const std::string delayed = "SET STILL DELAYED Mtr 3: Bfr Seq Mismatch: Ctrl 0 Korvo 1\n";
    for (int n = 0; n < 250; ++n) streamer.SetStill(fields, target);
    EXPECT_EQ(target.CountTrace(delayed), 1);
    streamer.SetStill(fields, target);
    EXPECT_EQ(target.CountTrace(delayed), 2);
    ASSERT_EQ(target.logs.size(), 2u);
    EXPECT_EQ(target.logs[0], std::make_pair(delayed, 738));
    EXPECT_TRUE(target.stills.empty());

    // Held back while the motor moves, a probe waits or a re-sync is pending.
    fields.report.executedVector[3] = 1;
    fields.movingMotors = 1u << 3;
    streamer.SetStill(fields, target);
    fields.movingMotors = 0;
    fields.probePending = true;
    streamer.SetStill(fields, target);
    fields.probePending = false;
    fields.motionHoldOff = 1;
    streamer.SetStill(fields, target);
    fields.motionHoldOff = 0;
    EXPECT_TRUE(target.stills.empty());

    target.logs.clear();
    streamer.SetStill(fields, target);
    EXPECT_EQ((std::vector<int>{3, 3}), target.stills);
    EXPECT_EQ(streamer.MotorStopCount(3), 0);
    EXPECT_EQ(target.CountTrace("Motors are now set still:[3]=0,\n"), 1);
    ASSERT_EQ(target.logs.size(), 1u);
    EXPECT_EQ(target.logs[0], std::make_pair(std::string("Motors are now set still:[3]=0,"), 789));
    streamer.SetStill(fields, target);
    EXPECT_EQ(target.stills.size(), 2u);
}

TEST_F(StreamerTest, OnlyOneDelayTracePerCallAndNoneBeforeTheFirstVector) {
    // Stop reports for motors 1 and 4 before any vector: the counter is 0, so they are
    // acknowledged whatever the board reports.
    target.plan = [](int n, KoPlannerRecord& r) {
        Planned p;
        p.type = 15;
        p.stopMask = (1u << 1) | (1u << 4);
        r = ToRecord(p);
        return n == 0 ? 0 : 1;
    };
    Tick();
    fields.report.executedVector[1] = 9;
    streamer.SetStill(fields, target);
    EXPECT_EQ((std::vector<int>{1, 4}), target.stills);
    EXPECT_EQ(target.CountTrace("Motors are now set still:[1]=0,[4]=0,\n"), 1);

    // With vectors made and two motors behind, one trace names the first only.
    MotionStreamer other;
    Recorder planner;
    planner.plan = [](int n, KoPlannerRecord& r) {
        Planned p = Moving(n);
        p.valid[3] = p.valid[4] = true;
        p.position[3] = p.position[4] = n;
        if (n == 1) {
            p.type = 15;
            p.stopMask = (1u << 3) | (1u << 4);
        }
        r = ToRecord(p);
        return n < 2 ? 0 : 1;
    };
    other.StreamMotion(fields, planner);
    planner.logs.clear();
    fields.report.executedVector[3] = fields.report.executedVector[4] = 0;
    other.SetStill(fields, planner);
    ASSERT_EQ(planner.logs.size(), 1u);
    EXPECT_EQ(planner.logs[0].first, "SET STILL DELAYED Mtr 3: Bfr Seq Mismatch: Ctrl 0 Korvo 1\n");
}

// ---- Reset after a disarm -------------------------------------------------------------------

TEST_F(StreamerTest, ResetClearsNumbersSequenceAndSavedType) {
    target.plan = [](int n, KoPlannerRecord& r) {
        r = ToRecord(Moving(n, n < 3 ? 0 : 7));
        return 0;
    };
    fields.maxBufferLevel = 4;
    Tick();
    EXPECT_EQ(streamer.VectorCounter(), 4u);
    EXPECT_EQ(streamer.PacketSequence(), 1);
    EXPECT_EQ(target.CountTrace("New motion type detected: 7\n"), 1);

    streamer.RequestReset();
    // Nothing changes until the streamer's next step, on its own thread.
    EXPECT_EQ(streamer.VectorCounter(), 4u);
    target.sent.clear();
    Tick();
    EXPECT_EQ(streamer.VectorCounter(), 4u);  // four new vectors numbered from 0
    ASSERT_EQ(target.sent.size(), 1u);
    EXPECT_EQ(Word(target.sent[0], 148), 4u);  // sequence 0 again
    std::vector<MotionVector> vectors;
    DecodeAll(&vectors);
    ASSERT_EQ(vectors.size(), 4u);
    EXPECT_EQ(vectors[0].number, 0u);
    // The saved type was cleared: the probe type counts as new again.
    EXPECT_EQ(target.CountTrace("New motion type detected: 7\n"), 2);
    EXPECT_EQ(streamer.LastChangeNumber(0), 3u);
}

// ---- Position re-synchronisation ------------------------------------------------------------

// After a re-sync the host plans from where the board stands; a motor-stop cycle there is no
// change, but against a stale last-sent position it would be taken for a move and numbered.
TEST_F(StreamerTest, PositionSyncMakesTheBoardsPositionsTheLastSent) {
    fields.maxBufferLevel = 4;
    Tick();  // motor 0 at 100..103 counts
    ASSERT_EQ(streamer.LastSentPosition(0), 103 * 8);

    const int32_t board[8] = {50, -3, 7, 0, 0, 0, 0, -2147483647};
    streamer.RequestPositionSync(board);
    // Nothing changes until the streamer's next step, on its own thread.
    EXPECT_EQ(streamer.LastSentPosition(0), 103 * 8);

    // The host stands at the board's positions and reports motors 0..2 stopped there.
    target.cycles = 0;
    target.plan = [](int n, KoPlannerRecord& r) {
        Planned p;
        for (int m = 0; m < 3; ++m) p.valid[m] = true;
        p.position[0] = n == 0 ? 50.0 : 51.0;
        p.position[1] = -3.0;
        p.position[2] = 7.0;
        p.type = 15;
        p.stopMask = 0x7;
        r = ToRecord(p);
        return 0;
    };
    target.sent.clear();
    Tick();
    EXPECT_EQ(streamer.LastSentPosition(0), 50 * 8);
    EXPECT_EQ(streamer.LastSentPosition(1), -3 * 8);
    EXPECT_EQ(streamer.LastSentPosition(7), INT32_MIN);  // held at the limit of the unit
    EXPECT_EQ(streamer.VectorCounter(), 4u);  // the stop cycle at the board's place: no vector
    EXPECT_EQ(streamer.PlannerRecord().motors[0].position, 50.0);
    ASSERT_EQ(target.sent.size(), 1u);
    EXPECT_EQ(Word(target.sent[0], 152), 0u);  // an empty block

    // The record the planner gives now is kept; the next change is a vector again.
    target.sent.clear();
    Tick();
    EXPECT_EQ(streamer.VectorCounter(), 5u);
    EXPECT_EQ(streamer.LastChangeNumber(0), 4u);
}

// After a re-synchronisation (the board homed its motors) a move of one motor carries the others
// where the board now stands: a motor without a planner entry must not be sent back to where
// the stream had left it before.
TEST_F(StreamerTest, AfterAPositionSyncMotorsWithoutAnEntryStayWhereTheBoardIs) {
    fields.maxBufferLevel = 4;
    Tick();  // motors 0..2 given (motor 0 at 100..103 counts), motor 3 never
    ASSERT_EQ(streamer.VectorPosition(2), 3 * 8);
    ASSERT_EQ(streamer.VectorPosition(3), 0);

    const int32_t board[8] = {500, 250, 1500, 500, 0, 0, 0, 0};
    streamer.RequestPositionSync(board);
    target.cycles = 0;
    target.plan = [](int n, KoPlannerRecord& r) {
        Planned p;
        p.valid[0] = true;  // a raw move of motor 0 alone
        p.position[0] = 501.0 + n;
        r = ToRecord(p);
        return 0;
    };
    Tick();
    EXPECT_EQ(streamer.VectorPosition(0), (501 + 3) * 8);
    EXPECT_EQ(streamer.VectorPosition(1), 250 * 8);
    EXPECT_EQ(streamer.VectorPosition(2), 1500 * 8);
    EXPECT_EQ(streamer.VectorPosition(3), 500 * 8);
}

// Host threads request re-syncs (an accepted arm) while the timer thread streams: the hand-over
// never tears a value (run under the tsan preset), and the last request is applied whole.
TEST_F(StreamerTest, PositionSyncFromAnotherThreadEndsWithTheLastRequest) {
    target.plan = [](int, KoPlannerRecord& r) {
        r = ToRecord(Planned{});
        return 0;
    };
    fields.armed = false;  // the steps run, no planner cycle overwrites the record
    constexpr int kRequests = 3000;
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int k = 1; k <= kRequests; ++k) {
            int32_t positions[8];
            for (int m = 0; m < 8; ++m) positions[m] = k * (m + 1);
            streamer.RequestPositionSync(positions);
        }
        done.store(true);
    });
    while (!done.load()) Tick();
    host.join();
    Tick();
    for (int m = 0; m < 8; ++m) {
        EXPECT_EQ(streamer.LastSentPosition(m), kRequests * (m + 1) * 8) << m;
        EXPECT_EQ(streamer.PlannerRecord().motors[m].position, kRequests * (m + 1.0)) << m;
    }
}

}  // namespace

namespace {

// The once-a-second limit of the delay trace belongs to each instance: one instance's delayed
// motor does not silence another's.
TEST_F(StreamerTest, DelayTraceLimitIsPerInstance) {
    auto behind = [&](MotionStreamer& streamer, Recorder& planner) {
        planner.plan = [](int n, KoPlannerRecord& r) {
            Planned p = Moving(n);
            p.valid[3] = true;
            p.position[3] = n;
            if (n == 1) {
                p.type = 15;
                p.stopMask = 1u << 3;
            }
            r = ToRecord(p);
            return n < 2 ? 0 : 1;
        };
        streamer.StreamMotion(fields, planner);
        planner.logs.clear();
    };
    MotionStreamer first, second;
    Recorder one, two;
    behind(first, one);
    behind(second, two);
    fields.report.executedVector[3] = 0;
    first.SetStill(fields, one);
    second.SetStill(fields, two);
    ASSERT_EQ(one.logs.size(), 1u);
    ASSERT_EQ(two.logs.size(), 1u);
    EXPECT_EQ(two.logs[0].second, 738);
    EXPECT_EQ(first.StillDelayTicks(), 249u);
}

}  // namespace
