// AngularGauge: a round gauge drawn with wx's graphics context: a dial with a scale of ticks
// and their values, a needle, and optionally the value as text under the hub.
//
// The diagnostics window shows one analog input on it. The arithmetic (needle angle, tick
// values) is GaugeScale's, so it is tested without a display; this class only paints. GUI
// thread only.
#pragma once

#include <wx/colour.h>
#include <wx/window.h>

#include "ui/widgets/GaugeScale.h"

class AngularGauge : public wxWindow {
public:
    AngularGauge(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size);

    void SetNumberOfTicks(int ticks);
    void SetRange(double start, double end);
    void SetAngles(double start, double end);
    void SetNeedleColour(const wxColour& colour);
    void SetBackgroundAndBorderColour(const wxColour& colour);
    void ShowValueText(bool show);
    // The value the needle shows; the caller redraws (Refresh).
    void SetValue(double value);

    double Value() const { return value; }
    double NeedleAngle() const { return scale.NeedleAngle(value); }
    const GaugeScale& Scale() const { return scale; }

private:
    void OnPaint(wxPaintEvent& event);

    GaugeScale scale;
    double value = 0.0;
    bool valueText = true;
    wxColour needle{255, 255, 255};
    wxColour border;
};
