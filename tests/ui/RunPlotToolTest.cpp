// The ostrel-run-plot program as a separate process with no display: a PNG of the size asked
// for from a small generated trajectory, its CSV, and a clear refusal (exit status 1, the
// reason on standard error, no picture) for a missing or malformed trajectory file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/FileText.h"

#ifndef OSTREL_RUN_PLOT
#error "the test needs the path of ostrel-run-plot"
#endif

namespace {

struct Result {
    int status = -1;
    std::string err;
};

// Runs the tool with the display cleared; standard error is kept.
Result RunTool(const std::string& arguments) {
    std::string errPath = ::testing::TempDir() + "run-plot-stderr-" + std::to_string(getpid());
    std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + OSTREL_RUN_PLOT +
                          " " + arguments + " >/dev/null 2>" + errPath;
    int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = testsupport::ReadFile(errPath);
    std::remove(errPath.c_str());
    return r;
}

// Width and height from a PNG's header chunk; 0 x 0 when it is no PNG.
std::pair<unsigned, unsigned> PngSize(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto word = [&](size_t at) {
        unsigned v = 0;
        for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return {word(16), word(20)};
}

class RunPlotTool : public ::testing::Test {
protected:
    void SetUp() override {
        // Own names per process: ctest runs the cases side by side.
        dir = ::testing::TempDir();
        std::string stem = dir + "run-plot-" + std::to_string(getpid());
        trajectory = stem + ".traj";
        picture = stem + ".png";
        std::remove(picture.c_str());
        // A quarter circle of radius 10 units at 1000 counts per unit, executed a little late.
        std::string text =
            "# time_ms vector c0 c1 c2 c3 c4 c5 c6 c7 p0 p1 p2 p3 p4 p5 p6 p7 (...)\n";
        for (int i = 0; i <= 400; ++i) {
            double a = i / 400.0 * M_PI / 2, late = (i > 0 ? i - 1 : 0) / 400.0 * M_PI / 2;
            char line[256];
            std::snprintf(line, sizeof line, "%d %d %d %d %d 0 0 0 0 0 %.3f %.3f %.3f 0 0 0 0 0\n",
                          1000 + i, i + 1, int(std::lround(80000 * std::cos(a))),
                          int(std::lround(80000 * std::sin(a))), -800, 10000 * std::cos(late),
                          10000 * std::sin(late), -99.5);
            text += line;
        }
        ASSERT_TRUE(testsupport::WriteFile(trajectory, text));
    }
    void TearDown() override {
        std::remove(trajectory.c_str());
        std::remove(picture.c_str());
    }
    std::string dir, trajectory, picture;
};

TEST_F(RunPlotTool, DrawsAPictureOfTheSizeAskedForWithoutADisplay) {
    std::string csv = trajectory + ".csv";
    Result r = RunTool(trajectory + " -o " + picture + " --size 900x500 --csv " + csv);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PngSize(testsupport::ReadFile(picture)), std::make_pair(900u, 500u));
    std::string table = testsupport::ReadFile(csv);
    EXPECT_EQ(table.rfind("Time (s),X (mm),Y (mm),Z (mm)\n0,", 0), 0u) << table.substr(0, 80);
    std::remove(csv.c_str());

    // The default name and size.
    std::string defaultPicture = trajectory + ".png";
    r = RunTool(trajectory + " --scale 1000,1000,1000 --unit inch");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PngSize(testsupport::ReadFile(defaultPicture)), std::make_pair(1600u, 900u));
    std::remove(defaultPicture.c_str());
}

TEST_F(RunPlotTool, RefusesAMissingOrMalformedTrajectoryWithTheReason) {
    // The fixture's file has no spindle column: the spindle cannot be drawn from it.
    Result noSpindle = RunTool(trajectory + " --spindle -o " + picture);
    EXPECT_EQ(noSpindle.status, 1);
    EXPECT_NE(noSpindle.err.find(trajectory + ": no spindle speed in the file"), std::string::npos)
        << noSpindle.err;
    EXPECT_TRUE(testsupport::ReadFile(picture).empty()) << "no picture without the spindle";

    Result missing = RunTool(dir + "no-such.traj -o " + picture);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("ERROR cannot read " + dir + "no-such.traj: No such file"),
              std::string::npos)
        << missing.err;

    ASSERT_TRUE(testsupport::WriteFile(trajectory, "# heading\n1000 1 0 0 0\n"));
    Result malformed = RunTool(trajectory + " -o " + picture);
    EXPECT_EQ(malformed.status, 1);
    EXPECT_NE(malformed.err.find(trajectory + ":2: expected 18 numbers"), std::string::npos)
        << malformed.err;

    ASSERT_TRUE(testsupport::WriteFile(trajectory, ""));
    Result empty = RunTool(trajectory + " -o " + picture);
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("no motion vectors"), std::string::npos) << empty.err;
    EXPECT_TRUE(testsupport::ReadFile(picture).empty()) << "no picture from a refused file";
}

TEST_F(RunPlotTool, RefusesBadOptionsAndAnUnwritablePicture) {
    EXPECT_EQ(RunTool(trajectory + " --size 12").status, 2);
    EXPECT_EQ(RunTool(trajectory + " --scale 1,2").status, 2);
    EXPECT_EQ(RunTool(trajectory + " --motors 0,1,9").status, 2);
    EXPECT_EQ(RunTool("").status, 2);
    Result unwritable = RunTool(trajectory + " -o /nonexistent-folder/x.png");
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("cannot write /nonexistent-folder/x.png"), std::string::npos)
        << unwritable.err;
}

}  // namespace
