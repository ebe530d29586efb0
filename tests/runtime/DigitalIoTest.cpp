// The I/O decisions without host, board or timer: output tags, the synchronised-output ring,
// the manual output rule, the float slots of the output packet, analog values and the MPGs.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "runtime/DigitalIo.h"
#include "runtime/Mpgs.h"
#include "runtime/RegisterValues.h"

namespace {

TEST(OutputTag, OnlyThisPluginsOutputTagsNameAnOutput) {
    struct Case {
        uint32_t userData;
        int output;
    };
    const Case cases[] = {
        {0x77628000u, 0},   // [P11] Output 0
        {0x77628003u, 3},   // [P11] Output 3
        {0x77628008u, 8},   // [P12] Output 0
        {0x7762801Fu, 31},  // [P14] Output 7
        {0x77628020u, -1},  // port part 4: no such port
        {0x7762FFFFu, -1},  // port part 0xFFF
        {0x77620005u, -1},  // input 5 (bit 15 clear)
        {0x12348003u, -1},  // another plug-in's tag
        {0x00000000u, -1},  // no user data
        {0x77638003u, -1},  // a near miss of the tag
        {0xFFFFFFFFu, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(digitalio::OutputNumberFromUserData(c.userData), c.output)
            << std::hex << c.userData;
    }
}

TEST(InputState, BitNOfTheReportsPairIsInputN) {
    EXPECT_TRUE(digitalio::InputState(0x1u, 0, 0));
    EXPECT_FALSE(digitalio::InputState(0x1u, 0, 32));
    EXPECT_TRUE(digitalio::InputState(0, 0x80000000u, 63));
    EXPECT_TRUE(digitalio::InputState(0x80000000u, 0, 31));
    EXPECT_FALSE(digitalio::InputState(0xFFFFFFFFu, 0, 40));
}

TEST(ManualOutputs, AMappedManualOutputIsSwitchedOffOnlyWhileArmed) {
    // Outputs 1 and 2 on by hand; the host has mapped output 2 to a signal.
    EXPECT_EQ(digitalio::ManualOutputsAllowed(0x6u, 0x4u, true), 0x2u);
    EXPECT_EQ(digitalio::ManualOutputsAllowed(0x6u, 0x4u, false), 0x6u);
}

// ---- The synchronised-output ring ----

struct Confirmation {
    int output;
    bool on;
    bool operator==(const Confirmation&) const = default;
};

std::vector<Confirmation> Confirm(SyncOutputRing& ring, uint32_t boardOutputs) {
    std::vector<Confirmation> seen;
    ring.Confirm(boardOutputs, [&](int n, bool on) { seen.push_back({n, on}); });
    return seen;
}

TEST(SyncOutputRing, TwoOutputsOfOneMoveConfirmOneByOneAsTheBoardShowsThem) {
    SyncOutputRing ring;
    ring.Store(0x18u, 0x18u);  // outputs 3 and 4 on
    EXPECT_EQ(ring.Pending(), 1);

    // The board shows only output 3: output 4 stays pending.
    EXPECT_EQ(Confirm(ring, 0x08u), (std::vector<Confirmation>{{3, true}}));
    EXPECT_EQ(ring.At(0).changed, 0x10u);
    EXPECT_EQ(ring.ReadIndex(), 0);
    // Nothing new until output 4 shows.
    EXPECT_TRUE(Confirm(ring, 0x08u).empty());
    EXPECT_EQ(Confirm(ring, 0x18u), (std::vector<Confirmation>{{4, true}}));
    EXPECT_EQ(ring.ReadIndex(), 1);
    EXPECT_EQ(ring.Pending(), 0);
}

TEST(SyncOutputRing, AnOutputSwitchedOffConfirmsWhenTheBoardShowsItOff) {
    SyncOutputRing ring;
    ring.Store(0x1u, 0x0u);
    EXPECT_TRUE(Confirm(ring, 0x1u).empty());
    EXPECT_EQ(Confirm(ring, 0x0u), (std::vector<Confirmation>{{0, false}}));
}

TEST(SyncOutputRing, AnEmptiedEntryHandsTheRestOfThePassToTheNextEntry) {
    SyncOutputRing ring;
    ring.Store(0x2u, 0x2u);  // output 1 on
    ring.Store(0x5u, 0x5u);  // then outputs 0 and 2 on
    // One report shows all three: output 1 empties the first entry; of the next entry only the
    // outputs above 1 are compared in the same pass, output 0 waits for the next report.
    EXPECT_EQ(Confirm(ring, 0x7u), (std::vector<Confirmation>{{1, true}, {2, true}}));
    EXPECT_EQ(ring.ReadIndex(), 1);
    EXPECT_EQ(Confirm(ring, 0x7u), (std::vector<Confirmation>{{0, true}}));
    EXPECT_EQ(ring.ReadIndex(), 2);
}

TEST(SyncOutputRing, AnEntryWithoutOutputsIsNotStored) {
    SyncOutputRing ring;
    ring.Store(0, 0xFFu);
    EXPECT_EQ(ring.WriteIndex(), 0);
    EXPECT_EQ(ring.Pending(), 0);
}

TEST(SyncOutputRing, PastTenOutstandingTheOldestIsOverwrittenAndTheNextOldestIsReadFirst) {
    SyncOutputRing ring;
    for (int i = 0; i < 11; ++i) ring.Store(1u << i, 1u << i);
    EXPECT_EQ(ring.Pending(), 10);
    // Entry 0 (output 0) is gone; entry 0 now holds output 10, the newest.
    EXPECT_EQ(ring.At(0).changed, 1u << 10);
    EXPECT_EQ(ring.WriteIndex(), 1);
    EXPECT_EQ(ring.ReadIndex(), 1);
    // The board shows every output: confirmation goes on in the order they were sent.
    EXPECT_EQ(Confirm(ring, 0xFFFFFFFFu), (std::vector<Confirmation>{{1, true},
                                                                     {2, true},
                                                                     {3, true},
                                                                     {4, true},
                                                                     {5, true},
                                                                     {6, true},
                                                                     {7, true},
                                                                     {8, true},
                                                                     {9, true},
                                                                     {10, true}}));
    EXPECT_EQ(ring.Pending(), 0);
}

TEST(SyncOutputRing, WrapsAfterTheTenthEntry) {
    SyncOutputRing ring;
    for (int i = 0; i < 25; ++i) {
        ring.Store(0x1u, static_cast<uint32_t>(i & 1));
        EXPECT_EQ(Confirm(ring, static_cast<uint32_t>(i & 1)).size(), 1u) << i;
    }
    EXPECT_EQ(ring.ReadIndex(), 5);
    EXPECT_EQ(ring.WriteIndex(), 5);
}

// ---- Float slots ----

class ScriptedFloats final : public FloatSlotChooser::Source {
public:
    double values[kFloatRegisterCount] = {};
    bool unreadable[kFloatRegisterCount] = {};
    std::vector<int> draws;  // the random numbers, in order (then 0)
    int reads = 0;

    bool Read(int k, double* value) override {
        ++reads;
        if (unreadable[k]) return false;
        *value = values[k];
        return true;
    }
    int Random() override {
        if (next < draws.size()) return draws[next++];
        return 0;
    }

private:
    size_t next = 0;
};

TEST(FloatSlots, ChangedValuesGoFirstFromTheCursorAndTheRestAreRandomRefreshes) {
    ScriptedFloats source;
    source.values[3] = 1.5;
    source.values[45] = -2.0;
    source.values[7] = 4.0;
    source.draws = {12, 63, 0, 1, 2, 3, 4};
    FloatSlotChooser chooser;
    std::atomic<int> cursor{40};
    FloatSlots slots;
    chooser.Choose(source, cursor, slots);

    // Changed, in the cursor's order from 40: 45, then 3, then 7.
    EXPECT_EQ(slots.registerNumber[0], 45);
    EXPECT_EQ(slots.value[0], -2.0f);
    EXPECT_EQ(slots.registerNumber[1], 3);
    EXPECT_EQ(slots.registerNumber[2], 7);
    // All fifty examined: the cursor is back where it started.
    EXPECT_EQ(cursor.load(), 40);
    // Random refreshes: rand() % 50 (63 -> 13).
    EXPECT_EQ(slots.registerNumber[3], 12);
    EXPECT_EQ(slots.registerNumber[4], 13);
    EXPECT_EQ(slots.registerNumber[5], 0);
    EXPECT_EQ(slots.registerNumber[9], 4);
    EXPECT_EQ(slots.registerNumber[8], 3);
    EXPECT_EQ(slots.value[8], 1.5f);  // register 3 refreshed with its present value

    // Nothing changed since: every slot is a random refresh.
    source.draws.clear();
    chooser.Choose(source, cursor, slots);
    for (int s = 0; s < FloatSlots::kSlots; ++s) EXPECT_EQ(slots.registerNumber[s], 0) << s;
}

TEST(FloatSlots, AValueAFloatCannotHoldIsSentInEveryTick) {
    ScriptedFloats source;
    source.values[5] = 0.1;
    source.draws = std::vector<int>(100, 20);
    FloatSlotChooser chooser;
    std::atomic<int> cursor{0};
    for (int tick = 0; tick < 3; ++tick) {
        FloatSlots slots;
        chooser.Choose(source, cursor, slots);
        EXPECT_EQ(slots.registerNumber[0], 5) << tick;
        EXPECT_EQ(slots.value[0], 0.1f) << tick;
        EXPECT_EQ(slots.registerNumber[1], 20) << tick;
    }
    // 1.5 fits a float: sent once, then only refreshed at random.
    source.values[5] = 1.5;
    FloatSlots slots;
    chooser.Choose(source, cursor, slots);
    EXPECT_EQ(slots.registerNumber[0], 5);
    chooser.Choose(source, cursor, slots);
    EXPECT_EQ(slots.registerNumber[0], 20);
}

TEST(FloatSlots, TenChangedValuesStopTheSearchAndTheCursorGoesOnFromThere) {
    ScriptedFloats source;
    for (int k = 0; k < kFloatRegisterCount; ++k) source.values[k] = k + 1;
    FloatSlotChooser chooser;
    std::atomic<int> cursor{45};
    FloatSlots slots;
    chooser.Choose(source, cursor, slots);
    const int expected[] = {45, 46, 47, 48, 49, 0, 1, 2, 3, 4};
    for (int s = 0; s < FloatSlots::kSlots; ++s) EXPECT_EQ(slots.registerNumber[s], expected[s]);
    EXPECT_EQ(cursor.load(), 5);
    EXPECT_EQ(source.reads, 10);  // the search stopped once the slots were full
}

TEST(FloatSlots, NoNumberInfinityAndUnreadableRegistersAreHandledOnce) {
    ScriptedFloats source;
    source.values[1] = std::nan("");
    source.values[2] = INFINITY;
    source.values[3] = 1e300;  // beyond the float range: its largest value
    source.unreadable[4] = true;
    source.draws = std::vector<int>(100, 4);
    FloatSlotChooser chooser;
    std::atomic<int> cursor{0};
    FloatSlots slots;
    chooser.Choose(source, cursor, slots);
    EXPECT_EQ(slots.registerNumber[0], 1);
    EXPECT_TRUE(std::isnan(slots.value[0]));
    EXPECT_EQ(slots.registerNumber[1], 2);
    EXPECT_TRUE(std::isinf(slots.value[1]));
    EXPECT_EQ(slots.registerNumber[2], 3);
    EXPECT_EQ(slots.value[2], std::numeric_limits<float>::max());
    // The unreadable register repeats what the board last received (0).
    EXPECT_EQ(slots.registerNumber[3], 4);
    EXPECT_EQ(slots.value[3], 0.0f);
    // The NaN and the infinity are not sent again in the next tick.
    chooser.Choose(source, cursor, slots);
    EXPECT_EQ(slots.registerNumber[0], 3);  // 1e300 never equals its float copy
    EXPECT_EQ(slots.registerNumber[1], 4);
}

TEST(FloatSlots, ACursorOutOfRangeStartsAtZero) {
    ScriptedFloats source;
    source.values[0] = 2.0;
    FloatSlotChooser chooser;
    std::atomic<int> cursor{77};
    FloatSlots slots;
    chooser.Choose(source, cursor, slots);
    EXPECT_EQ(slots.registerNumber[0], 0);
    EXPECT_EQ(slots.value[0], 2.0f);
}

TEST(AnalogValues, TheSigned16BitValueOverThe32768Scale) {
    EXPECT_EQ(AnalogRegisterValue(0x8000u), -1.0);  // -32768
    EXPECT_EQ(AnalogRegisterValue(16384u), 0.5);
    EXPECT_EQ(AnalogRegisterValue(0x7FFFu), 32767.0 / 32768.0);
    EXPECT_EQ(AnalogRegisterValue(0xFFFFu), -1.0 / 32768.0);
    EXPECT_EQ(AnalogRegisterValue(0xABCD0000u), 0.0);  // the high half is not the value
}

// ---- MPGs ----

struct MpgRig {
    MpgFollower follower;
    int32_t encoders[16] = {};
    int encoderOf[3] = {4, 5, -1};
    bool inUse[3] = {true, false, true};
    std::vector<std::pair<int, int32_t>> moves;

    void Tick(bool live) {
        follower.Update(encoders, encoderOf, inUse, live,
                        [&](int i, int32_t delta) { moves.emplace_back(i, delta); });
    }
};

TEST(Mpgs, CountsTurnedWhileDisabledDoNotMoveTheMachineWhenItIsEnabledAgain) {
    MpgRig rig;
    rig.encoders[4] = 100;
    rig.Tick(true);
    rig.encoders[4] = 112;  // three detents
    rig.Tick(true);
    ASSERT_EQ(rig.moves.size(), 2u);
    EXPECT_EQ(rig.moves[0], std::make_pair(0, int32_t{100}));
    EXPECT_EQ(rig.moves[1], std::make_pair(0, int32_t{12}));

    rig.moves.clear();
    rig.encoders[4] = 500;  // turned while not live
    rig.Tick(false);
    EXPECT_TRUE(rig.moves.empty());
    rig.Tick(true);
    ASSERT_EQ(rig.moves.size(), 1u);
    EXPECT_EQ(rig.moves[0].second, 0);
    rig.encoders[4] = 496;
    rig.Tick(true);
    EXPECT_EQ(rig.moves.back().second, -4);
}

TEST(Mpgs, OnlyMpgsInUseWithAnEncoderMoveAndTheCountWraps) {
    MpgRig rig;
    rig.encoders[4] = 2147483647;
    rig.encoders[5] = 50;
    rig.Tick(false);
    rig.encoders[4] = -2147483647 - 1;  // one count further, wrapped
    rig.encoders[5] = 90;               // MPG 1 is not in use
    rig.Tick(true);
    ASSERT_EQ(rig.moves.size(), 1u);
    EXPECT_EQ(rig.moves[0], std::make_pair(0, int32_t{1}));
    // MPG 1 comes into use: it starts from where its wheel stands.
    rig.inUse[1] = true;
    rig.moves.clear();
    rig.Tick(true);
    EXPECT_EQ(rig.moves.size(), 2u);
    EXPECT_EQ(rig.moves[1], std::make_pair(1, int32_t{0}));
}

}  // namespace
