// From a series to the lines drawn: points mapped to pixels, gaps at non-finite points,
// segments clipped to the plot area, and long series thinned to what the pixels can show.
// A time series keeps, for each pixel column, its first, lowest, highest and last point (so a
// one-sample spike still shows); a path (XY plane) drops points closer than a fraction of a
// pixel to the last one kept. 5000 points of four series thus become a few thousand segments.
#pragma once

#include <span>
#include <vector>

#include "ui/plot/PlotModel.h"
#include "ui/plot/PlotView.h"

namespace ostrel::plot {

using Polyline = std::vector<PlotPoint>;  // pixels

// Pixels with non-decreasing x: per integer pixel column the first, lowest, highest and last
// point, in their original order.
Polyline DecimateColumns(std::span<const PlotPoint> pixels);

// Pixels of a path: drops each point within `tolerance` pixels of the last point kept; the
// last point always stays.
Polyline ThinPath(std::span<const PlotPoint> pixels, double tolerance);

// Clips the segment a-b to `area` (Liang-Barsky); false when nothing of it is inside.
bool ClipSegment(PlotPoint& a, PlotPoint& b, const PlotRect& area);

// The polylines that draw `series` in `transform`'s plot area, each at least two points.
std::vector<Polyline> ScreenPolylines(const PlotSeries& series, const PlotTransform& transform);

}  // namespace ostrel::plot
