// The picture of a run: a heading line with the file and its figures, the path in the XY plane
// on the left and the following error over time on the right, drawn into one image with the
// plot renderer. Needs wx's base library initialised; no display.
#pragma once

#include <string>

#include "tools/run-picture/RunModels.h"

class wxImage;

namespace runpicture {

struct Picture {
    std::string heading;
    ostrel::plot::PlotModel path;
    ostrel::plot::PlotModel error;
};

wxImage DrawPicture(const Picture& picture, int width, int height);

}  // namespace runpicture
