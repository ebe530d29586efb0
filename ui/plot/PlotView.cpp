// Range arithmetic and the value/pixel mapping; see PlotView.h.
#include "ui/plot/PlotView.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel::plot {

namespace {

// The narrowest width a range around `magnitude` may have: a few thousand steps of the
// doubles there, so every pixel of a plot still gets its own value.
double MinimumSpan(double magnitude) {
    return std::max(magnitude * 1e-12, std::numeric_limits<double>::min() * 1e6);
}

}  // namespace

PlotRange NormaliseRange(double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b)) return PlotRange{0.0, 1.0};
    if (a > b) std::swap(a, b);
    double magnitude = std::max(std::fabs(a), std::fabs(b));
    if (a == b) {
        double half = a == 0.0 ? 0.5 : std::fabs(a) * 0.05;
        return PlotRange{a - half, a + half};
    }
    double minimum = MinimumSpan(magnitude);
    if (b - a < minimum) {
        double centre = a / 2.0 + b / 2.0;
        return PlotRange{centre - minimum / 2.0, centre + minimum / 2.0};
    }
    // The ends are finite but their distance overflows: halve towards the centre.
    if (!std::isfinite(b - a)) return PlotRange{a / 2.0, b / 2.0};
    return PlotRange{a, b};
}

PlotRange ZoomRange(PlotRange range, double anchor, double factor) {
    if (!std::isfinite(factor) || factor <= 0.0) return range;
    if (!std::isfinite(anchor)) anchor = range.min / 2.0 + range.max / 2.0;
    return NormaliseRange(anchor - (anchor - range.min) * factor,
                          anchor + (range.max - anchor) * factor);
}

PlotRange PanRange(PlotRange range, double delta) {
    if (!std::isfinite(delta)) return range;
    double span = range.Span();
    PlotRange moved{range.min + delta, range.min + delta + span};
    if (!std::isfinite(moved.min) || !std::isfinite(moved.max)) return range;
    return moved;
}

void EqualAspect(PlotRange& xRange, PlotRange& yRange, const PlotRect& area) {
    if (area.width <= 0.0 || area.height <= 0.0) return;
    double xPerPixel = xRange.Span() / area.width;
    double yPerPixel = yRange.Span() / area.height;
    if (xPerPixel < yPerPixel) {
        double centre = xRange.min / 2.0 + xRange.max / 2.0;
        double half = yPerPixel * area.width / 2.0;
        xRange = PlotRange{centre - half, centre + half};
    } else if (yPerPixel < xPerPixel) {
        double centre = yRange.min / 2.0 + yRange.max / 2.0;
        double half = xPerPixel * area.height / 2.0;
        yRange = PlotRange{centre - half, centre + half};
    }
}

PlotRange PlotTransform::XRangeOfPixels(double px0, double px1) const {
    return NormaliseRange(ToValueX(px0), ToValueX(px1));
}

PlotRange PlotTransform::YRangeOfPixels(double py0, double py1) const {
    return NormaliseRange(ToValueY(py0), ToValueY(py1));
}

}  // namespace ostrel::plot
