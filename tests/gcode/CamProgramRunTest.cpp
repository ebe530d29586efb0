// Two of the CAM-style programs (tests/gcode/programs) run to their end on the simulated
// example mill through the host program, the host planner and the real plug-in: a Fanuc-style
// pocket in millimetres (helical ramp, IJ arcs with rounded end points, a full circle, G28 G91
// Z0., a tool without a length) and an inch profile (R arcs, 4-decimal IJ arcs, G64 P, G04 P in
// milliseconds). The simulated board writes every motion vector it executes (--trajectory);
// from that file, the commanded path must stay within the planner's tolerance of the programmed
// geometry (arcs against their circle), no motor may step faster or change its step faster than
// its limits allow, and the last commanded point must be the program's end point. The run's
// summary must show no underrun and no fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host/gcode/GcodeProgram.h"
#include "host/gcode/ProgramGeometry.h"
#include "tests/gcode/ArmedMill.h"
#include "tests/gcode/PathCheck.h"
#include "tests/support/FileText.h"
#include "tests/support/HostProgramRun.h"

namespace {

using testsupport::HostProgramFolder;
using testsupport::HostRun;
using testsupport::ReadFile;

using gcodetest::kArmedMill;
// The motors' limits of the armed mill (tests/gcode/ArmedMill.h).
constexpr double kMotorVelocity[4] = {50000, 50000, 50000, 100000};
constexpr double kMotorAccel[4] = {500000, 500000, 500000, 1000000};

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::vector<pathcheck::Counts> commanded;  // counts, one executed vector a line
};

ProgramRun RunProgram(const std::string& subnet, const std::string& name,
                      const std::string& options) {
    const HostProgramFolder folder(OSTREL_SOURCE_DIR);
    EXPECT_TRUE(folder.Copy(OSTREL_SOURCE_DIR "/tests/gcode/programs/" + name, name));
    EXPECT_TRUE(folder.Add("run.kscript", std::string(kArmedMill) + "program-run 0 " + name + " " +
                                              options +
                                              " ms=60000\n"
                                              "expect program-state 0 == done\n"));
    const HostRun host = folder.Run(KORVO_HOST_EXE, subnet.substr(0, subnet.rfind('.')),
                                    "run.kscript", "--trajectory traj.txt");
    ProgramRun r;
    r.exitCode = host.exitCode;
    r.out = host.out;
    r.err = host.err;
    std::istringstream lines(folder.Read("traj.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        double timeMs = 0, vector = 0;
        pathcheck::Counts c{};
        words >> timeMs >> vector;
        for (double& v : c) {
            words >> v;
            v /= 8.0;  // sent in 1/8 counts
        }
        if (words) r.commanded.push_back(c);
    }
    return r;
}

struct Case {
    const char* program;
    const char* subnet;
    const char* options;
    double tolerance;  // the planner's path tolerance for the run, mm
};

TEST(CamProgramRun, ProgramsRunToTheirEndOnTheProgrammedPathWithinTheLimits) {
    const Case cases[] = {
        // The pocket with a corner tolerance from the command line; the inch profile sets its
        // own with G64 P.0005 (0.0127 mm).
        {"post-fanuc-pocket.nc", "127.88.0.0", "tolerance=0.01", 0.01},
        {"inch-contour.nc", "127.88.1.0", "", 0.0127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        gcode::Program program;
        std::string error;
        const gcode::Machine machine;
        ASSERT_TRUE(gcode::Interpret(
            ReadFile(std::string(OSTREL_SOURCE_DIR "/tests/gcode/programs/") + c.program), machine,
            &program, &error))
            << error;

        // A board starved because the shared test machine did not run the plug-in's timer for
        // a buffer's worth of time (100 ms) shows as underruns, and on the stepper as a
        // following-error fault: that run is repeated (at most twice), and reported.
        ProgramRun r;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            r = RunProgram(c.subnet, c.program, c.options);
            if (r.exitCode == 0 && r.out.find("program 0: underruns 0\n") != std::string::npos) {
                break;
            }
            const size_t at = r.out.find("program 0: underruns ");
            std::printf("%s: run %d starved (%s), repeated\n", c.program, attempt,
                        at == std::string::npos
                            ? "no summary"
                            : r.out.substr(at, r.out.find('\n', at) - at).c_str());
        }
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("program 0: done at line"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("program 0: moves " + std::to_string(program.moveCount) + " of " +
                             std::to_string(program.moveCount) + "\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("program 0: underruns 0\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("program 0: faults 0\n"), std::string::npos) << r.out;
        // The tool table is not given: the G43 line's notice, and the run goes on.
        EXPECT_NE(r.out.find("has no length in the tool table; its length is taken as 0"),
                  std::string::npos)
            << r.out;
        ASSERT_GT(r.commanded.size(), 1000u) << r.out;

        // The commanded path against the programmed one (the motors start at 0).
        std::vector<pathcheck::Counts> cycles(1, pathcheck::Counts{});
        cycles.insert(cycles.end(), r.commanded.begin(), r.commanded.end());
        std::vector<std::array<double, gcode::kAxes>> points;
        for (const pathcheck::Counts& k : r.commanded) {
            std::array<double, gcode::kAxes> p{};
            for (int a = 0; a < 3; ++a) p[a] = k[a] / 1000.0;
            points.push_back(p);
        }
        const gcode::ProgramGeometry geometry(program, machine.start);
        const pathcheck::Deviation d =
            pathcheck::Measure(geometry, points, {}, c.tolerance + 0.0002);
        EXPECT_FALSE(d.lost);
        // The points are planned on the path and sent in 1/8 counts.
        EXPECT_LE(d.largest, c.tolerance + 0.0002)
            << "line " << d.line << ", point " << d.point << " of " << points.size();

        // Velocities from 1 ms steps (1/8 count rounding: 125 counts/s), accelerations over
        // 4 ms (rounding: 16000 counts/s^2).
        const pathcheck::MotorFigures f = pathcheck::Motors(cycles, 4);
        const pathcheck::MotorFigures f1 = pathcheck::Motors(cycles, 1);
        for (int m = 0; m < 4; ++m) {
            EXPECT_LE(f1.velocity[m], kMotorVelocity[m] * 1.01) << "motor " << m;
            EXPECT_LE(f.accel[m], kMotorAccel[m] * 1.05) << "motor " << m;
        }
        std::printf(
            "%s: %zu vectors, deviation %.4f mm (line %d), X %.0f counts/s %.0f "
            "counts/s^2, Y2 %.0f %.0f\n",
            c.program, r.commanded.size(), d.largest, d.line, f1.velocity[0], f.accel[0],
            f1.velocity[3], f.accel[3]);

        // The last commanded point is the program's end point; the slave is with its master.
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(r.commanded.back()[a] / 1000.0, program.finalPosition[a], 0.0002)
                << "axis " << a;
        }
        EXPECT_NEAR(r.commanded.back()[3], 2.0 * r.commanded.back()[1], 0.5);
    }
}

}  // namespace
