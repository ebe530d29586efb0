// The plot's series as comma-separated values, for a spreadsheet or a later comparison.
//
//   Time (ms),Actual Position (counts),Command Position (counts)
//   0,0,0.125
//   1,3,1.5
//
// The first column is x, headed by the x axis' title with its unit; then one column per series
// (in the model's order, hidden ones too), headed by its name and unit. Rows are the x values
// of all series in ascending order; a series without a point at a row's x leaves its cell
// empty, as does a non-finite value. Numbers use '.' and the shortest exact form.
#pragma once

#include <ostream>
#include <string>

#include "ui/plot/PlotModel.h"

namespace ostrel::plot {

void WritePlotCsv(const PlotModel& model, std::ostream& out);
// Writes the file; false with a reason when it cannot be written.
bool SavePlotCsv(const PlotModel& model, const std::string& path, std::string* error);

}  // namespace ostrel::plot
