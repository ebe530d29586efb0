// The motor page's plot window; see MotorGraphPanel.h.
#include "ui/MotorGraphPanel.h"

#include "ui/MotorGraphCsv.h"
#include "ui/plot/PlotImage.h"

namespace ostrel::testmotion {

MotorGraphPanel::MotorGraphPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                 const wxSize& size)
    : plot::PlotPanel(parent, id, pos, size) {
    Model() = MakeMotorGraphModel();
}

void MotorGraphPanel::Show(const MotorGraphCapture& capture) {
    const uint64_t finished = capture.Finished();
    const bool active = capture.CaptureActive();
    // A capture that started or ended brings its own ranges (following the data, or the fit);
    // in between the ranges stay the panel's, so the operator's zoom and pan survive a refresh.
    const bool fresh = finished != shownFinish || active != shownActive;
    capture.WithModel([&](const plot::PlotModel& model) {
        const plot::PlotAxis x = Model().x, y = Model().y;
        Model() = model;
        if (!fresh) {
            Model().x = x;
            Model().y = y;
        }
    });
    shownFinish = finished;
    shownActive = active;
    DataChanged();
}

bool ExportMotorGraph(const MotorGraphCapture& capture, const std::string& base,
                      std::string* error) {
    return SaveMotorGraphCsv(capture.Samples(), base + ".csv", error) &&
           plot::SavePlotPng(capture.CopyModel(), kGraphWidth, kGraphHeight, base + ".png", error);
}

}  // namespace ostrel::testmotion
