// The reader's tests: a program's steps as the dry run lists them, or its refusal.
#pragma once

#include <string>
#include <vector>

#include "host/gcode/GcodeProgram.h"
#include "host/gcode/ProgramListing.h"

namespace readsteps {

// The steps' listing lines, or "ERROR " and the refusal as the only entry.
inline std::vector<std::string> Read(const std::string& text,
                                     const gcode::Machine& machine = gcode::Machine{}) {
    gcode::Program program;
    std::string error;
    if (!gcode::Interpret(text, machine, &program, &error)) return {"ERROR " + error};
    std::vector<std::string> out;
    for (const gcode::Step& s : program.steps) out.push_back(gcode::StepText(program, s, machine));
    return out;
}

struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> steps;
};

}  // namespace readsteps
