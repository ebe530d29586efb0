// The second example end to end: the host program with the embedded simulator runs
// examples/thread-tap.kscript on the example mill profile with the board writing its trajectory,
// as tools/run-demo.sh does, on a loopback network of its own (127.89.0.0/24); then the picture
// tool draws the run. The part program threads (G33) and rigid-taps (G84): it must reach its
// end without a fault or an underrun, every line of the trajectory must carry the spindle's
// speed, and the spindle must show turning at the commanded 1000 RPM while vectors ran and stand
// still after M5.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/HostProgramRun.h"

namespace {

using testsupport::HostProgramFolder;
using testsupport::HostRun;

TEST(ThreadTapDemo, ThreadsAndTapsToTheEndWithTheSpindleSpeedInTheTrajectoryAndPicture) {
    const HostProgramFolder folder(OSTREL_SOURCE_DIR);
    ASSERT_TRUE(folder.Copy(OSTREL_SOURCE_DIR "/examples/thread-tap.nc", "examples/thread-tap.nc"));
    const HostRun run =
        folder.Run(KORVO_HOST_EXE, "127.89.0", OSTREL_SOURCE_DIR "/examples/thread-tap.kscript",
                   "--trajectory run.traj");
    const std::string& out = run.out;
    const std::string& err = run.err;

    EXPECT_EQ(run.exitCode, 0) << out << err;
    EXPECT_EQ(err.find("FAIL"), std::string::npos) << err;
    EXPECT_EQ(err.find("violation"), std::string::npos) << err;
    const size_t program = out.find("== program");
    const size_t disable = out.find("== disable");
    ASSERT_NE(program, std::string::npos) << out;
    ASSERT_NE(disable, std::string::npos) << out;
    EXPECT_LT(out.find("program 0: done at line 19 (end M30)", program), disable) << out;
    EXPECT_LT(out.find("program 0: moves 13 of 13", program), disable) << out;
    EXPECT_LT(out.find("program 0: underruns 0", program), disable) << out;
    EXPECT_LT(out.find("program 0: faults 0", program), disable) << out;

    // Every executed vector with the spindle's speed as its last number.
    std::istringstream lines(folder.Read("run.traj"));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_NE(line.find(" p7 rpm "), std::string::npos) << line;
    std::vector<double> rpm;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<double> row;
        for (double v; words >> v;) row.push_back(v);
        ASSERT_EQ(row.size(), 19u) << line;
        rpm.push_back(row[18]);
    }
    ASSERT_GT(rpm.size(), 1000u);
    double top = 0.0;
    size_t atSpeed = 0;
    for (double r : rpm) {
        top = std::max(top, std::fabs(r));
        if (std::fabs(r - 1000.0) < 1.0) ++atSpeed;
    }
    EXPECT_NEAR(top, 1000.0, 1.0);
    // The thread ran with the spindle at speed: its vectors are a good share of the run.
    EXPECT_GT(atSpeed, rpm.size() / 10) << atSpeed << " of " << rpm.size();
    // The last move came after M5: the spindle had slowed from its speed.
    EXPECT_LT(std::fabs(rpm.back()), 900.0);

    // The picture: with --spindle the spindle's speed goes beside the following error; without
    // it the picture is of the axes alone, as for the first example.
    auto plot = [&](const std::string& options, const std::string& report) {
        const std::string command = std::string("cd '") + folder.Path() +
                                    "' && '" OSTREL_RUN_PLOT
                                    "' run.traj --script '" OSTREL_SOURCE_DIR
                                    "/examples/thread-tap.kscript' " +
                                    options + " > " + report + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << folder.Read(report);
        return folder.Read(report);
    };
    const std::string withSpindle = plot("--spindle -o run.png", "plot.txt");
    EXPECT_NE(withSpindle.find(", spindle max 1000 RPM"), std::string::npos) << withSpindle;
    EXPECT_GT(folder.Read("run.png").size(), 1000u);
    const std::string axesOnly = plot("-o axes.png", "axes.txt");
    EXPECT_EQ(axesOnly.find("spindle"), std::string::npos) << axesOnly;
}

}  // namespace
