// The run-picture tool's inputs and plots without a display: the trajectory file (and the
// reasons a bad one is refused), the machine's axes from a host script, the programmed points,
// and the units of the path and following-error plots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "tests/support/FileText.h"
#include "tools/run-picture/MachineAxes.h"
#include "tools/run-picture/RunModels.h"
#include "tools/run-picture/TrajectoryFile.h"

namespace {

using namespace runpicture;

// The parser skips this heading: a file holding only the heading counts as having no motion
// vectors.
const char* kHeading =
    "# time_ms vector c0 c1 c2 c3 c4 c5 c6 c7 p0 p1 p2 p3 p4 p5 p6 p7 (c: commanded)\n";

// Each line carries 18 numbers: time, vector, eight commanded and eight actual values. The blank
// line between the two data lines is skipped.
TEST(RunPictureTrajectory, ReadsTheSimulatorsLines) {
    std::istringstream in(std::string(kHeading) +
                          "1207 1203 800 -16 8 0 0 0 0 0 96.871 -1.874 1.000 0 0 0 0 0\n"
                          "\n"
                          "1208 1204 1600 -24 8 0 0 0 0 7 180.5 -2.5 1 0 0 0 0 0.25\n");
    Trajectory run;
    std::string error;
    // The name given here appears only in error messages, in the form "run.traj:line:".
    ASSERT_TRUE(ParseTrajectory(in, "run.traj", &run, &error)) << error;
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[0].timeMs, 1207);
    EXPECT_EQ(run.lines[0].vector, 1203);
    EXPECT_EQ(run.lines[0].commanded[1], -16);
    EXPECT_DOUBLE_EQ(run.lines[0].actual[0], 96.871);
    EXPECT_EQ(run.lines[1].commanded[7], 7);
    EXPECT_DOUBLE_EQ(run.lines[1].actual[7], 0.25);
}

TEST(RunPictureTrajectory, RefusesABadFileWithTheLineAndTheReason) {
    struct Case {
        const char* what;
        std::string text;
        std::string reason;
    } cases[] = {
        {"empty", "", "run.traj: no motion vectors"},
        {"heading only", kHeading, "run.traj: no motion vectors"},
        {"truncated line", std::string(kHeading) + "1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n1 2 3",
         "run.traj:3: expected 18 numbers (time_ms vector c0..c7 p0..p7), found 3"},
        {"too many numbers", "1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 9 9\n",
         "run.traj:1: expected 18 numbers (time_ms vector c0..c7 p0..p7), found more"},
        {"a word", "1 1 0 0 x 0 0 0 0 0 0 0 0 0 0 0 0 0\n", "run.traj:1: not a number"},
        {"fraction of a 1/8 count", "1 1 0.5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n",
         "run.traj:1: not a number"},
        {"not finite", "1 1 0 0 0 0 0 0 0 0 nan 0 0 0 0 0 0 0\n", "run.traj:1: not a number"},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "run.traj:1: expected 18"},
    };
    // A fresh stream and Trajectory for each case, so one case's failure cannot leak into the
    // next.
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        Trajectory run;
        std::string error;
        EXPECT_FALSE(ParseTrajectory(in, "run.traj", &run, &error)) << c.what;
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << c.what << ": " << error;
    }
    std::string error;
    Trajectory run;
    // A missing file is reported with its path and the system's error text.
    EXPECT_FALSE(ReadTrajectory("/nonexistent/run.traj", &run, &error));
    EXPECT_EQ(error, "cannot read /nonexistent/run.traj: No such file or directory");
}

// The spindle's column: a file has it on every line or on none (older simulators), and a line
// that breaks the file's pattern is refused like any malformed line.
TEST(RunPictureTrajectory, TheSpindleColumnIsOnEveryLineOrNone) {
    // The eighteen-number base line; the cases below append a spindle speed to make 19.
    const std::string zeros = "1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";  // 18 numbers
    Trajectory run;
    std::string error;
    // The first line fixes the pattern. With 19 numbers, every line must carry a speed, and a
    // negative speed is accepted.
    std::istringstream with(zeros + " 998.5\n" + "2 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 -1000\n");
    ASSERT_TRUE(ParseTrajectory(with, "run.traj", &run, &error)) << error;
    EXPECT_TRUE(run.hasSpindle);
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_DOUBLE_EQ(run.lines[0].spindleRpm, 998.5);
    EXPECT_DOUBLE_EQ(run.lines[1].spindleRpm, -1000.0);
    std::istringstream without(zeros + "\n");
    // Parsing into the same Trajectory resets hasSpindle, so the result reflects only the new
    // file.
    ASSERT_TRUE(ParseTrajectory(without, "run.traj", &run, &error)) << error;
    EXPECT_FALSE(run.hasSpindle);

    // A line that breaks the first line's pattern is reported with the count that pattern expects,
    // in either direction; a speed that is infinite or a word is refused like any bad number.
    const struct {
        const char* what;
        std::string text;
        std::string reason;
    } cases[] = {
        {"spindle, then none", zeros + " 5\n" + zeros + "\n",
         "run.traj:2: expected 19 numbers (time_ms vector c0..c7 p0..p7 rpm), found 18"},
        {"none, then spindle", zeros + "\n" + zeros + " 5\n",
         "run.traj:2: expected 18 numbers (time_ms vector c0..c7 p0..p7), found 19"},
        {"speed not finite", zeros + " inf\n", "run.traj:1: not a number"},
        {"speed a word", zeros + " fast\n", "run.traj:1: not a number"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        EXPECT_FALSE(ParseTrajectory(in, "run.traj", &run, &error)) << c.what;
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << c.what << ": " << error;
    }
}

// The script is read for instance 0, so "motor 1 0" is ignored, and so is the "motor" text inside
// the echo line. "axis 0 1 motors 3 1" maps axis 1 to motor 3, its first listed motor. The first
// number after "scale" is the counts per unit.
TEST(RunPictureAxes, AHostScriptGivesTheAxesMotorsAndScales) {
    std::string path = ::testing::TempDir() + "run-picture-axes-" + std::to_string(getpid());
    ASSERT_TRUE(testsupport::WriteFile(path,
                                       "# a gantry mill\n"
                                       "axis 0 1 motors 3 1   # Y: master 3\n"
                                       "motor 0 3 scale 2000 100000 1000000\n"
                                       "motor 0 2 scale 400.5 1 1\n"
                                       "motor 1 0 scale 9 1 1\n"  // another instance
                                       "echo \"motor 0 0 scale 7\"\n"));
    MachineAxes axes;
    std::string error;
    ASSERT_TRUE(ReadHostScript(path, 0, &axes, &error)) << error;
    EXPECT_EQ(axes.motor[0], 0);
    EXPECT_EQ(axes.motor[1], 3);
    EXPECT_EQ(axes.motor[2], 2);
    // Axis 0 maps to motor 0 by default, and motor 0 has no scale line for instance 0, so it gets
    // 1000.
    EXPECT_EQ(axes.CountsPerUnit(0), 1000.0);  // the host's default
    EXPECT_EQ(axes.CountsPerUnit(1), 2000.0);
    EXPECT_EQ(axes.CountsPerUnit(2), 400.5);

    // A scale of 0 is refused, naming the file, the line and the line's text.
    ASSERT_TRUE(testsupport::WriteFile(path, "motor 0 1 scale 0 1 1\n"));
    EXPECT_FALSE(ReadHostScript(path, 0, &axes, &error));
    EXPECT_EQ(error, path + ":1: bad value in \"motor 0 1 scale 0 1 1\"");
    std::remove(path.c_str());
}

// Commanded values are in eighths of a count and actual values in counts: 8000 / 8 = 1000 counts,
// which is 1 unit at 1000 counts per unit. Axis 1 maps to motor 3, where -8000 / 8 = -1000 counts
// at 2000 counts per unit gives -0.5.
TEST(RunPictureModels, PositionsBecomeUnitsAndTheErrorIsCommandedMinusExecuted) {
    MachineAxes axes;
    axes.motor[1] = 3;
    axes.motorCountsPerUnit[0] = 1000;
    axes.motorCountsPerUnit[3] = 2000;
    Trajectory run;
    TrajectoryLine a;
    a.timeMs = 500;
    a.commanded[0] = 8000;   // 1000 counts = 1 unit
    a.actual[0] = 990;       // 0.99: error +0.01
    a.commanded[3] = -8000;  // -1000 counts = -0.5 unit
    a.actual[3] = -1010;     // -0.505: error +0.005
    TrajectoryLine b = a;
    b.timeMs = 501;
    b.actual[0] = 1020;  // error -0.02
    TrajectoryLine c = b;
    c.timeMs = 520;  // 18 ms without a vector
    run.lines = {a, b, c};

    // The path plot draws axis 1 against axis 0, with equal aspect and the unit in the titles;
    // nullptr asks for no figures.
    auto path = PathModel(run, axes, "mm", nullptr);
    ASSERT_EQ(path.SeriesCount(), 2u);
    EXPECT_TRUE(path.equalAspect);
    EXPECT_EQ(path.x.Title(), "X (mm)");
    const auto& commanded = path.Series(*path.FindSeries("Commanded"));
    const auto& executed = path.Series(*path.FindSeries("Executed"));
    EXPECT_DOUBLE_EQ(commanded.points[0].x, 1.0);
    EXPECT_DOUBLE_EQ(commanded.points[0].y, -0.5);
    EXPECT_DOUBLE_EQ(executed.points[0].x, 0.99);
    EXPECT_DOUBLE_EQ(executed.points[0].y, -0.505);

    RunFigures figures;
    // Time is counted in seconds from the first line, so 500 ms becomes 0. The error is commanded
    // minus executed: 1 - 0.99 = 0.01, then 1 - 1.02 = -0.02.
    auto error = ErrorModel(run, axes, "mm", &figures);
    EXPECT_EQ(error.y.Title(), "Following error (mm)");
    EXPECT_EQ(error.x.Title(), "Time (s)");
    const auto& x = error.Series(*error.FindSeries("X"));
    // Line c comes 19 ms after b. The model inserts a NaN point between them, which breaks the
    // line, and c is drawn at 0.020 s.
    ASSERT_EQ(x.points.size(), 4u);  // the pause adds a gap
    EXPECT_DOUBLE_EQ(x.points[0].x, 0.0);
    EXPECT_NEAR(x.points[0].y, 0.01, 1e-12);
    EXPECT_NEAR(x.points[1].y, -0.02, 1e-12);
    EXPECT_TRUE(std::isnan(x.points[2].y));
    EXPECT_DOUBLE_EQ(x.points[3].x, 0.020);
    EXPECT_NEAR(error.Series(*error.FindSeries("Y")).points[0].y, 0.005, 1e-12);
    // maxError is the largest absolute error per axis, 0.02 from -0.02. Every line counts as a
    // vector, the one long gap counts as a pause, and the duration is (520 - 500) / 1000 = 0.02 s.
    EXPECT_NEAR(figures.maxError[0], 0.02, 1e-12);
    EXPECT_NEAR(figures.maxError[1], 0.005, 1e-12);
    EXPECT_EQ(figures.vectors, 3u);
    EXPECT_EQ(figures.pauses, 1u);
    EXPECT_DOUBLE_EQ(figures.durationSeconds, 0.02);
}

// A board that executes every vector exactly draws a flat zero however fast the axes move; a
// drive that lags shows its lag, not the depth of the board's buffer.
TEST(RunPictureModels, AStreamExecutedExactlyDrawsNoFollowingError) {
    // With the default axes, axis m drives motor m at 1000 counts per unit. Commanded is eight
    // times actual, that is (m+1)·40·v counts on both sides, so the error is exactly 0 at any
    // speed.
    MachineAxes axes;
    Trajectory run;
    for (int v = 0; v < 200; ++v) {
        TrajectoryLine line;
        line.timeMs = 1000 + v;
        line.vector = v;
        for (int m = 0; m < 3; ++m) {
            line.commanded[m] = (m + 1) * 8 * 40 * v;  // 40, 80, 120 counts per ms
            line.actual[m] = (m + 1) * 40.0 * v;
        }
        run.lines.push_back(line);
    }
    RunFigures exact;
    ErrorModel(run, axes, "mm", &exact);
    for (int a = 0; a < MachineAxes::kAxes; ++a) EXPECT_EQ(exact.maxError[a], 0.0) << a;

    // The same stream one millisecond behind: the error is the speed of one vector.
    for (auto& line : run.lines)
        for (int m = 0; m < 3; ++m) line.actual[m] -= (m + 1) * 40.0;
    // Each actual value is moved back by one vector's motion of (m+1)·40 counts, so the error is
    // that distance divided by the counts per unit: 0.04 mm for axis 0.
    RunFigures late;
    ErrorModel(run, axes, "mm", &late);
    for (int a = 0; a < MachineAxes::kAxes; ++a)
        EXPECT_NEAR(late.maxError[a], (a + 1) * 40.0 / axes.CountsPerUnit(a), 1e-9) << a;
}

// The speed series appears only when the file has the column and some line's speed is not zero.
TEST(RunPictureModels, TheSpindleSpeedGoesOnTheRightAxisOnlyWhenTheSpindleTurned) {
    MachineAxes axes;
    Trajectory run;
    run.hasSpindle = true;
    TrajectoryLine a;
    a.timeMs = 100;
    TrajectoryLine b = a;
    b.timeMs = 101;
    run.lines = {a, b};
    RunFigures figures;
    // A column of zeros: a program without the spindle draws as before.
    auto still = ErrorModel(run, axes, "mm", &figures);
    // Both lines carry a speed of 0, so there is no series and figures.spindle is false.
    EXPECT_FALSE(still.FindSeries("Spindle").has_value());
    EXPECT_FALSE(figures.spindle);

    run.lines[0].spindleRpm = 500.0;
    run.lines[1].spindleRpm = -1000.0;
    TrajectoryLine c = b;
    c.timeMs = 140;  // a board-run tap: no vectors for 39 ms
    c.spindleRpm = 0.0;
    run.lines.push_back(c);
    // Speeds of 500 and -1000, then a 0 after a 39 ms gap: the gap adds a NaN point, so four
    // points are drawn, on the right axis.
    auto turning = ErrorModel(run, axes, "mm", &figures);
    ASSERT_TRUE(turning.FindSeries("Spindle").has_value());
    const auto& spindle = turning.Series(*turning.FindSeries("Spindle"));
    EXPECT_EQ(spindle.axis, ostrel::plot::YAxisSide::Right);
    EXPECT_EQ(turning.y2.Title(), "Spindle speed (RPM)");
    ASSERT_EQ(spindle.points.size(), 4u);
    EXPECT_DOUBLE_EQ(spindle.points[1].y, -1000.0);
    EXPECT_TRUE(std::isnan(spindle.points[2].y));  // the pause breaks the line
    EXPECT_DOUBLE_EQ(spindle.points[3].x, 0.040);
    EXPECT_TRUE(figures.spindle);
    // The maximum is taken from absolute speeds, so -1000 gives 1000, and the legend carries it.
    EXPECT_DOUBLE_EQ(figures.maxSpindleRpm, 1000.0);
    EXPECT_EQ(spindle.legend, "Spindle (max 1000 RPM)");

    // A file without the column has no speed to draw, whatever the lines hold.
    run.hasSpindle = false;
    // With hasSpindle false, the speeds still stored in the lines are ignored.
    EXPECT_FALSE(ErrorModel(run, axes, "mm", nullptr).FindSeries("Spindle").has_value());
}

// The heading line is skipped, a third column is ignored, and a space after the comma is allowed.
// The blank line and the comment after it add a single non-finite point between the two paths,
// which gives four points.
TEST(RunPictureModels, ProgrammedPointsWithAHeadingAndSeparatePaths) {
    std::string path = ::testing::TempDir() + "run-picture-programmed-" + std::to_string(getpid());
    ASSERT_TRUE(testsupport::WriteFile(path, "x,y,z\n0,0,1\n10, 0\n\n# second\n5,5\n"));
    std::vector<ostrel::plot::PlotPoint> points;
    std::string error;
    ASSERT_TRUE(ReadProgrammedPath(path, &points, &error)) << error;
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[1].x, 10.0);
    EXPECT_FALSE(points[2].Finite());
    EXPECT_EQ(points[3].y, 5.0);
    ASSERT_TRUE(testsupport::WriteFile(path, "x,y\n1,2\nthree,4\n"));
    EXPECT_FALSE(ReadProgrammedPath(path, &points, &error));
    EXPECT_EQ(error, path + ":3: expected x,y: \"three,4\"");
    std::remove(path.c_str());
}

}  // namespace
