// The run picture's plot models; see RunModels.h.
#include "tools/run-picture/RunModels.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

namespace runpicture {

using ostrel::plot::LineStyle;
using ostrel::plot::PlotModel;
using ostrel::plot::PlotPoint;
using ostrel::plot::PlotSeries;

namespace {

// Added as a point to break a series, between separate programmed paths and across pauses in the
// error lines.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Parses the comma-separated field at *at, trimmed of blanks, as one finite double and moves *at
// past its comma or to the end: in "  1.5 , 2" the first call gives 1.5 with *at 7 and the second
// gives 2 with *at 9.
bool Field(const std::string& text, size_t* at, double* value) {
    size_t end = text.find(',', *at);
    std::string field = text.substr(*at, end == std::string::npos ? std::string::npos : end - *at);
    size_t a = field.find_first_not_of(" \t\r"), b = field.find_last_not_of(" \t\r");
    if (a == std::string::npos) return false;
    auto result = std::from_chars(field.data() + a, field.data() + b + 1, *value);
    if (result.ec != std::errc() || result.ptr != field.data() + b + 1 || !std::isfinite(*value))
        return false;
    *at = end == std::string::npos ? text.size() : end + 1;
    return true;
}

}  // namespace

// Precision 3 in general format gives three significant digits: 0.012345 becomes "0.0123" and
// 12345 becomes "1.23e+04".
std::string Short(double value) {
    char buffer[32];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 3);
    return std::string(buffer, result.ptr);
}

bool ReadProgrammedPath(const std::string& path, std::vector<PlotPoint>* points,
                        std::string* error) {
    std::ifstream file(path);
    if (!file) {
        if (error != nullptr) *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Cleared first, so after a failure points holds the lines read before the bad one.
    points->clear();
    std::string text;
    int lineNumber = 0;
    bool any = false;
    while (std::getline(file, text)) {
        ++lineNumber;
        auto hash = text.find('#');
        if (hash != std::string::npos) text.erase(hash);
        // A blank or comment-only line adds one NaN break, and only after a finite point, so
        // leading blanks and runs of blank lines add no empty segments.
        if (text.find_first_not_of(" \t\r") == std::string::npos) {
            if (!points->empty() && std::isfinite(points->back().x))
                points->push_back({kNaN, kNaN});
            continue;
        }
        size_t at = 0;
        PlotPoint p;
        if (!Field(text, &at, &p.x) || !Field(text, &at, &p.y)) {
            // Only the first non-blank line may fail to parse; any later one ends the read with an
            // error.
            if (!any) {  // the heading
                any = true;
                continue;
            }
            if (error != nullptr)
                *error =
                    path + ":" + std::to_string(lineNumber) + ": expected x,y: \"" + text + "\"";
            return false;
        }
        any = true;
        points->push_back(p);
    }
    // A file with only a heading or blank lines has no finite point and is refused.
    if (std::none_of(points->begin(), points->end(),
                     [](const PlotPoint& p) { return p.Finite(); })) {
        if (error != nullptr) *error = path + ": no programmed points";
        return false;
    }
    return true;
}

double CommandedUnits(const TrajectoryLine& line, const MachineAxes& axes, int axis) {
    // Commands come in 1/8 counts: 8000 becomes 1000 counts, which at 1000 counts per unit is 1
    // unit.
    return line.commanded[axes.motor[axis]] / 8.0 / axes.CountsPerUnit(axis);
}

double ActualUnits(const TrajectoryLine& line, const MachineAxes& axes, int axis) {
    // Executed positions are already in counts, so they are only divided by the axis's counts per
    // unit.
    return line.actual[axes.motor[axis]] / axes.CountsPerUnit(axis);
}

PlotModel PathModel(const Trajectory& run, const MachineAxes& axes, const std::string& unit,
                    const std::vector<PlotPoint>* programmed) {
    PlotModel model;
    model.title = "Path in the XY plane";
    model.x = {"X", unit};
    model.y = {"Y", unit};
    model.equalAspect = true;
    if (programmed != nullptr && !programmed->empty()) {
        PlotSeries s{.name = "Programmed",
                     .colour = {110, 110, 110},
                     .width = 1.0,
                     .style = LineStyle::Dashed};
        // sortedX is set false for every path series, since a path in the plane can turn back in
        // X.
        s.sortedX = false;
        s.points = *programmed;
        model.AddSeries(std::move(s));
    }
    PlotSeries commanded{.name = "Commanded", .colour = {120, 175, 240}, .width = 3.0};
    PlotSeries actual{.name = "Executed", .colour = {190, 20, 20}, .width = 1.0};
    commanded.sortedX = actual.sortedX = false;
    commanded.points.reserve(run.lines.size());
    actual.points.reserve(run.lines.size());
    for (const auto& line : run.lines) {
        commanded.points.push_back({CommandedUnits(line, axes, 0), CommandedUnits(line, axes, 1)});
        actual.points.push_back({ActualUnits(line, axes, 0), ActualUnits(line, axes, 1)});
    }
    model.AddSeries(std::move(commanded));
    model.AddSeries(std::move(actual));
    model.Autoscale();
    return model;
}

// Works on a local RunFigures and copies it out at the end only when figures is not null.
PlotModel ErrorModel(const Trajectory& run, const MachineAxes& axes, const std::string& unit,
                     RunFigures* figures) {
    static const ostrel::plot::PlotColour kColours[MachineAxes::kAxes] = {
        {31, 119, 180}, {230, 120, 10}, {44, 160, 44}};
    RunFigures f;
    f.vectors = run.lines.size();
    PlotModel model;
    // Each trajectory line is one vector: its command as received and where the motors stood at
    // the end of the millisecond that executed it, so the difference is aligned by vector, not
    // by the time a vector was sent; a drive that follows exactly draws 0.
    model.title = "Following error (each vector's command - position after it)";
    model.x = {"Time", "s"};
    model.y = {"Following error", unit};
    model.style.legendCorner = ostrel::plot::LegendCorner::TopRight;
    std::vector<PlotSeries> series(MachineAxes::kAxes);
    PlotSeries spindle{.name = "Spindle", .colour = {150, 60, 170}, .width = 1.2};
    spindle.axis = ostrel::plot::YAxisSide::Right;
    spindle.unit = "RPM";
    // Times are seconds from the first line; an empty run starts at 0 and adds no points.
    int64_t t0 = run.lines.empty() ? 0 : run.lines.front().timeMs;
    for (size_t i = 0; i < run.lines.size(); ++i) {
        const auto& line = run.lines[i];
        double t = static_cast<double>(line.timeMs - t0) / 1000.0;
        // A gap of more than one millisecond since the previous line counts as a pause: times 100,
        // 101 and 104 give one pause, and a NaN point before 104's point breaks each line there.
        bool pause = i > 0 && line.timeMs - run.lines[i - 1].timeMs > 1;
        if (pause) ++f.pauses;
        for (int a = 0; a < MachineAxes::kAxes; ++a) {
            double e = CommandedUnits(line, axes, a) - ActualUnits(line, axes, a);
            // The maximum keeps the absolute error, so it reads the same for either sign.
            f.maxError[a] = std::max(f.maxError[a], std::fabs(e));
            if (pause) series[a].points.push_back({kNaN, kNaN});
            series[a].points.push_back({t, e});
        }
        if (run.hasSpindle) {
            // The spindle counts as turned only when some line's rpm is not 0; otherwise its
            // series is built but never added.
            f.spindle = f.spindle || line.spindleRpm != 0.0;
            f.maxSpindleRpm = std::max(f.maxSpindleRpm, std::fabs(line.spindleRpm));
            if (pause) spindle.points.push_back({kNaN, kNaN});
            spindle.points.push_back({t, line.spindleRpm});
        }
    }
    if (!run.lines.empty())
        f.durationSeconds = static_cast<double>(run.lines.back().timeMs - t0) / 1000.0;
    for (int a = 0; a < MachineAxes::kAxes; ++a) {
        std::string legend = MachineAxes::Name(a);
        // name stays the bare axis letter, while legend adds the motor and the maximum, as in "X
        // (motor 0, max 0.0123 mm)".
        series[a].name = legend;
        legend.append(" (motor ").append(std::to_string(axes.motor[a]));
        legend.append(", max ").append(Short(f.maxError[a])).append(" ").append(unit).append(")");
        series[a].legend = std::move(legend);
        series[a].colour = kColours[a];
        series[a].width = 1.2;
        model.AddSeries(std::move(series[a]));
    }
    // The right axis and the spindle series appear only when the spindle turned, so a column of
    // zeros keeps the picture of the axes alone.
    if (f.spindle) {
        model.title = "Following error (each vector's command - position after it) and spindle";
        model.y2 = {"Spindle speed", "RPM"};
        spindle.legend = "Spindle (max " + Rpm(f.maxSpindleRpm) + " RPM)";
        model.AddSeries(std::move(spindle));
    }
    model.Autoscale();
    if (figures != nullptr) *figures = f;
    return model;
}

// std::lround rounds halves away from zero, so 1499.5 gives "1500" and -0.4 gives "0".
std::string Rpm(double value) { return std::to_string(std::lround(value)); }

}  // namespace runpicture
