// Plots drawn onto images and saved as PNG; see PlotImage.h.
#include "ui/plot/PlotImage.h"

#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/log.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ui/plot/PlotRenderer.h"

namespace ostrel::plot {

wxImage RenderImage(int width, int height, PlotColour background,
                    const std::function<void(wxGraphicsContext&)>& draw) {
    wxImage image(std::max(width, 1), std::max(height, 1));
    image.SetRGB(wxRect(0, 0, image.GetWidth(), image.GetHeight()), background.red,
                 background.green, background.blue);
    {
        // The context writes its surface back into the image when it is deleted.
        std::unique_ptr<wxGraphicsContext> gc(
            wxGraphicsRenderer::GetDefaultRenderer()->CreateContextFromImage(image));
        if (gc) draw(*gc);
    }
    return image;
}

wxImage RenderPlotImage(const PlotModel& model, int width, int height) {
    return RenderImage(width, height, model.style.background, [&](wxGraphicsContext& gc) {
        PlotRenderer::Draw(
            gc, model, PlotRect{0.0, 0.0, static_cast<double>(width), static_cast<double>(height)});
    });
}

bool SavePng(const wxImage& image, const std::string& path, std::string* error) {
#if wxUSE_LIBPNG
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
#else
    // A window library built without PNG support (the Windows build's, whose sources come
    // without libpng) draws, but cannot save the picture.
    if (error != nullptr) *error = "cannot write " + path + ": this build has no PNG support";
    return false;
#endif
    // Probe the file ourselves for a plain reason; wx would only log one.
    std::FILE* probe = std::fopen(path.c_str(), "ab");
    if (probe == nullptr) {
        if (error != nullptr) *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(probe);
    wxLogNull quiet;
    if (!image.SaveFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG)) {
        if (error != nullptr) *error = "cannot write " + path + " as PNG";
        return false;
    }
    return true;
}

bool SavePlotPng(const PlotModel& model, int width, int height, const std::string& path,
                 std::string* error) {
    return SavePng(RenderPlotImage(model, width, height), path, error);
}

}  // namespace ostrel::plot
