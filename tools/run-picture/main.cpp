// ostrel-run-plot: the picture of a program run on the simulated machine, from the board
// simulator's trajectory file (korvo-host --sim ... --trajectory FILE, or ostrel-sim
// --trajectory FILE), as one PNG: the commanded path against the executed one in the XY plane
// and the following error of X, Y and Z over time. It draws without a display: wx's base
// library and its cairo image renderer are enough, so it runs on a build server as it is.
//
// Exit status: 0 when the picture was written, 1 when an input could not be read or the
// picture not written (with the reason on standard error), 2 for bad options.
#include <wx/image.h>
#include <wx/init.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/run-picture/MachineAxes.h"
#include "tools/run-picture/RunModels.h"
#include "tools/run-picture/RunPicture.h"
#include "tools/run-picture/TrajectoryFile.h"
#include "ui/plot/PlotCsv.h"
#include "ui/plot/PlotImage.h"
#include "ui/plot/PlotTicks.h"

namespace {

int Fail(const std::string& reason) {
    std::fprintf(stderr, "ostrel-run-plot: ERROR %s\n", reason.c_str());
    return 1;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "ostrel-run-plot: draws a program run on the simulated machine (the simulator's\n"
        "trajectory file) as a PNG: commanded against executed path in the XY plane and the\n"
        "following error of X, Y and Z over time (with --spindle, the spindle's speed too).\n"
        "Needs no display."};
    std::string trajectoryPath, outputPath, scriptPath, programmedPath, csvPath;
    std::string unit = "mm";
    std::string size = "1600x900";
    std::vector<int> motors;
    std::vector<double> scales;
    int instance = 0;
    app.add_option("trajectory", trajectoryPath, "trajectory file written by the simulator")
        ->required();
    app.add_option("-o,--output", outputPath, "PNG to write (default: TRAJECTORY.png)");
    app.add_option("--size", size, "picture size WIDTHxHEIGHT in pixels")->capture_default_str();
    app.add_option("--script", scriptPath,
                   "host script whose 'axis N A motors ...' and 'motor N M scale CPU ...' lines "
                   "give the axes' motors and counts per unit");
    app.add_option("--instance", instance, "host instance of those script lines")
        ->capture_default_str()
        ->check(CLI::Range(0, 5));
    app.add_option("--motors", motors, "motors of X,Y,Z (default 0,1,2)")
        ->delimiter(',')
        ->expected(3)
        ->check(CLI::Range(0, 7));
    app.add_option("--scale", scales,
                   "counts per unit of X,Y,Z, or one value for all three (default 1000, the "
                   "host's default)")
        ->delimiter(',')
        ->expected(1, 3)
        ->check(CLI::PositiveNumber);
    app.add_option("--unit", unit, "name of the machine unit")->capture_default_str();
    app.add_option("--programmed", programmedPath,
                   "CSV of programmed points (x,y per line) drawn under the paths");
    app.add_option("--csv", csvPath, "also write the following error series as CSV");
    bool spindle = false;
    app.add_flag("--spindle", spindle,
                 "also draw the spindle's speed (RPM, right axis) when it turned during the run");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }

    int width = 0, height = 0;
    char tail = 0;
    if (std::sscanf(size.c_str(), "%dx%d%c", &width, &height, &tail) != 2 || width < 200 ||
        height < 150 || width > 10000 || height > 10000) {
        std::fprintf(stderr,
                     "ostrel-run-plot: --size: expected WIDTHxHEIGHT from 200x150 to "
                     "10000x10000, got \"%s\"\n",
                     size.c_str());
        return 2;
    }
    if (outputPath.empty()) outputPath = trajectoryPath + ".png";

    std::string error;
    runpicture::MachineAxes axes;
    if (!scriptPath.empty() && !runpicture::ReadHostScript(scriptPath, instance, &axes, &error))
        return Fail(error);
    if (motors.size() == 3)
        for (int a = 0; a < 3; ++a) axes.motor[a] = motors[a];
    if (!scales.empty()) {
        if (scales.size() == 2) {
            std::fprintf(stderr, "ostrel-run-plot: --scale: one value or three (X,Y,Z)\n");
            return 2;
        }
        for (int a = 0; a < 3; ++a)
            axes.motorCountsPerUnit[axes.motor[a]] = scales[scales.size() == 1 ? 0 : a];
    }

    runpicture::Trajectory run;
    if (!runpicture::ReadTrajectory(trajectoryPath, &run, &error)) return Fail(error);
    if (spindle && !run.hasSpindle)
        return Fail(trajectoryPath +
                    ": no spindle speed in the file (--spindle needs the rpm column)");
    // Without --spindle the picture is the one of the axes alone, whatever the file carries.
    run.hasSpindle = spindle;
    std::vector<ostrel::plot::PlotPoint> programmed;
    if (!programmedPath.empty() &&
        !runpicture::ReadProgrammedPath(programmedPath, &programmed, &error))
        return Fail(error);

    runpicture::Picture picture;
    runpicture::RunFigures figures;
    picture.path =
        runpicture::PathModel(run, axes, unit, programmed.empty() ? nullptr : &programmed);
    picture.error = runpicture::ErrorModel(run, axes, unit, &figures);
    std::string scale;
    for (int a = 0; a < 3; ++a)
        scale += std::string(a == 0 ? "" : ", ") + runpicture::MachineAxes::Name(a) + " motor " +
                 std::to_string(axes.motor[a]) + " " +
                 ostrel::plot::FormatNumber(axes.CountsPerUnit(a));
    picture.heading =
        BaseName(trajectoryPath) + "   " + runpicture::Short(figures.durationSeconds) + " s, " +
        std::to_string(figures.vectors) + " vectors, " + std::to_string(figures.pauses) +
        (figures.pauses == 1 ? " pause" : " pauses") + "   (" + scale + " counts/" + unit + ")";
    if (figures.spindle)
        picture.heading += "   spindle up to " + runpicture::Rpm(figures.maxSpindleRpm) + " RPM";

    // wx's base library only: no application object, no GTK, no display.
    wxInitializer wx;
    if (!wx.IsOk()) return Fail("cannot initialise wxWidgets");
    if (!ostrel::plot::SavePng(runpicture::DrawPicture(picture, width, height), outputPath, &error))
        return Fail(error);
    if (!csvPath.empty() && !ostrel::plot::SavePlotCsv(picture.error, csvPath, &error))
        return Fail(error);
    std::printf("%s: %dx%d, %zu vectors, %.3f s, max following error X %s Y %s Z %s %s",
                outputPath.c_str(), width, height, figures.vectors, figures.durationSeconds,
                runpicture::Short(figures.maxError[0]).c_str(),
                runpicture::Short(figures.maxError[1]).c_str(),
                runpicture::Short(figures.maxError[2]).c_str(), unit.c_str());
    if (figures.spindle)
        std::printf(", spindle max %s RPM", runpicture::Rpm(figures.maxSpindleRpm).c_str());
    std::printf("\n");
    return 0;
}
