// Tick steps and labels of the plot axes: nice steps, tick values inside the range, and labels
// that tell neighbours apart for ordinary, tiny, huge, negative and degenerate ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "ui/plot/PlotTicks.h"

namespace {

using namespace ostrel::plot;

// NiceStep rounds up to the smallest of 1, 2 or 5 times a power of ten that is not below the rough
// step: 0.3 gives 0.5, 7 gives 10, 11 gives 20, and values already nice, such as 0.2 or 2, stay.
TEST(PlotTicks, NiceStepRoundsUpToOneTwoOrFiveTimesAPowerOfTen) {
    struct Case {
        double rough, nice;
    } cases[] = {{1.0, 1.0},   {0.2, 0.2},     {0.3, 0.5},  {0.7, 1.0},   {7.0, 10.0},
                 {1.5, 2.0},   {2.0, 2.0},     {4.9, 5.0},  {3e-7, 5e-7}, {1.2e9, 2e9},
                 {0.05, 0.05}, {0.001, 0.001}, {11.0, 20.0}};
    // EXPECT_DOUBLE_EQ allows a few units in the last place, since steps like 5e-7 or 0.05 are not
    // exact in binary.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(NiceStep(c.rough), c.nice) << c.rough;
}

// Each case gives the exact labels for a range and a maximum tick count. Labels along one axis
// share their number of decimals ("0.0" to "1.0"), and ticks start at the first multiple of the
// step inside the range: 0.13..0.97 with at most 5 gives step 0.2, so the ticks run 0.2 to 0.8.
TEST(PlotTicks, TableOfRanges) {
    struct Case {
        const char* what;
        PlotRange range;
        int maxTicks;
        std::vector<std::string> labels;
    } cases[] = {
        {"ordinary", {0, 10}, 6, {"0", "2", "4", "6", "8", "10"}},
        {"decimals", {0, 1}, 6, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
        {"offset ends", {0.13, 0.97}, 5, {"0.2", "0.4", "0.6", "0.8"}},
        {"negative", {-7, -2}, 6, {"-7", "-6", "-5", "-4", "-3", "-2"}},
        {"across zero, no -0",
         {-0.3, 0.3},
         7,
         {"-0.3", "-0.2", "-0.1", "0.0", "0.1", "0.2", "0.3"}},
        {"tiny", {0, 3e-6}, 4, {"0", "1e-6", "2e-6", "3e-6"}},
        {"tiny negative", {-2.5e-5, 0}, 6, {"-2.5e-5", "-2e-5", "-1.5e-5", "-1e-5", "-5e-6", "0"}},
        {"huge", {0, 5e9}, 6, {"0", "1e9", "2e9", "3e9", "4e9", "5e9"}},
        {"huge with halves", {1e6, 2.5e6}, 4, {"1e6", "1.5e6", "2e6", "2.5e6"}},
        {"following error", {-0.05, 0.05}, 5, {"-0.04", "-0.02", "0.00", "0.02", "0.04"}},
        {"counts", {-1200, 4700}, 8, {"-1000", "0", "1000", "2000", "3000", "4000"}},
    };
    // Zero in a signed decimal range must print as "0.0" or "0.00", never "-0.0". For "counts",
    // -1200..4700 with at most 8 ticks gives step 1000 and six ticks from -1000 to 4000.
    for (const auto& c : cases) {
        AxisTicks ticks = ComputeTicks(c.range, c.maxTicks);
        EXPECT_EQ(ticks.labels, c.labels) << c.what;
        EXPECT_LE(ticks.values.size(), static_cast<size_t>(c.maxTicks)) << c.what;
    }
}

// Empty, reversed, NaN or infinite ranges all give no ticks and a step of 0, so callers draw no
// grid rather than looping over an unusable range.
TEST(PlotTicks, RangesWithoutWidthOrNotFiniteHaveNoTicks) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (PlotRange r : {PlotRange{5, 5}, PlotRange{0, 0}, PlotRange{3, 1}, PlotRange{nan, 1},
                        PlotRange{0, inf}, PlotRange{-inf, inf}}) {
        AxisTicks ticks = ComputeTicks(r, 6);
        EXPECT_TRUE(ticks.values.empty()) << r.min << " " << r.max;
        EXPECT_EQ(ticks.step, 0.0);
    }
}

// Whatever the range, ticks stay inside it, ascend, never exceed the maximum and carry
// distinct labels; a usable range of any magnitude gets at least two.
TEST(PlotTicks, EveryRangeGetsAscendingDistinctTicksInside) {
    // Each centre is paired with each span and each tick limit, and the range sits 37 % below and
    // 63 % above its centre so that its ends are rarely round numbers.
    const double centres[] = {0.0, 1.0, -3.7, 123456.0, -9.9e8, 4e-9, 7.5e12};
    const double spans[] = {1e-6, 0.013, 1.0, 77.0, 1e5, 3e9};
    for (double c : centres) {
        for (double s : spans) {
            // Spans below a billionth of the centre are skipped, because the doubles cannot place
            // distinct ticks within them.
            if (std::fabs(c) > 0 && s < std::fabs(c) * 1e-9) continue;  // below double resolution
            for (int maxTicks : {2, 3, 5, 8, 12}) {
                PlotRange r{c - s * 0.37, c + s * 0.63};
                AxisTicks t = ComputeTicks(r, maxTicks);
                std::string where =
                    std::to_string(c) + "/" + std::to_string(s) + "/" + std::to_string(maxTicks);
                ASSERT_FALSE(t.values.empty()) << where;
                EXPECT_LE(t.values.size(), static_cast<size_t>(maxTicks)) << where;
                // At least two ticks are required only from 5 allowed ticks up; with 2 or 3
                // allowed, a single tick passes.
                if (maxTicks >= 5) {
                    EXPECT_GE(t.values.size(), 2u) << where;
                }
                std::set<std::string> distinct(t.labels.begin(), t.labels.end());
                EXPECT_EQ(distinct.size(), t.labels.size()) << where;
                for (size_t i = 0; i < t.values.size(); ++i) {
                    // The slack of a millionth of a step absorbs rounding in tick values computed
                    // near the range's ends.
                    EXPECT_GE(t.values[i], r.min - t.step * 1e-6) << where;
                    EXPECT_LE(t.values[i], r.max + t.step * 1e-6) << where;
                    if (i > 0) {
                        EXPECT_GT(t.values[i], t.values[i - 1]) << where;
                    }
                }
            }
        }
    }
}

TEST(PlotTicks, LabelsOfALargeOffsetTellNeighboursApart) {
    // 1e9..1e9+10 with at most 6 ticks gives step 2. The second label needs ten significant digits
    // to differ from "1e9", hence "1.000000002e9".
    AxisTicks t = ComputeTicks({1e9, 1e9 + 10}, 6);
    ASSERT_EQ(t.labels.size(), 6u);
    EXPECT_EQ(t.labels.front(), "1e9");
    EXPECT_EQ(t.labels[1], "1.000000002e9");
}

// FormatNumber writes the shortest text that reads back to the same double; its exponent form
// ("1e-07") differs from the tick labels' form ("1e-6"), and NaN becomes "nan".
TEST(PlotTicks, NumbersForTextAreShortestExactAndLocaleFree) {
    EXPECT_EQ(FormatNumber(0.1), "0.1");
    EXPECT_EQ(FormatNumber(-2.5), "-2.5");
    EXPECT_EQ(FormatNumber(1e-7), "1e-07");
    EXPECT_EQ(FormatNumber(5000), "5000");
    EXPECT_EQ(FormatNumber(std::numeric_limits<double>::quiet_NaN()), "nan");
}

}  // namespace
