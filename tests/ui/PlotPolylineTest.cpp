// From series to drawn lines: per-column decimation keeps every column's extremes, paths are
// thinned, segments are clipped to the plot area, non-finite points break the line, and the
// motor graph's worst case (5000 points x 4 series) becomes a few thousand segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "ui/plot/PlotPolyline.h"

namespace {

using namespace ostrel::plot;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PlotPolyline, DecimationKeepsTheLowestAndHighestPointOfEveryColumn) {
    // 1000 points over 10 columns, a one-sample spike up in column 3 and down in column 7.
    std::vector<PlotPoint> pixels;
    for (int i = 0; i < 1000; ++i) {
        double y = 50.0 + 10.0 * std::sin(i * 0.05);
        if (i == 345) y = 2.0;
        if (i == 777) y = 98.0;
        pixels.push_back({i / 100.0, y});
    }
    Polyline out = DecimateColumns(pixels);
    EXPECT_LE(out.size(), 40u);
    std::map<int, std::pair<double, double>> wanted, kept;
    for (const auto& p : pixels) {
        auto [it, fresh] = wanted.try_emplace(int(std::floor(p.x)), p.y, p.y);
        it->second = {std::min(it->second.first, p.y), std::max(it->second.second, p.y)};
    }
    for (const auto& p : out) {
        auto [it, fresh] = kept.try_emplace(int(std::floor(p.x)), p.y, p.y);
        it->second = {std::min(it->second.first, p.y), std::max(it->second.second, p.y)};
    }
    EXPECT_EQ(kept, wanted);
    EXPECT_EQ(kept[3].first, 2.0);
    EXPECT_EQ(kept[7].second, 98.0);
    // The line's ends and its order stay.
    EXPECT_EQ(out.front().x, pixels.front().x);
    EXPECT_EQ(out.back().x, pixels.back().x);
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end(),
                               [](const PlotPoint& a, const PlotPoint& b) { return a.x < b.x; }));
}

TEST(PlotPolyline, SparsePointsPassUnchanged) {
    std::vector<PlotPoint> pixels{{0, 1}, {3, 5}, {7, 2}, {12, 9}};
    Polyline out = DecimateColumns(pixels);
    ASSERT_EQ(out.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(out[i].y, pixels[i].y);
}

TEST(PlotPolyline, ThinningDropsPointsCloserThanTheToleranceButKeepsTheEnds) {
    std::vector<PlotPoint> pixels{{0, 0}, {0.1, 0}, {0.2, 0.1}, {5, 5}, {5.1, 5}, {5.2, 5}};
    Polyline out = ThinPath(pixels, 0.5);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].x, 5.0);
    EXPECT_EQ(out.back().x, 5.2);
}

TEST(PlotPolyline, ClipTableAgainstARectangle) {
    const PlotRect area{10, 10, 100, 50};  // x 10..110, y 10..60
    struct Case {
        const char* what;
        PlotPoint a, b;
        bool visible;
        PlotPoint clippedA, clippedB;
    } cases[] = {
        {"inside", {20, 20}, {30, 30}, true, {20, 20}, {30, 30}},
        {"enters from the left", {0, 20}, {20, 20}, true, {10, 20}, {20, 20}},
        {"crosses all", {0, 35}, {200, 35}, true, {10, 35}, {110, 35}},
        {"diagonal through a corner", {0, 0}, {20, 20}, true, {10, 10}, {20, 20}},
        {"above", {0, 0}, {200, 5}, false, {}, {}},
        {"vertical left of it", {5, 0}, {5, 100}, false, {}, {}},
        {"far away", {-1e12, 35}, {1e12, 35}, true, {10, 35}, {110, 35}},
    };
    for (const auto& c : cases) {
        PlotPoint a = c.a, b = c.b;
        EXPECT_EQ(ClipSegment(a, b, area), c.visible) << c.what;
        if (!c.visible) continue;
        EXPECT_NEAR(a.x, c.clippedA.x, 1e-9) << c.what;
        EXPECT_NEAR(a.y, c.clippedA.y, 1e-9) << c.what;
        EXPECT_NEAR(b.x, c.clippedB.x, 1e-9) << c.what;
        EXPECT_NEAR(b.y, c.clippedB.y, 1e-9) << c.what;
    }
}

TEST(PlotPolyline, GapsBreakTheLineAndNothingLeavesTheArea) {
    PlotTransform t(PlotRect{0, 0, 100, 100}, {0, 10}, {0, 10});
    PlotSeries s;
    s.points = {{1, 1}, {2, 2}, {kNaN, 5}, {3, 3}, {4, 30}, {5, 5}, {6, kNaN}, {7, 7}};
    auto lines = ScreenPolylines(s, t);
    // 1-2; then 3 -> out of the top -> back in -> 5; the lone 7 draws nothing.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 2u);
    for (const auto& line : lines)
        for (const auto& p : line) {
            EXPECT_GE(p.y, -1.0 - 1e-9);
            EXPECT_LE(p.y, 101.0 + 1e-9);
        }
    // A time series entirely outside the visible x range draws nothing.
    PlotSeries later;
    later.points = {{20, 1}, {21, 2}};
    EXPECT_TRUE(ScreenPolylines(later, t).empty());
    // Values far beyond a deep zoom still give finite pixels on the frame.
    PlotSeries far;
    far.points = {{-1e300, 5}, {1e300, 5}};
    auto farLines = ScreenPolylines(far, t);
    ASSERT_EQ(farLines.size(), 1u);
    for (const auto& p : farLines[0]) EXPECT_TRUE(std::isfinite(p.x));
}

TEST(PlotPolyline, TheMotorGraphsWorstCaseBecomesAFewPointsPerColumn) {
    PlotTransform t(PlotRect{40, 10, 600, 300}, {0, 5000}, {-2000, 2000});
    size_t drawn = 0;
    for (int series = 0; series < 4; ++series) {
        PlotSeries s;
        for (int i = 0; i < 5000; ++i)
            s.points.push_back({double(i), 1500.0 * std::sin(i * 0.01 * (series + 1)) + (i % 7)});
        for (const auto& line : ScreenPolylines(s, t)) drawn += line.size();
    }
    EXPECT_LE(drawn, 4u * 4u * 602u);
    EXPECT_GE(drawn, 4u * 600u);
}

}  // namespace
