// The visible range: making any two numbers a usable range, scaling to the data (ignoring NaN
// and infinite points), zoom about a value, pan, and the pixel mapping the mouse uses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/plot/PlotModel.h"
#include "ui/plot/PlotView.h"

namespace {

using namespace ostrel::plot;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The tolerance is 1e-12 relative to each expected end, and never less than 1e-12 absolute, so
// ends near 1e9 are compared relatively and ends near zero absolutely.
void ExpectRange(PlotRange r, double min, double max, const char* what) {
    EXPECT_NEAR(r.min, min, 1e-12 * std::max(1.0, std::fabs(min))) << what;
    EXPECT_NEAR(r.max, max, 1e-12 * std::max(1.0, std::fabs(max))) << what;
}

// Swapped ends are reordered. A zero width is widened by 5 % of the value each side (5 gives
// 4.75..5.25, -40 gives -42..-38), or by 0.5 at zero, and a NaN or infinite end falls back to
// 0..1.
TEST(PlotView, NormaliseMakesEveryPairAUsableRange) {
    ExpectRange(NormaliseRange(2, 8), 2, 8, "ordered");
    ExpectRange(NormaliseRange(8, 2), 2, 8, "swapped");
    ExpectRange(NormaliseRange(5, 5), 4.75, 5.25, "zero width: +-5 %");
    ExpectRange(NormaliseRange(-40, -40), -42, -38, "zero width, negative");
    ExpectRange(NormaliseRange(0, 0), -0.5, 0.5, "zero width at zero");
    ExpectRange(NormaliseRange(kNaN, 3), 0, 1, "NaN");
    ExpectRange(NormaliseRange(-kInf, 3), 0, 1, "infinite");
    // Narrower than the doubles resolve around 1e9: widened, centred.
    PlotRange narrow = NormaliseRange(1e9, 1e9 + 1e-7);
    // A width of 1e-7 at 1e9 is widened to at least about 1e-12 of the magnitude, so min and max
    // stay distinct doubles.
    EXPECT_LT(narrow.min, narrow.max);
    EXPECT_GE(narrow.Span(), 1e9 * 1e-12 * 0.99);
    // Ends whose distance overflows are pulled in.
    PlotRange wide = NormaliseRange(-1.5e308, 1.5e308);
    // The distance between -1.5e308 and 1.5e308 overflows to infinity, and the result must still
    // have a finite span.
    EXPECT_TRUE(std::isfinite(wide.Span()));
}

// Points with a NaN or infinite y add nothing to y. x is fitted exactly (0..10). The finite y
// values -1..3 get 10 % of their span of 4 on each side, giving -1.4..3.4. The hidden series at
// (-100, 100) would widen both axes if it were counted.
TEST(PlotView, AutoscaleIgnoresNotFinitePointsAndHiddenSeries) {
    PlotModel model;
    model.style.autoscalePadding = 0.1;
    PlotSeries s{.name = "a"};
    s.points = {{0, 1}, {kNaN, 50}, {2, kInf}, {4, -1}, {kInf, kInf}, {10, 3}, {-kInf, 7}};
    model.AddSeries(s);
    PlotSeries hidden{.name = "hidden"};
    hidden.visible = false;
    hidden.points = {{-100, 100}};
    model.AddSeries(hidden);
    PlotSeries right{.name = "right"};
    right.axis = YAxisSide::Right;
    right.points = {{1, 1000}, {2, 3000}};
    model.AddSeries(right);

    model.Autoscale();
    ExpectRange(model.x.view, 0, 10, "x: exact, no padding");
    ExpectRange(model.y.view, -1.4, 3.4, "y: the finite points and 10 % each side");
    // The right axis is fitted only from the right series: 1000..3000 with 200 added each side.
    ExpectRange(model.y2.view, 800, 3200, "second axis on its own");
    EXPECT_TRUE(model.UsesSecondAxis());

    // A single point, and no point at all, still give usable ranges.
    PlotModel single;
    PlotSeries one{.name = "one"};
    one.points = {{3, 7}, {kNaN, kNaN}};
    single.AddSeries(one);
    single.Autoscale();
    // A single finite point gives a zero width, so both axes get the ±5 % widening: 3 becomes
    // 2.85..3.15 and 7 becomes 6.65..7.35.
    ExpectRange(single.x.view, 2.85, 3.15, "single x");
    ExpectRange(single.y.view, 6.65, 7.35, "single y");
    PlotModel empty;
    empty.AddSeries(PlotSeries{.name = "empty"});
    empty.Autoscale();
    // With no points at all, x falls back to 0..1, like a NaN range.
    ExpectRange(empty.x.view, 0, 1, "no data");
}

// y = x², with no padding. After x is zoomed to 10..20 and its autoscale turned off,
// UpdateAutoscale keeps x and fits y to the points whose x lies in view: 100..400.
TEST(PlotView, AutoscaleFollowsTheDataOnlyOnAxesNotZoomed) {
    PlotModel model;
    model.style.autoscalePadding = 0.0;
    PlotSeries s{.name = "s"};
    for (int i = 0; i <= 100; ++i) s.points.push_back({double(i), double(i * i)});
    model.AddSeries(s);
    model.Autoscale();
    model.x.view = {10, 20};
    model.x.autoscale = false;
    model.UpdateAutoscale();
    ExpectRange(model.x.view, 10, 20, "zoomed x stays");
    ExpectRange(model.y.view, 100, 400, "y fits the data inside the visible x");
    // Autoscale refits every axis and turns x's autoscale back on, unlike UpdateAutoscale.
    model.Autoscale();
    ExpectRange(model.x.view, 0, 100, "a fit follows the data again");
    EXPECT_TRUE(model.x.autoscale);
}

TEST(PlotView, ZoomKeepsTheAnchorAndPanKeepsTheWidth) {
    // Each end moves toward the anchor by the factor: zooming 0..10 about 8 by 2 gives 8 - 16 = -8
    // and 8 + 4 = 12. A zero or NaN factor leaves the range unchanged.
    ExpectRange(ZoomRange({0, 10}, 5, 0.5), 2.5, 7.5, "in about the centre");
    ExpectRange(ZoomRange({0, 10}, 0, 0.5), 0, 5, "in about the left end");
    ExpectRange(ZoomRange({0, 10}, 8, 2), -8, 12, "out about 8");
    ExpectRange(ZoomRange({-4, -2}, -3, 0.1), -3.1, -2.9, "negative values");
    ExpectRange(ZoomRange({0, 10}, 5, 0), 0, 10, "a zero factor changes nothing");
    ExpectRange(ZoomRange({0, 10}, 5, kNaN), 0, 10, "nor does NaN");
    // PanRange shifts both ends by the same amount, so the width stays; an infinite shift is
    // ignored.
    ExpectRange(PanRange({0, 10}, 3), 3, 13, "pan right");
    ExpectRange(PanRange({-1, 1}, -0.5), -1.5, 0.5, "pan left");
    ExpectRange(PanRange({0, 10}, kInf), 0, 10, "an infinite pan changes nothing");

    // Zooming in without end stops at the doubles' resolution, never at an empty range.
    PlotRange r{1000, 1001};
    // Sixty zooms by 0.01 would shrink the width to 1e-120, far below what doubles resolve at
    // 1000. The range must stay non-empty and keep the anchor inside.
    for (int i = 0; i < 60; ++i) r = ZoomRange(r, 1000.5, 0.01);
    EXPECT_LT(r.min, r.max);
    EXPECT_TRUE(r.Contains(1000.5));
}

TEST(PlotView, PixelsAndValuesMapBothWays) {
    // The area starts at left 10, top 20, and is 200 by 100 pixels, so x gets 4 pixels per unit. y
    // is inverted: -1 lands on the bottom edge at 120, and 1 on the top edge at 20.
    PlotTransform t(PlotRect{10, 20, 200, 100}, {0, 50}, {-1, 1});
    EXPECT_DOUBLE_EQ(t.ToPixelX(0), 10);
    EXPECT_DOUBLE_EQ(t.ToPixelX(50), 210);
    EXPECT_DOUBLE_EQ(t.ToPixelY(-1), 120);  // the bottom
    EXPECT_DOUBLE_EQ(t.ToPixelY(1), 20);    // the top
    EXPECT_DOUBLE_EQ(t.ToValueX(t.ToPixelX(17.25)), 17.25);
    EXPECT_DOUBLE_EQ(t.ToValueY(t.ToPixelY(0.3)), 0.3);
    // A box dragged from lower right to upper left gives the same ranges as the other way.
    ExpectRange(t.XRangeOfPixels(110, 60), 12.5, 25, "box x");
    ExpectRange(t.YRangeOfPixels(70, 20), 0, 1, "box y");
    ExpectRange(t.YRangeOfPixels(20, 70), 0, 1, "box y, other corner");
}

// EqualAspect gives both axes the same units per pixel by widening the axis that has fewer. In the
// 400-pixel square, y must span 40 like x, about its centre 15: -5..35. In the 200x100 area, y's 1
// unit per pixel makes x span 200 about 5: -95..105.
TEST(PlotView, EqualAspectWidensTheNarrowerAxis) {
    PlotRange x{0, 40}, y{0, 30};
    EqualAspect(x, y, PlotRect{0, 0, 400, 400});
    ExpectRange(x, 0, 40, "x is the wider one");
    ExpectRange(y, -5, 35, "y widened about its centre");
    PlotRange x2{0, 10}, y2{0, 100};
    EqualAspect(x2, y2, PlotRect{0, 0, 200, 100});
    ExpectRange(x2, -95, 105, "x widened");
    ExpectRange(y2, 0, 100, "y kept");
}

}  // namespace
