// Draws a PlotModel onto a wxGraphicsContext: background, grid at the ticks, the series clipped
// to the plot area, the frame with tick marks and labels, the axis titles with their units,
// the title and the legend. The same drawing serves the panel on screen and the pictures made
// without a display (PlotImage.h), so what is exported is what the operator saw.
//
// Threads: the thread that owns the graphics context (the GUI thread for windows; any thread
// for an image context once wx is initialised).
#pragma once

#include "ui/plot/PlotModel.h"
#include "ui/plot/PlotTicks.h"
#include "ui/plot/PlotView.h"

class wxGraphicsContext;

namespace ostrel::plot {

// Where things went: the plot area and the mappings of the left and right y axes (with the
// ranges as drawn, after equal aspect), and the ticks.
struct PlotLayout {
    PlotRect outer;
    PlotRect area;
    PlotTransform left;
    PlotTransform right;
    bool hasRight = false;
    AxisTicks xTicks, yTicks, y2Ticks;
};

class PlotRenderer {
public:
    // The layout `Draw` would use, without drawing (the panel maps the mouse with it).
    static PlotLayout Layout(wxGraphicsContext& gc, const PlotModel& model, const PlotRect& outer);
    // Draws the model into `outer` and returns the layout used.
    static PlotLayout Draw(wxGraphicsContext& gc, const PlotModel& model, const PlotRect& outer);
};

}  // namespace ostrel::plot
