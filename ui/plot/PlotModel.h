// What a plot shows, apart from how it is drawn: named series of (x, y) points, the x axis and
// one or two y axes with their labels, units and visible ranges, the legend and the colours.
// The model is a plain class (no window library): a window fills it, the renderer draws it and
// the panel changes its visible ranges when the operator zooms and pans.
//
// Threads: none of its own; the owner serialises access (the windows use it on the GUI thread).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/plot/PlotTypes.h"

namespace ostrel::plot {

enum class YAxisSide { Left, Right };
enum class LineStyle { Solid, Dashed, Dotted };
enum class LegendCorner { TopRight, TopLeft, BottomRight, BottomLeft };

struct PlotSeries {
    std::string name;
    // The legend's text; empty means the name (the CSV heading always uses the name).
    std::string legend;
    PlotColour colour{255, 255, 255};
    double width = 1.0;  // pixels
    LineStyle style = LineStyle::Solid;
    YAxisSide axis = YAxisSide::Left;
    bool visible = true;
    bool inLegend = true;
    // The points' x values never decrease (a time series): drawing then decimates per pixel
    // column and looks up the visible part by bisection. Paths (an XY plane) leave it false.
    bool sortedX = true;
    // Unit of y for the CSV heading; empty means the unit of the series' axis.
    std::string unit;
    std::vector<PlotPoint> points;  // non-finite points are gaps
};

struct PlotAxis {
    std::string label;  // "Time"
    std::string unit;   // "ms"; shown as "Time (ms)"
    bool visible = true;
    bool autoscale = true;  // the visible range follows the data (until zoomed or panned)
    PlotRange view;         // the visible range

    std::string Title() const { return unit.empty() ? label : label + " (" + unit + ")"; }
};

struct PlotStyle {
    PlotColour background{255, 255, 255};
    PlotColour plotBackground{255, 255, 255};
    PlotColour foreground{30, 30, 30};  // axes, ticks, labels, title
    PlotColour grid{220, 220, 220};
    PlotColour legendBackground{255, 255, 255, 220};
    double fontPoints = 9.0;
    double titlePoints = 11.0;
    // Empty space around everything else (pixels): top, right, bottom, left.
    double marginTop = 6.0, marginRight = 10.0, marginBottom = 4.0, marginLeft = 4.0;
    bool gridLines = true;
    bool legend = true;
    LegendCorner legendCorner = LegendCorner::TopRight;
    // Fraction of the data range added on each side when scaling to the data.
    double autoscalePadding = 0.04;

    // White paper: for pictures and reports.
    static PlotStyle Light();
    // The motor graph's look: near-black background, white axes and text.
    static PlotStyle Dark();
};

class PlotModel {
public:
    std::string title;
    PlotAxis x{"Time", "ms"};
    PlotAxis y{"Value", ""};
    PlotAxis y2{"", ""};  // shown when a visible series uses YAxisSide::Right
    PlotStyle style = PlotStyle::Light();
    // One unit on x is as many pixels as one unit on y (an XY plane): drawing widens the
    // range of one axis to keep it so.
    bool equalAspect = false;

    // Adds a series and returns its index.
    size_t AddSeries(PlotSeries series);
    size_t SeriesCount() const { return series.size(); }
    PlotSeries& Series(size_t index) { return series[index]; }
    const PlotSeries& Series(size_t index) const { return series[index]; }
    // The index of the series with this name, if any.
    std::optional<size_t> FindSeries(const std::string& name) const;
    // Removes every point of every series (the series stay).
    void ClearPoints();
    void RemoveAllSeries() { series.clear(); }

    bool UsesSecondAxis() const;
    PlotAxis& YAxis(YAxisSide side) { return side == YAxisSide::Left ? y : y2; }
    const PlotAxis& YAxis(YAxisSide side) const { return side == YAxisSide::Left ? y : y2; }

    // The range the finite points of the visible series span on x, or on the y axis of one
    // side; nullopt when there is no finite point. NaN and infinite coordinates are ignored.
    std::optional<PlotRange> DataRangeX() const;
    std::optional<PlotRange> DataRangeY(YAxisSide side) const;
    // The data range in y of the points whose x lies in `xRange` (for scaling y to a zoomed x).
    std::optional<PlotRange> DataRangeY(YAxisSide side, PlotRange xRange) const;

    // Fits every axis to the data (padding on y; x exactly) and switches autoscale back on.
    void Autoscale();
    // Fits only the axes whose autoscale is on (call after new data arrived).
    void UpdateAutoscale();

private:
    void FitAxis(PlotAxis& axis, std::optional<PlotRange> data, double padding);
    std::vector<PlotSeries> series;
};

}  // namespace ostrel::plot
