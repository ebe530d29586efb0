// The decisions behind the reactions to register writes, row by row, without a host.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "config/RegisterReactions.h"
#include "config/Registers.h"

namespace {

using registers::AxisDisable;
using registers::Correction;

// Values a register can hold that no setting means; each decision below is fed them to pin down
// where a NaN or an infinity lands.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each row writes one value to one register and states whether CorrectionFor puts a different
// value back, which value, and whether the correction is shown in the rigid tap window.
TEST(RegisterCorrections, OutOfRangeTuningValuesAreCorrectedInTheRegister) {
    struct Case {
        NamedRegister which;
        double written;
        bool corrected;
        // Compared only when corrected is true, so rows that expect no correction carry 0 here
        // with no meaning.
        double value;
        // Depends on the register, not the written value: RTapFeedForward expects true whether
        // corrected or not, while the torch height rows and RTapFeedForwardAvgSamples expect
        // false.
        bool window;
    };
    const Case cases[] = {
        {NamedRegister::RTapFeedForward, -0.5, true, 0.0, true},
        {NamedRegister::RTapFeedForward, 0.0, false, 0.0, true},
        {NamedRegister::RTapFeedForwardAvgSamples, 0.5, true, 1.0, false},
        {NamedRegister::RTapFeedForwardAvgSamples, 1.0, false, 0.0, false},
        {NamedRegister::RTapUseIndexPulse, 0.0, false, 0.0, true},
        {NamedRegister::RTapUseIndexPulse, 1.0, false, 0.0, true},
        {NamedRegister::RTapUseIndexPulse, 2.0, true, 1.0, true},
        {NamedRegister::RTapUseIndexPulse, -1.0, true, 1.0, true},
        {NamedRegister::RTapDeccelTime, 0.00005, true, 0.0001, true},
        {NamedRegister::RTapDeccelTime, 0.0001, false, 0.0, true},
        {NamedRegister::RTapMinTapRPM, -1.0, true, 0.0, true},
        {NamedRegister::RTapMinTapTime, 0.0, true, 0.0001, true},
        {NamedRegister::RTapDriftRevs, -3.0, true, 0.0, true},
        {NamedRegister::RTapRetractDelay, -1.0, true, 0.0, true},
        // A retract ratio below 1 goes to 0, not to 1.
        {NamedRegister::RTapRetractRatio, 0.5, true, 0.0, true},
        {NamedRegister::RTapRetractRatio, 1.0, false, 0.0, true},
        {NamedRegister::ThcMaxHeightCorrection, -1.0, true, 0.0, false},
        {NamedRegister::ThcMinHeightCorrection, -1.0, true, 0.0, false},
        {NamedRegister::ThcAntiDive, -1.0, true, 0.0, false},
        {NamedRegister::ThcPierceDelay, -1.0, true, 0.0, false},
        {NamedRegister::ThcPierceHeight, -1.0, true, 0.0, false},
        {NamedRegister::ThcControlDelay, -1.0, true, 0.0, false},
        {NamedRegister::ThcIgnitionHeight, -1.0, true, 0.0, false},
        {NamedRegister::ThcIgnitionHeight, 5.0, false, 0.0, false},
        // No row: nothing happens whatever the value.
        {NamedRegister::ThcProbeLimit, -1.0, false, 0.0, false},
        // A value that is no number counts as too small; infinities compare as they are.
        {NamedRegister::RTapFeedForward, kNaN, true, 0.0, true},
        {NamedRegister::RTapUseIndexPulse, kNaN, true, 1.0, true},
        {NamedRegister::RTapDeccelTime, -kInf, true, 0.0001, true},
        {NamedRegister::ThcPierceDelay, kInf, false, 0.0, false},
    };
    for (const auto& c : cases) {
        const Correction got = registers::CorrectionFor(c.which, c.written);
        // Several rows share a register, so each failure names both the register and the value
        // written.
        SCOPED_TRACE(std::string(NamedRegisterName(c.which)) + " " + std::to_string(c.written));
        EXPECT_EQ(got.correct, c.corrected);
        if (c.corrected) {
            EXPECT_EQ(got.value, c.value);
        }
        EXPECT_EQ(got.showInRigidTapWindow, c.window);
    }
}

// Both bounds are inclusive: 300 and 0.0001 stand uncorrected, 500 comes back as 300 and 0 as
// 0.0001; a NaN goes to the lower bound and an infinity to the upper.
TEST(RegisterCorrections, SpeedPercentIsKeptBetweenOneTenThousandthAnd300) {
    EXPECT_EQ(registers::CorrectSpeedPercent(500).value, 300.0);
    EXPECT_TRUE(registers::CorrectSpeedPercent(500).correct);
    EXPECT_EQ(registers::CorrectSpeedPercent(0).value, 0.0001);
    EXPECT_FALSE(registers::CorrectSpeedPercent(300).correct);
    EXPECT_FALSE(registers::CorrectSpeedPercent(0.0001).correct);
    EXPECT_EQ(registers::CorrectSpeedPercent(kNaN).value, 0.0001);
    EXPECT_EQ(registers::CorrectSpeedPercent(kInf).value, 300.0);
}

// The value is truncated before it is matched, so 2.7 asks for window 2 while -1.5, 5, a NaN and
// 1e12 ask for none.
TEST(ConfigRegister, OneOpensTheConfigurationWindowTwoTheRigidTapWindow) {
    EXPECT_EQ(registers::WindowRequest(1.0), 1);
    EXPECT_EQ(registers::WindowRequest(2.7), 2);  // truncated
    EXPECT_EQ(registers::WindowRequest(5.0), 0);
    EXPECT_EQ(registers::WindowRequest(-1.5), 0);
    EXPECT_EQ(registers::WindowRequest(kNaN), 0);
    EXPECT_EQ(registers::WindowRequest(1e12), 0);
}

// Bits 8 to 19 of the value must read 0x175 for the low byte to count as an override mask, e.g.
// 0x17505 arms with mask 0x05; 5 and 0x17605 lack that key and are ignored, while a set bit 20 in
// 0x117505 does not matter.
TEST(AxisDisableBits, TheKeyArmsWithOverridesAndZeroRearmsOnlyWhileTheHostHasTheMachineEnabled) {
    struct Case {
        double v;
        bool armed;
        // The mask the previous override left; axisCameBack is expected when a bit set here is
        // clear in the new mask, as 0x05 to 0x01 clears 0x04, while 0x05 to 0x07 clears none.
        uint16_t oldOverride;
        AxisDisable::Kind kind;
        uint16_t mask;
        bool cameBack;
    };
    const Case cases[] = {
        {0x17505, true, 0, AxisDisable::ArmWithOverride, 0x05, false},
        // Axis 2 of the old override is powered again.
        {0x17501, true, 0x05, AxisDisable::ArmWithOverride, 0x01, true},
        {0x17507, true, 0x05, AxisDisable::ArmWithOverride, 0x07, false},
        // The machine is not enabled: the drives are not armed behind the host's back, and
        // the override stays as it was.
        {0x17500, false, 0x01, AxisDisable::NotEnabled, 0x00, false},
        {0x17505, false, 0, AxisDisable::NotEnabled, 0x00, false},
        {0x175FF + 0.9, true, 0, AxisDisable::ArmWithOverride, 0xFF, false},
        {0x117505, true, 0, AxisDisable::ArmWithOverride, 0x05, false},  // bits above 19
        {5, true, 0, AxisDisable::Ignore, 0, false},
        {0x17605, true, 0, AxisDisable::Ignore, 0, false},
        {0, true, 0x05, AxisDisable::Rearm, 0, false},
        {0, false, 0, AxisDisable::Ignore, 0, false},
        {0.5, true, 0, AxisDisable::Rearm, 0, false},  // truncates to 0
        {kNaN, true, 0, AxisDisable::Ignore, 0, false},
        {-kInf, true, 0, AxisDisable::Ignore, 0, false},
        {1e15, true, 0, AxisDisable::Ignore, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        // Takes the written value, whether the host has the machine enabled, and the old override;
        // 0 and 0.5 rearm only when enabled, and a NaN, -infinity and 1e15 are ignored.
        const AxisDisable d = registers::DecideAxisDisable(c.v, c.armed, c.oldOverride);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.mask, c.mask);
        EXPECT_EQ(d.axisCameBack, c.cameBack);
    }
}

// DecideThcMode takes the written value, the Z motor's index and whether the mode is on now; -1
// and 8 count as no motor of this board, 0 and 2 as motors.
TEST(ThcMode, TheModeNeedsAZMotorOfThisBoardAndAnyOtherValueMeansOn) {
    // Z without a motor of this board: the register goes back to 0, nothing changes.
    auto m = registers::DecideThcMode(1.0, -1, false);
    EXPECT_TRUE(m.writeRegister);
    EXPECT_EQ(m.registerValue, 0.0);
    EXPECT_FALSE(m.change);
    EXPECT_TRUE(registers::DecideThcMode(1.0, 8, false).writeRegister);

    // Exactly 1 needs no rewrite of the register; 7 below is rewritten to 1, since any value other
    // than 0 means on.
    m = registers::DecideThcMode(1.0, 2, false);
    EXPECT_FALSE(m.writeRegister);
    EXPECT_TRUE(m.change);
    EXPECT_TRUE(m.enable);

    m = registers::DecideThcMode(7.0, 2, false);
    EXPECT_TRUE(m.writeRegister);
    EXPECT_EQ(m.registerValue, 1.0);
    EXPECT_TRUE(m.change && m.enable);

    // Already in the requested mode: nothing to do.
    EXPECT_FALSE(registers::DecideThcMode(1.0, 2, true).change);
    // Turning off is a change only because the mode is on now; a request for the present state
    // yields no change, as the line above shows.
    m = registers::DecideThcMode(0.0, 0, true);
    EXPECT_TRUE(m.change);
    EXPECT_FALSE(m.enable);
    // A NaN is not 0, so it too means on and the register is rewritten to 1.
    m = registers::DecideThcMode(kNaN, 2, false);
    EXPECT_EQ(m.registerValue, 1.0);
    EXPECT_TRUE(m.enable);
}

// TruncatedInt succeeds only when the value truncated toward zero lies in int32's range:
// 2147483647.9 gives 2147483647, but 2147483648.0, a NaN and -infinity fail.
TEST(TruncatedInt, OnlyValuesInsideInt32AreCommands) {
    int32_t n = 0;
    EXPECT_TRUE(registers::TruncatedInt(-2147483648.0, &n));
    // Spelled as -2147483647 - 1 because 2147483648 as a literal does not fit in int, so
    // -2147483648 would not be an int expression.
    EXPECT_EQ(n, -2147483647 - 1);
    EXPECT_TRUE(registers::TruncatedInt(2147483647.9, &n));
    EXPECT_EQ(n, 2147483647);
    EXPECT_FALSE(registers::TruncatedInt(2147483648.0, &n));
    EXPECT_FALSE(registers::TruncatedInt(kNaN, &n));
    EXPECT_FALSE(registers::TruncatedInt(-kInf, &n));
}

}  // namespace
