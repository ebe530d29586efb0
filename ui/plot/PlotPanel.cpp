// The plot window and its mouse handling; see PlotPanel.h.
#include "ui/plot/PlotPanel.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include <cmath>
#include <memory>

#include "ui/plot/PlotCsv.h"
#include "ui/plot/PlotImage.h"

namespace ostrel::plot {

namespace {

// One notch of the wheel zooms by this factor; a box smaller than this many pixels is a click.
constexpr double kWheelZoom = 0.8;
// Both the width and the height of the dragged box must reach this many pixels, or the release
// counts as a click.
constexpr int kSmallestBox = 4;

// The whole client area from its origin: the same rectangle painting and CurrentLayout use, so a
// layout measured here matches what is on screen.
PlotRect ClientRect(const wxWindow& window) {
    wxSize size = window.GetClientSize();
    return PlotRect{0.0, 0.0, static_cast<double>(size.GetWidth()),
                    static_cast<double>(size.GetHeight())};
}

}  // namespace

PlotPanel::PlotPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS) {
    // wxAutoBufferedPaintDC needs the paint background style, and it also stops the background
    // being erased before each paint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &PlotPanel::OnPaint, this);
    Bind(wxEVT_SIZE, &PlotPanel::OnSize, this);
    Bind(wxEVT_MOUSEWHEEL, &PlotPanel::OnWheel, this);
    Bind(wxEVT_LEFT_DOWN, &PlotPanel::OnButtonDown, this);
    Bind(wxEVT_RIGHT_DOWN, &PlotPanel::OnButtonDown, this);
    Bind(wxEVT_MIDDLE_DOWN, &PlotPanel::OnButtonDown, this);
    Bind(wxEVT_LEFT_UP, &PlotPanel::OnButtonUp, this);
    Bind(wxEVT_RIGHT_UP, &PlotPanel::OnButtonUp, this);
    Bind(wxEVT_MIDDLE_UP, &PlotPanel::OnButtonUp, this);
    Bind(wxEVT_MOTION, &PlotPanel::OnMotion, this);
    Bind(wxEVT_LEFT_DCLICK, &PlotPanel::OnDoubleClick, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &PlotPanel::OnCaptureLost, this);
}

// Axes zoomed or panned by hand keep their ranges; only those with autoscale on are refitted.
void PlotPanel::DataChanged() {
    model.UpdateAutoscale();
    Refresh(false);
}

void PlotPanel::Autoscale() {
    model.Autoscale();
    Refresh(false);
}

// Each call builds a fresh measuring context and lays the model out at the current client size;
// nothing is drawn.
PlotLayout PlotPanel::CurrentLayout() const {
    std::unique_ptr<wxGraphicsContext> gc(
        wxGraphicsRenderer::GetDefaultRenderer()->CreateMeasuringContext());
    return PlotRenderer::Layout(*gc, model, ClientRect(*this));
}

// All three ranges are copied, so whatever the layout changed, for example with equalAspect,
// becomes the model's view before it is zoomed.
void PlotPanel::TakeViews(const PlotLayout& layout) {
    model.x.view = layout.left.xRange;
    model.y.view = layout.left.yRange;
    model.y2.view = layout.right.yRange;
}

// The value under the pointer is read from the layout before the zoom. y and y2 zoom about the
// same pixel row, so the two axes stay aligned at the pointer.
void PlotPanel::ZoomAt(wxPoint pixel, double factor, bool zoomX, bool zoomY) {
    PlotLayout layout = CurrentLayout();
    TakeViews(layout);
    if (zoomX) {
        model.x.view = ZoomRange(model.x.view, layout.left.ToValueX(pixel.x), factor);
        model.x.autoscale = false;
    }
    if (zoomY) {
        model.y.view = ZoomRange(model.y.view, layout.left.ToValueY(pixel.y), factor);
        model.y2.view = ZoomRange(model.y2.view, layout.right.ToValueY(pixel.y), factor);
        model.y.autoscale = model.y2.autoscale = false;
    }
    Refresh(false);
}

// Both y axes take the same pixel rows, and all three axes stop following the data.
void PlotPanel::ZoomToBox(wxPoint corner, wxPoint opposite) {
    PlotLayout layout = CurrentLayout();
    model.x.view = layout.left.XRangeOfPixels(corner.x, opposite.x);
    model.y.view = layout.left.YRangeOfPixels(corner.y, opposite.y);
    model.y2.view = layout.right.YRangeOfPixels(corner.y, opposite.y);
    model.x.autoscale = model.y.autoscale = model.y2.autoscale = false;
    Refresh(false);
}

// While a pan drag is active the layout from the button press is used; called from outside a drag,
// it uses the current layout. Example: a 50-pixel drag to the right over a 500-pixel-wide area
// showing an x span of 10 passes -1 to PanRange.
void PlotPanel::PanByPixels(wxPoint start, wxPoint now) {
    // From the ranges when the drag began, so rounding never accumulates.
    const PlotLayout& from = drag == Drag::Pan ? dragLayout : CurrentLayout();
    const PlotRect& area = from.area;
    double dx = now.x - start.x, dy = now.y - start.y;
    model.x.view = PanRange(from.left.xRange, -dx / area.width * from.left.xRange.Span());
    model.y.view = PanRange(from.left.yRange, dy / area.height * from.left.yRange.Span());
    model.y2.view = PanRange(from.right.yRange, dy / area.height * from.right.yRange.Span());
    model.x.autoscale = model.y.autoscale = model.y2.autoscale = false;
    Refresh(false);
}

// The image and the PNG are drawn at the size asked for, not the window's, from the same model.
wxImage PlotPanel::RenderImage(int width, int height) const {
    return RenderPlotImage(model, width, height);
}

bool PlotPanel::ExportPng(const std::string& path, int width, int height,
                          std::string* error) const {
    return SavePlotPng(model, width, height, path, error);
}

bool PlotPanel::ExportCsv(const std::string& path, std::string* error) const {
    return SavePlotCsv(model, path, error);
}

// If no graphics context can be made, nothing is drawn. The box is drawn after the plot so it sits
// on top; the half-pixel offset and the one-pixel shrink keep the one-pixel dashed frame on whole
// pixels inside the box.
void PlotPanel::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (!gc) return;
    PlotRenderer::Draw(*gc, model, ClientRect(*this));
    if (drag == Drag::Box) {
        // The box being dragged: a thin frame over a faint fill.
        wxColour line(model.style.foreground.red, model.style.foreground.green,
                      model.style.foreground.blue, 200);
        wxColour fill(line.Red(), line.Green(), line.Blue(), 30);
        gc->SetPen(wxPen(line, 1, wxPENSTYLE_SHORT_DASH));
        gc->SetBrush(wxBrush(fill));
        wxRect box(dragStart, dragNow);
        gc->DrawRectangle(box.x + 0.5, box.y + 0.5, box.width - 1, box.height - 1);
    }
}

// Skip lets the default size handling run as well.
void PlotPanel::OnSize(wxSizeEvent& event) {
    Refresh(false);
    event.Skip();
}

// A zero rotation or delta is ignored, which also avoids dividing by zero. Example: rotation 240
// with delta 120 is 2 notches, giving factor 0.8² = 0.64. Ctrl turns off x and Shift turns off y.
void PlotPanel::OnWheel(wxMouseEvent& event) {
    if (event.GetWheelRotation() == 0 || event.GetWheelDelta() == 0) return;
    double notches = static_cast<double>(event.GetWheelRotation()) / event.GetWheelDelta();
    double factor = std::pow(kWheelZoom, notches);
    ZoomAt(event.GetPosition(), factor, !event.ControlDown(), !event.ShiftDown());
}

// A second button pressed during a drag is ignored. A box only starts inside the plot area, but a
// pan starts anywhere. The layout is stored before that check because a pan measures from it. The
// capture keeps motion and release events coming when the pointer leaves the window.
void PlotPanel::OnButtonDown(wxMouseEvent& event) {
    if (drag != Drag::None) return;
    SetFocus();
    dragStart = dragNow = event.GetPosition();
    bool pan = event.GetButton() != wxMOUSE_BTN_LEFT || event.ShiftDown();
    dragLayout = CurrentLayout();
    if (!pan && !dragLayout.area.Contains(dragStart.x, dragStart.y)) return;
    drag = pan ? Drag::Pan : Drag::Box;
    if (!HasCapture()) CaptureMouse();
}

// A box drag only repaints, to move the rubber band; the zoom waits for the release.
void PlotPanel::OnMotion(wxMouseEvent& event) {
    if (drag == Drag::None) return;
    dragNow = event.GetPosition();
    if (drag == Drag::Pan)
        PanByPixels(dragStart, dragNow);
    else
        Refresh(false);
}

// A pan applies the final position. EndDrag runs before ZoomToBox so the repaint no longer shows
// the box, and a box under kSmallestBox in either direction is dropped as a click. The last
// Refresh clears the box.
void PlotPanel::OnButtonUp(wxMouseEvent& event) {
    if (drag == Drag::None) return;
    dragNow = event.GetPosition();
    Drag ended = drag;
    if (ended == Drag::Pan) PanByPixels(dragStart, dragNow);
    EndDrag();
    if (ended == Drag::Box && std::abs(dragNow.x - dragStart.x) >= kSmallestBox &&
        std::abs(dragNow.y - dragStart.y) >= kSmallestBox)
        ZoomToBox(dragStart, dragNow);
    Refresh(false);
}

// The double click follows a button press that may have started a drag, so that drag is ended and
// the capture released before refitting.
void PlotPanel::OnDoubleClick(wxMouseEvent&) {
    EndDrag();
    Autoscale();
}

// The drag is dropped without applying its last position, and the mouse is not released because
// the capture is already gone.
void PlotPanel::OnCaptureLost(wxMouseCaptureLostEvent&) {
    drag = Drag::None;
    Refresh(false);
}

// ReleaseMouse is only called while the capture is held, because wx expects captures and releases
// to be balanced.
void PlotPanel::EndDrag() {
    drag = Drag::None;
    if (HasCapture()) ReleaseMouse();
}

}  // namespace ostrel::plot
