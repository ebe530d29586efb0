// The arithmetic behind the diagnostics window's gauge and its millivolt text, and the number
// the rigid tap window takes from a field, without a display.
#include <gtest/gtest.h>

#include <cstdint>

#include "ui/widgets/GaugeScale.h"

namespace {

// The diagnostics window's gauge: -10000..10000 mV over -55..235 degrees.
GaugeScale AnalogGauge() {
    GaugeScale s;
    s.rangeStart = -10000;
    s.rangeEnd = 10000;
    s.startAngle = -55;
    s.endAngle = 235;
    s.ticks = 5;
    return s;
}

TEST(GaugeScale, TheNeedleSweepsTheArcAndStopsAtItsEnds) {
    const GaugeScale s = AnalogGauge();
    const struct {
        double mv;
        double angle;
    } cases[] = {
        {-10000, -55}, {0, 90},       {10000, 235},
        {5000, 162.5}, {-20000, -55},  // beyond the range: pinned, not round the dial
        {25000, 235},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(s.NeedleAngle(c.mv), c.angle) << c.mv;
    EXPECT_DOUBLE_EQ(s.TickValue(0), -10000);
    EXPECT_DOUBLE_EQ(s.TickValue(2), 0);
    EXPECT_DOUBLE_EQ(s.TickValue(4), 10000);
    // The middle of the range points straight up, the start to the lower left.
    double dx = 0;
    double dy = 0;
    GaugeScale::Direction(s.NeedleAngle(0), &dx, &dy);
    EXPECT_NEAR(dx, 0.0, 1e-12);
    EXPECT_NEAR(dy, -1.0, 1e-12);
    GaugeScale::Direction(s.NeedleAngle(-10000), &dx, &dy);
    EXPECT_LT(dx, 0.0);
    EXPECT_GT(dy, 0.0);
}

TEST(GaugeScale, AnEmptyRangeLeavesTheNeedleAtTheStart) {
    GaugeScale s = AnalogGauge();
    s.rangeEnd = s.rangeStart;
    EXPECT_DOUBLE_EQ(s.NeedleAngle(123), -55);
}

TEST(AnalogMillivolts, TheLowHalfIsASigned16BitValueOfFullScale10000) {
    const struct {
        uint32_t word;
        int mv;
    } cases[] = {
        {0x8000u, -10000}, {0x4000u, 5000},     {0x7FFFu, 9999},
        {0x0000u, 0},      {0xFFFFu, 0},         // -1/32768 of full scale truncates to 0
        {0xC000u, -5000},  {0xABCD4000u, 5000},  // the high half is not part of the value
    };
    for (const auto& c : cases) EXPECT_EQ(AnalogMillivolts(c.word), c.mv) << std::hex << c.word;
}

}  // namespace
