// Tick marks of a plot axis: "nice" steps (1, 2 or 5 times a power of ten) chosen so that at
// most a given number of ticks fall in the visible range, and their labels written with just
// enough digits to tell neighbouring ticks apart. Labels are locale-independent ('.' decimal
// point) and switch to exponent form for very large or very small values.
#pragma once

#include <string>
#include <vector>

#include "ui/plot/PlotTypes.h"

namespace ostrel::plot {

struct AxisTicks {
    double step = 0.0;                // distance between ticks; 0 when the range has none
    std::vector<double> values;       // ascending, all inside the range
    std::vector<std::string> labels;  // one per value
};

// The smallest nice step (1, 2, 5 x 10^k) that is at least `rough`. `rough` must be > 0.
double NiceStep(double rough);

// Ticks for `range` with at most `maxTicks` (at least 2 are aimed for). A range that is not
// finite or has no width yields no ticks.
AxisTicks ComputeTicks(PlotRange range, int maxTicks);

// Ticks for `range` at a given step (equal axes of an XY plane share their step).
AxisTicks TicksWithStep(PlotRange range, double step);

// The label of one tick value at the given step (see ComputeTicks); `magnitude` is the largest
// absolute value of the range, which decides between plain and exponent form.
std::string FormatTick(double value, double step, double magnitude);

// A value for text outside the axes (CSV cells, read-outs): shortest form that reads back the
// same double, "." decimal point.
std::string FormatNumber(double value);

}  // namespace ostrel::plot
