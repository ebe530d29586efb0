// The plot's content and its scaling to the data; see PlotModel.h.
#include "ui/plot/PlotModel.h"

#include <algorithm>
#include <cmath>

#include "ui/plot/PlotView.h"

namespace ostrel::plot {

// The light look is the default-initialised style.
PlotStyle PlotStyle::Light() { return PlotStyle{}; }

PlotStyle PlotStyle::Dark() {
    PlotStyle style;
    style.background = {10, 10, 10};
    style.plotBackground = {10, 10, 10};
    style.foreground = {255, 255, 255};
    style.grid = {60, 60, 60};
    style.legendBackground = {10, 10, 10, 0};
    style.fontPoints = 7.0;
    return style;
}

// The returned index stays valid until RemoveAllSeries; series are never removed one by one.
size_t PlotModel::AddSeries(PlotSeries s) {
    series.push_back(std::move(s));
    return series.size() - 1;
}

// Linear search; when names repeat, the first match wins.
std::optional<size_t> PlotModel::FindSeries(const std::string& name) const {
    for (size_t i = 0; i < series.size(); ++i)
        if (series[i].name == name) return i;
    return std::nullopt;
}

void PlotModel::ClearPoints() {
    for (auto& s : series) s.points.clear();
}

// A hidden series on the right does not count, so the second axis goes away when its last visible
// series is hidden.
bool PlotModel::UsesSecondAxis() const {
    return std::any_of(series.begin(), series.end(),
                       [](const PlotSeries& s) { return s.visible && s.axis == YAxisSide::Right; });
}

namespace {

// Widens `range` (or starts it) to hold v.
void Extend(std::optional<PlotRange>& range, double v) {
    // The first value starts a zero-width range, so one point gives min equal to max.
    if (!range)
        range = PlotRange{v, v};
    else {
        range->min = std::min(range->min, v);
        range->max = std::max(range->max, v);
    }
}

}  // namespace

// Hidden series and points failing Finite() are skipped; no point at all leaves nullopt.
std::optional<PlotRange> PlotModel::DataRangeX() const {
    std::optional<PlotRange> range;
    for (const auto& s : series) {
        if (!s.visible) continue;
        for (const auto& p : s.points)
            if (p.Finite()) Extend(range, p.x);
    }
    return range;
}

std::optional<PlotRange> PlotModel::DataRangeY(YAxisSide side) const {
    std::optional<PlotRange> range;
    for (const auto& s : series) {
        if (!s.visible || s.axis != side) continue;
        for (const auto& p : s.points)
            if (p.Finite()) Extend(range, p.y);
    }
    return range;
}

// Unlike the overload above, only points whose x lies in xRange count, so y fits to the part of
// the data the zoomed x shows.
std::optional<PlotRange> PlotModel::DataRangeY(YAxisSide side, PlotRange xRange) const {
    std::optional<PlotRange> range;
    for (const auto& s : series) {
        if (!s.visible || s.axis != side) continue;
        for (const auto& p : s.points)
            if (p.Finite() && xRange.Contains(p.x)) Extend(range, p.y);
    }
    return range;
}

// No data gives 0 to 1. Padding is only added when the data spans more than one value. Example:
// data 0 to 100 with padding 0.04 adds pad = 0.04 × the normalised span on each side, which is 4
// if normalising keeps 0 to 100, giving -4 to 104 before the second normalisation.
void PlotModel::FitAxis(PlotAxis& axis, std::optional<PlotRange> data, double padding) {
    if (!data) {
        axis.view = PlotRange{0.0, 1.0};
        return;
    }
    PlotRange fitted = NormaliseRange(data->min, data->max);
    if (data->max > data->min) {
        double pad = fitted.Span() * padding;
        fitted = NormaliseRange(fitted.min - pad, fitted.max + pad);
    }
    axis.view = fitted;
}

// All three flags are set before fitting, so axes zoomed by hand are fitted too; x gets padding
// only when equalAspect is set.
void PlotModel::Autoscale() {
    x.autoscale = y.autoscale = y2.autoscale = true;
    UpdateAutoscale();
}

void PlotModel::UpdateAutoscale() {
    double padding = style.autoscalePadding;
    // A time axis ends with the data; a plane gets the same room on all sides.
    if (x.autoscale) FitAxis(x, DataRangeX(), equalAspect ? padding : 0.0);
    // With x zoomed by hand, y follows the data inside the visible x range.
    if (y.autoscale)
        FitAxis(y, x.autoscale ? DataRangeY(YAxisSide::Left) : DataRangeY(YAxisSide::Left, x.view),
                padding);
    // y2 follows the same rule as y, on its own data, so the two y axes scale independently.
    if (y2.autoscale)
        FitAxis(y2,
                x.autoscale ? DataRangeY(YAxisSide::Right) : DataRangeY(YAxisSide::Right, x.view),
                padding);
}

}  // namespace ostrel::plot
