// The plain values the plot is made of: a colour, a point, a range of values on an axis and a
// rectangle of pixels. They carry no window library, so the plot's arithmetic (ticks, scaling,
// zoom and pan, decimation, export) is tested without a display.
#pragma once

#include <cmath>
#include <cstdint>

namespace ostrel::plot {

struct PlotColour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 255;
    friend bool operator==(const PlotColour&, const PlotColour&) = default;
};

struct PlotPoint {
    double x = 0.0;
    double y = 0.0;
    bool Finite() const { return std::isfinite(x) && std::isfinite(y); }
};

// A closed interval of values; min < max once normalised (see NormaliseRange).
struct PlotRange {
    double min = 0.0;
    double max = 1.0;
    double Span() const { return max - min; }
    bool Contains(double v) const { return v >= min && v <= max; }
    friend bool operator==(const PlotRange&, const PlotRange&) = default;
};

// A rectangle of pixels (device units, y down).
struct PlotRect {
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;
    double Right() const { return left + width; }
    double Bottom() const { return top + height; }
    bool Contains(double x, double y) const {
        return x >= left && x <= Right() && y >= top && y <= Bottom();
    }
};

}  // namespace ostrel::plot
