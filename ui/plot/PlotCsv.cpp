// CSV export of a plot's series; see PlotCsv.h.
#include "ui/plot/PlotCsv.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "ui/plot/PlotTicks.h"

namespace ostrel::plot {

namespace {

// A heading cell: quoted when it holds a comma, a quote or a line break.
std::string Cell(const std::string& text) {
    // Text with no comma, quote, CR or LF is written as is; otherwise it is wrapped in quotes with
    // each quote doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// One point tagged with its series index, so the points of all series can be merged into one list
// and sorted by x.
struct Sample {
    double x;
    size_t series;
    double y;
};

}  // namespace

void WritePlotCsv(const PlotModel& model, std::ostream& out) {
    size_t count = model.SeriesCount();
    out << Cell(model.x.Title());
    for (size_t s = 0; s < count; ++s) {
        const PlotSeries& series = model.Series(s);
        // A series without its own unit borrows its axis' unit; with neither, the heading is the
        // bare name.
        std::string unit = series.unit.empty() ? model.YAxis(series.axis).unit : series.unit;
        out << ',' << Cell(unit.empty() ? series.name : series.name + " (" + unit + ")");
    }
    out << '\n';

    // Points whose x is not finite are dropped whole; a non-finite y is kept here and later leaves
    // an empty cell.
    std::vector<Sample> samples;
    for (size_t s = 0; s < count; ++s)
        for (const auto& p : model.Series(s).points)
            if (std::isfinite(p.x)) samples.push_back({p.x, s, p.y});
    // The sort is stable, so within one x the series keep their order and each series' points keep
    // theirs, which is what puts a vertical step's values in order down the rows.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const Sample& a, const Sample& b) { return a.x < b.x; });

    // Samples with the same x share a row; a series with several points at one x (a vertical
    // step) fills as many rows.
    std::vector<std::vector<double>> cells(count);
    size_t i = 0;
    while (i < samples.size()) {
        size_t end = i;
        for (auto& c : cells) c.clear();
        size_t rows = 0;
        // x values are grouped by exact equality. Example: series 0 has y 1 and 2 at x 5 and
        // series 1 has y 7 there, so rows is 2 and the output is "5,1,7" then "5,2,".
        while (end < samples.size() && samples[end].x == samples[i].x) {
            auto& c = cells[samples[end].series];
            c.push_back(samples[end].y);
            rows = std::max(rows, c.size());
            ++end;
        }
        for (size_t r = 0; r < rows; ++r) {
            out << FormatNumber(samples[i].x);
            for (size_t s = 0; s < count; ++s) {
                out << ',';
                if (r < cells[s].size() && std::isfinite(cells[s][r]))
                    out << FormatNumber(cells[s][r]);
            }
            out << '\n';
        }
        i = end;
    }
}

bool SavePlotCsv(const PlotModel& model, const std::string& path, std::string* error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        // errno still holds the reason the open failed.
        if (error != nullptr) *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    WritePlotCsv(model, file);
    // Flushing before the check makes a buffered write that fails show up in the stream state;
    // this path reports no errno reason.
    file.flush();
    if (!file) {
        if (error != nullptr) *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace ostrel::plot
