// Which motors carry the machine's X, Y and Z axes and how many counts make one unit: the
// host's side of the machine, which the plug-in's profile does not hold. Without other
// information the axes are motors 0, 1 and 2 at the host's default of 1000 counts per unit,
// as in the example mill (examples/mill3.ini with examples/demo.kscript). A host script gives
// the real values with its "axis N AXIS motors M0 ..." and "motor N MOTOR scale CPU VEL ACC"
// lines; the picture tool's options override single values.
#pragma once

#include <string>

namespace runpicture {

struct MachineAxes {
    static constexpr int kAxes = 3;  // X, Y, Z
    static constexpr int kMotors = 8;
    int motor[kAxes] = {0, 1, 2};
    double motorCountsPerUnit[kMotors] = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};

    double CountsPerUnit(int axis) const { return motorCountsPerUnit[motor[axis]]; }
    static const char* Name(int axis) { return axis == 0 ? "X" : axis == 1 ? "Y" : "Z"; }
};

// Takes the master motors of axes 0..2 and the motors' counts per unit of host instance
// `instance` from a host script; other lines are ignored. False with a reason when the file
// cannot be read or such a line holds a bad value.
bool ReadHostScript(const std::string& path, int instance, MachineAxes* axes, std::string* error);

}  // namespace runpicture
