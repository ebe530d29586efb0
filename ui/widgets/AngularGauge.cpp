// AngularGauge (see AngularGauge.h).
#include "ui/widgets/AngularGauge.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/settings.h>

#include <algorithm>
#include <memory>

AngularGauge::AngularGauge(wxWindow* parent, wxWindowID id, const wxPoint& position,
                           const wxSize& size)
    : wxWindow(parent, id, position, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE) {
    // The paint handler clears and fills the whole client area itself, so the toolkit's own erase
    // step is turned off; wxAutoBufferedPaintDC requires this background style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // The border colour starts as the system's application-workspace colour and also serves as the
    // window background; the dial's rim is drawn in a darker shade of it.
    border = wxSystemSettings::GetColour(wxSYS_COLOUR_APPWORKSPACE);
    SetBackgroundColour(border);
    Bind(wxEVT_PAINT, &AngularGauge::OnPaint, this);
}

// A negative count becomes 0, which draws no ticks; a count of 1 draws a single tick at
// rangeStart, because TickValue returns rangeStart when ticks < 2.
void AngularGauge::SetNumberOfTicks(int ticks) { scale.ticks = std::max(ticks, 0); }

// The order of start and end is not checked: start > end makes the needle run from endAngle back
// towards startAngle, and equal values pin it at startAngle.
void AngularGauge::SetRange(double start, double end) {
    scale.rangeStart = start;
    scale.rangeEnd = end;
}

void AngularGauge::SetAngles(double start, double end) {
    scale.startAngle = start;
    scale.endAngle = end;
}

void AngularGauge::SetNeedleColour(const wxColour& colour) { needle = colour; }

void AngularGauge::SetBackgroundAndBorderColour(const wxColour& colour) {
    border = colour;
    SetBackgroundColour(colour);
}

void AngularGauge::ShowValueText(bool show) { valueText = show; }

// Only stores the value; nothing is redrawn until the caller refreshes the window.
void AngularGauge::SetValue(double v) { value = v; }

void AngularGauge::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    // Without a graphics context only the cleared background is shown.
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (!gc) return;

    const wxSize size = GetClientSize();
    const double cx = size.x / 2.0;
    const double cy = size.y / 2.0;
    // The dial fits the smaller side, less 2 px so the 2 px rim pen stays inside: a 200 x 150
    // client area gives radius 73. At 4 px or less nothing but the background is drawn.
    const double radius = std::min(size.x, size.y) / 2.0 - 2.0;
    if (radius <= 4.0) return;

    // Dial: a dark face inside the border colour.
    gc->SetPen(wxPen(border.ChangeLightness(70), 2));
    gc->SetBrush(wxBrush(wxColour(40, 44, 52)));
    gc->DrawEllipse(cx - radius, cy - radius, 2 * radius, 2 * radius);

    // The scale's arc and its ticks with their values.
    const wxColour scaleColour(200, 200, 200);
    gc->SetPen(wxPen(scaleColour, 1));
    wxGraphicsPath arc = gc->CreatePath();
    // The arc is 48 straight segments through 49 points; i runs to steps inclusive so the last
    // point lands exactly on endAngle. With -55..235 each segment spans about 6 degrees.
    const int steps = 48;
    for (int i = 0; i <= steps; ++i) {
        const double a = scale.startAngle + (scale.endAngle - scale.startAngle) * i / steps;
        double dx = 0;
        double dy = 0;
        GaugeScale::Direction(a, &dx, &dy);
        // The arc sits at 0.82 of the radius, between the ticks' inner end (0.72) and outer end
        // (0.90), so every tick crosses it.
        const double r = radius * 0.82;
        if (i == 0) {
            arc.MoveToPoint(cx + dx * r, cy + dy * r);
        } else {
            arc.AddLineToPoint(cx + dx * r, cy + dy * r);
        }
    }
    gc->StrokePath(arc);

    wxFont font = GetFont();
    // The label size follows the dial with a floor of 6 points: radius 73 gives 10 points.
    font.SetPointSize(std::max(6, static_cast<int>(radius / 7)));
    gc->SetFont(font, scaleColour);
    for (int i = 0; i < scale.ticks; ++i) {
        const double v = scale.TickValue(i);
        double dx = 0;
        double dy = 0;
        GaugeScale::Direction(scale.NeedleAngle(v), &dx, &dy);
        gc->StrokeLine(cx + dx * radius * 0.72, cy + dy * radius * 0.72, cx + dx * radius * 0.90,
                       cy + dy * radius * 0.90);
        // Labels show the tick value in thousands: range 0..10000 with 5 ticks gives 2500 for tick
        // 1, printed as "2.5".
        const wxString label = wxString::Format("%g", v / 1000.0);
        double w = 0;
        double h = 0;
        gc->GetTextExtent(label, &w, &h);
        // Subtracting half the text extent centres each label on the point at 0.55 of the radius,
        // inside the ticks.
        gc->DrawText(label, cx + dx * radius * 0.55 - w / 2, cy + dy * radius * 0.55 - h / 2);
    }

    // Needle and hub.
    double dx = 0;
    double dy = 0;
    // NeedleAngle clamps the value, so a reading outside the range rests at the arc's nearer end.
    GaugeScale::Direction(scale.NeedleAngle(value), &dx, &dy);
    gc->SetPen(wxPen(needle, 2));
    // The needle starts 0.12 of the radius behind the centre, on the opposite side, and reaches
    // 0.80 forward, just short of the arc.
    gc->StrokeLine(cx - dx * radius * 0.12, cy - dy * radius * 0.12, cx + dx * radius * 0.80,
                   cy + dy * radius * 0.80);
    gc->SetBrush(wxBrush(needle));
    // The hub is a fixed 8 px disc whatever the dial size.
    gc->DrawEllipse(cx - 4, cy - 4, 8, 8);

    if (valueText) {
        const wxString text = wxString::Format("%g", value);
        double w = 0;
        double h = 0;
        gc->GetTextExtent(text, &w, &h);
        // The raw value (not divided by 1000) is centred horizontally, with its top 0.45 of the
        // radius below the centre.
        gc->DrawText(text, cx - w / 2, cy + radius * 0.45);
    }
}
