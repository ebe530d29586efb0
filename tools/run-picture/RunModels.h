// The two plots of a run's picture, as plot models: the path in the XY plane (commanded
// against executed, optionally over the programmed points) and the following error of X, Y and
// Z over time, with the spindle's speed on the right axis when the spindle turned during the
// run (a trajectory with the spindle's column, not all of it 0). Positions become units with the
// machine's counts per unit; commanded positions arrive in 1/8 counts. A pause in the trajectory (a
// millisecond without a vector) breaks the error lines, so underruns show as gaps.
#pragma once

#include <string>
#include <vector>

#include "tools/run-picture/MachineAxes.h"
#include "tools/run-picture/TrajectoryFile.h"
#include "ui/plot/PlotModel.h"

namespace runpicture {

struct RunFigures {
    double durationSeconds = 0.0;
    size_t vectors = 0;
    size_t pauses = 0;                         // gaps of more than one millisecond between vectors
    double maxError[MachineAxes::kAxes] = {};  // largest |following error| per axis, units
    bool spindle = false;                      // the spindle turned during the run
    double maxSpindleRpm = 0.0;                // its largest |speed|
};

// Programmed points from CSV text: "x,y" (more columns are ignored) per line, '#' comments, a
// first line that is not numeric is a heading, a blank line separates paths.
bool ReadProgrammedPath(const std::string& path, std::vector<ostrel::plot::PlotPoint>* points,
                        std::string* error);

// Commanded and executed position of one motor of a line, in units.
double CommandedUnits(const TrajectoryLine& line, const MachineAxes& axes, int axis);
double ActualUnits(const TrajectoryLine& line, const MachineAxes& axes, int axis);

ostrel::plot::PlotModel PathModel(const Trajectory& run, const MachineAxes& axes,
                                  const std::string& unit,
                                  const std::vector<ostrel::plot::PlotPoint>* programmed);
ostrel::plot::PlotModel ErrorModel(const Trajectory& run, const MachineAxes& axes,
                                   const std::string& unit, RunFigures* figures);

// A number with three significant digits, for legends and headings.
std::string Short(double value);
// A spindle speed in whole RPM ("1000").
std::string Rpm(double value);

}  // namespace runpicture
