// Pictures of plots without a window: the renderer drawing onto a wxImage through the default
// graphics renderer (cairo on Linux), saved as PNG. Needs only wx's base library initialised in
// the process (a wxInitializer, or the running application): no display, no GTK.
//
// Threads: the thread that initialised wx (image handlers and fonts are process-wide).
#pragma once

#include <functional>
#include <string>

#include "ui/plot/PlotModel.h"

class wxGraphicsContext;
class wxImage;

namespace ostrel::plot {

// A width x height image filled with `background`, drawn on by `draw`.
wxImage RenderImage(int width, int height, PlotColour background,
                    const std::function<void(wxGraphicsContext&)>& draw);
// The model drawn as the panel draws it at that size.
wxImage RenderPlotImage(const PlotModel& model, int width, int height);

// Writes the image as PNG; false with a reason (never a message box) on failure.
bool SavePng(const wxImage& image, const std::string& path, std::string* error);
bool SavePlotPng(const PlotModel& model, int width, int height, const std::string& path,
                 std::string* error);

}  // namespace ostrel::plot
