// The run picture's composition; see RunPicture.h.
#include "tools/run-picture/RunPicture.h"

#include <wx/font.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/pen.h>

#include <algorithm>

#include "ui/plot/PlotImage.h"
#include "ui/plot/PlotRenderer.h"

namespace runpicture {

using ostrel::plot::PlotRect;
using ostrel::plot::PlotRenderer;

wxImage DrawPicture(const Picture& picture, int width, int height) {
    const auto& style = picture.path.style;
    return ostrel::plot::RenderImage(width, height, style.background, [&](wxGraphicsContext& gc) {
        double w = width, h = height;
        gc.SetFont(wxFont(wxFontInfo(style.titlePoints).Family(wxFONTFAMILY_SWISS)),
                   wxColour(style.foreground.red, style.foreground.green, style.foreground.blue));
        double textWidth = 0.0, textHeight = 0.0;
        gc.GetTextExtent(wxString::FromUTF8(picture.heading.c_str()), &textWidth, &textHeight);
        // The band is the title font's text height plus 14 pixels; the separator is stroked at
        // band - 0.5 so that its 1-pixel pen covers one whole pixel row.
        double band = textHeight + 14.0;
        gc.DrawText(wxString::FromUTF8(picture.heading.c_str()), 12.0, 7.0);
        gc.SetPen(wxPen(wxColour(200, 200, 200), 1));
        gc.StrokeLine(0.0, band - 0.5, w, band - 0.5);
        // The path gets a square-ish share; the error over time the rest.
        double split = std::round(std::clamp(h - band, w * 0.35, w * 0.5));
        // The path's width is the height below the band, clamped to 35..50% of the width: at
        // 1600x900 with a band of 34, 866 clamps to 800, and at 1600x400, 366 rises to 560.
        PlotRenderer::Draw(gc, picture.path, PlotRect{0.0, band, split, h - band});
        PlotRenderer::Draw(gc, picture.error, PlotRect{split, band, w - split, h - band});
    });
}

}  // namespace runpicture
