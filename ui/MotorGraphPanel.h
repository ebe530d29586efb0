// MotorGraphPanel: the motor page's plot window. A PlotPanel with the motor graph's look (dark
// background, white axes, the four pens, "Time (ms)", "Velocity (units/min)", the legend) that
// shows what a MotorGraphCapture holds and exports it ("Export Data": CSV and PNG).
//
// Threads: the GUI thread only. The capture is filled on the timer thread; Show copies its
// model under the capture's lock.
#pragma once

#include <string>

#include "ui/MotorGraphCapture.h"
#include "ui/plot/PlotPanel.h"

namespace ostrel::testmotion {

// The plot window's size on the page.
inline constexpr int kGraphWidth = 672;
inline constexpr int kGraphHeight = 320;

class MotorGraphPanel : public plot::PlotPanel {
public:
    MotorGraphPanel(wxWindow* parent, wxWindowID id = wxID_ANY,
                    const wxPoint& pos = wxPoint(16, 272),
                    const wxSize& size = wxSize(kGraphWidth, kGraphHeight));

    // Takes the capture's series and repaints: with the capture's ranges when a capture started
    // or finished since the last call, else with the ranges shown (zoomed, panned or following
    // the data).
    void Show(const MotorGraphCapture& capture);

private:
    uint64_t shownFinish = 0;
    bool shownActive = false;
};

// "Export Data": the samples as `base`.csv and the graph as `base`.png (kGraphWidth x
// kGraphHeight). False with a reason when either cannot be written.
bool ExportMotorGraph(const MotorGraphCapture& capture, const std::string& base,
                      std::string* error);

}  // namespace ostrel::testmotion
