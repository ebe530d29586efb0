// Drawing the motor graph's worst case: four series of 5000 samples, the capture's limit.
//
// Goal: a whole redraw (layout, grid, labels, the four series decimated per pixel column and
// stroked) of an 800 x 400 graph takes at most 10 ms, a tenth of the windows' refresh period,
// so the graph can be redrawn on every refresh while a capture runs. The series' reduction
// alone (ScreenPolylines) is measured apart; it needs no window library.
#include <benchmark/benchmark.h>
#include <wx/image.h>
#include <wx/init.h>

#include <cmath>

#include "ui/plot/PlotImage.h"
#include "ui/plot/PlotModel.h"
#include "ui/plot/PlotPolyline.h"

namespace {

using namespace ostrel::plot;

PlotModel MotorGraph() {
    PlotModel model;
    model.style = PlotStyle::Dark();
    model.x = {"Time", "ms"};
    model.y = {"Velocity", "units/min"};
    const char* names[] = {"Actual Position", "Actual Speed", "Command Position", "Step Gen"};
    const PlotColour colours[] = {{100, 200, 255}, {0, 255, 0}, {255, 0, 0}, {200, 50, 200}};
    for (int s = 0; s < 4; ++s) {
        PlotSeries series{.name = names[s], .colour = colours[s]};
        series.points.reserve(5000);
        for (int i = 0; i < 5000; ++i) {
            double t = i / 5000.0;
            double move = 20000.0 * (t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t));
            series.points.push_back({double(i), move + 40.0 * std::sin(i * 0.3 + s) + s * 500});
        }
        model.AddSeries(std::move(series));
    }
    model.Autoscale();
    return model;
}

void BM_ScreenPolylines_4x5000(benchmark::State& state) {
    PlotModel model = MotorGraph();
    PlotTransform transform(PlotRect{60, 10, 720, 350}, model.x.view, model.y.view);
    size_t points = 0;
    for (auto _ : state) {
        points = 0;
        for (size_t s = 0; s < model.SeriesCount(); ++s)
            for (const auto& line : ScreenPolylines(model.Series(s), transform))
                points += line.size();
        benchmark::DoNotOptimize(points);
    }
    state.counters["points drawn"] = static_cast<double>(points);
}
BENCHMARK(BM_ScreenPolylines_4x5000)->Unit(benchmark::kMicrosecond);

void BM_RenderMotorGraph_800x400(benchmark::State& state) {
    PlotModel model = MotorGraph();
    for (auto _ : state) {
        wxImage image = RenderPlotImage(model, 800, 400);
        benchmark::DoNotOptimize(image.GetData());
    }
}
BENCHMARK(BM_RenderMotorGraph_800x400)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    wxInitializer wx;  // wx's base only: images and the cairo renderer need no display
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
