// ostrel-motor-graph: the motor graph's picture from its exported CSV.
//
//   ostrel-motor-graph SAMPLES.csv OUTPUT.png [MOTOR [COUNTS_PER_UNIT]]
//
// Draws the graph as the motor page shows it after a capture (672 x 320) with only wx's base
// library initialised: no display. Exit status 0 when written, 1 when the CSV cannot be read or
// the picture not written (the reason on standard error), 2 for bad arguments.
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ui/MotorGraphCsv.h"
#include "ui/MotorGraphPanel.h"
#include "ui/plot/PlotImage.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: ostrel-motor-graph SAMPLES.csv OUTPUT.png [MOTOR [CPU]]\n");
        return 2;
    }
    const int motor = argc > 3 ? std::atoi(argv[3]) : 0;
    const double cpu = argc > 4 ? std::atof(argv[4]) : 1000.0;
    std::ifstream in(argv[1]);
    std::vector<ostrel::testmotion::GraphSample> samples;
    std::string error;
    if (!in || !ostrel::testmotion::ReadMotorGraphCsv(in, &samples, &error)) {
        std::fprintf(stderr, "ostrel-motor-graph: ERROR %s: %s\n", argv[1],
                     in ? error.c_str() : "cannot be read");
        return 1;
    }
    wxInitializer wx;
    if (!wx.IsOk()) {
        std::fprintf(stderr, "ostrel-motor-graph: ERROR wxWidgets did not start\n");
        return 1;
    }
    const auto model = ostrel::testmotion::MotorGraphModelOf(samples, motor, cpu);
    if (!ostrel::plot::SavePlotPng(model, ostrel::testmotion::kGraphWidth,
                                   ostrel::testmotion::kGraphHeight, argv[2], &error)) {
        std::fprintf(stderr, "ostrel-motor-graph: ERROR %s\n", error.c_str());
        return 1;
    }
    return 0;
}
