// The motor page's plot window; see MotorGraphPanel.h.
#include "ui/MotorGraphPanel.h"

#include "ui/MotorGraphCsv.h"
#include "ui/PlotImage.h"

namespace ostrel::testmotion {

MotorGraphPanel::MotorGraphPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                 const wxSize& size)
    : plot::PlotPanel(parent, id, pos, size) {
    Model() = MakeMotorGraphModel();
}

void MotorGraphPanel::Show(const MotorGraphCapture& capture) {
    capture.WithModel([this](const plot::PlotModel& model) {
        // Zoom and pan the operator chose stay until the next fit.
        const plot::PlotAxis x = Model().x, y = Model().y;
        Model() = model;
        if (!x.autoscale && model.x.autoscale) Model().x = x;
        if (!y.autoscale && model.y.autoscale) Model().y = y;
    });
    DataChanged();
}

bool ExportMotorGraph(const MotorGraphCapture& capture, const std::string& base,
                      std::string* error) {
    return SaveMotorGraphCsv(capture.Samples(), base + ".csv", error) &&
           plot::SavePlotPng(capture.CopyModel(), kGraphWidth, kGraphHeight, base + ".png", error);
}

}  // namespace ostrel::testmotion
