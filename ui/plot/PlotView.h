// The arithmetic of the visible range: a usable range from any two numbers, zoom about a
// value, pan by a distance, and the mapping between values and pixels of the plot area that
// drawing, zooming with the mouse and hit tests share.
#pragma once

#include "ui/plot/PlotTypes.h"

namespace ostrel::plot {

// A range with min < max and a width the doubles can resolve: swapped ends are put in order,
// a zero-width range around v becomes v +- 5 % of |v| (+-0.5 around 0), a range narrower than
// the values' resolution is widened to it, and non-finite ends give [0, 1].
PlotRange NormaliseRange(double a, double b);

// Zooms about `anchor` (stays where it is): factor < 1 zooms in, > 1 out.
PlotRange ZoomRange(PlotRange range, double anchor, double factor);

// Moves the range by `delta` (in values) without changing its width.
PlotRange PanRange(PlotRange range, double delta);

// Widens the x or y range so one value unit spans the same pixels on both axes.
void EqualAspect(PlotRange& xRange, PlotRange& yRange, const PlotRect& area);

// Values <-> pixels of one plot area (y grows upwards in values, downwards in pixels).
class PlotTransform {
public:
    PlotTransform() = default;
    PlotTransform(const PlotRect& area, PlotRange xRange, PlotRange yRange)
        : area(area), xRange(xRange), yRange(yRange) {}

    double ToPixelX(double x) const {
        return area.left + (x - xRange.min) / xRange.Span() * area.width;
    }
    double ToPixelY(double y) const {
        return area.Bottom() - (y - yRange.min) / yRange.Span() * area.height;
    }
    double ToValueX(double px) const {
        return xRange.min + (px - area.left) / area.width * xRange.Span();
    }
    double ToValueY(double py) const {
        return yRange.min + (area.Bottom() - py) / area.height * yRange.Span();
    }

    // The value ranges of a rectangle of pixels (for zooming to a box dragged with the mouse).
    PlotRange XRangeOfPixels(double px0, double px1) const;
    PlotRange YRangeOfPixels(double py0, double py1) const;

    PlotRect area;
    PlotRange xRange;
    PlotRange yRange;
};

}  // namespace ostrel::plot
