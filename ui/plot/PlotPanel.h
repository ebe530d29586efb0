// A plot on screen: a wxWindow that draws its PlotModel with PlotRenderer and lets the operator
// look closer. Mouse: the wheel zooms about the pointer (Shift: x only, Ctrl: y only);
// dragging with the left button zooms to the box drawn; dragging with the right or middle
// button (or Shift and the left) pans; a double click fits the plot to the data again.
// Zooming or panning an axis stops it following the data until the next fit.
//
// The owner changes the model through Model() and then calls DataChanged(). The panel can
// export what it shows as a PNG of any size and its series as CSV.
//
// Threads: the GUI thread only, like every window.
#pragma once

#include <wx/window.h>

#include <string>

#include "ui/plot/PlotModel.h"
#include "ui/plot/PlotRenderer.h"

class wxImage;

namespace ostrel::plot {

class PlotPanel : public wxWindow {
public:
    PlotPanel(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize);

    PlotModel& Model() { return model; }
    const PlotModel& Model() const { return model; }
    // After the points changed: axes that follow the data are fitted again; repaints.
    void DataChanged();
    // Fits every axis to the data and lets them follow it again; repaints.
    void Autoscale();

    // The operations behind the mouse, in pixels of the panel's client area.
    void ZoomAt(wxPoint pixel, double factor, bool zoomX = true, bool zoomY = true);
    void ZoomToBox(wxPoint corner, wxPoint opposite);
    void PanByPixels(wxPoint start, wxPoint now);

    // The layout of the last paint, or of the current size when not painted yet.
    PlotLayout CurrentLayout() const;

    wxImage RenderImage(int width, int height) const;
    bool ExportPng(const std::string& path, int width, int height, std::string* error) const;
    bool ExportCsv(const std::string& path, std::string* error) const;

private:
    enum class Drag { None, Box, Pan };

    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnButtonDown(wxMouseEvent& event);
    void OnButtonUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnDoubleClick(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void EndDrag();
    // Writes the ranges a layout shows back into the model, for the axes being changed.
    void TakeViews(const PlotLayout& layout);

    PlotModel model;
    Drag drag = Drag::None;
    wxPoint dragStart;
    wxPoint dragNow;
    PlotLayout dragLayout;  // the layout when the drag started
};

}  // namespace ostrel::plot
