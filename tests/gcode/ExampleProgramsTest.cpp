// The example part programs of examples/ read cleanly for the example three-axis mill
// (examples/mill3.ini: X Y Z, the programs' work inside X 0..120, Y 0..80, Z -20..10), and
// each does what its header says at the end: back over the origin, spindle off, program end.
#include <gtest/gtest.h>

#include <string>

#include "host/gcode/GcodeProgram.h"
#include "tests/support/FileText.h"

namespace {

// A default machine whose only change is soft limits on the first three axes, set to the ranges
// the header gives. Every other field keeps its default.
gcode::Machine ExampleMill() {
    gcode::Machine m;
    const double lo[3] = {0, 0, -20}, hi[3] = {120, 80, 10};
    for (int a = 0; a < 3; ++a) {
        m.softMin[a] = lo[a];
        m.softMax[a] = hi[a];
    }
    return m;
}

// One example program: its file name under examples/, a lower bound on moves so that a program
// read only in part falls short, and whether at least one arc must appear.
struct Example {
    const char* file;
    int minMoves;
    bool arcs;
};

TEST(ExamplePrograms, EachReadsCleanlyAndEndsOverTheOriginWithTheSpindleOff) {
    const Example examples[] = {
        {"pocket.nc", 30, true},
        {"drill-pattern.nc", 60, false},
        {"helical-bore.nc", 10, true},
        {"engrave.nc", 4000, false},
    };
    size_t largest = 0;
    std::string largestName;
    for (const Example& e : examples) {
        const std::string text =
            testsupport::ReadFile(std::string(OSTREL_SOURCE_DIR) + "/examples/" + e.file);
        ASSERT_FALSE(text.empty()) << e.file;
        gcode::Program program;
        std::string error;
        ASSERT_TRUE(gcode::Interpret(text, ExampleMill(), &program, &error))
            << e.file << ": " << error;
        EXPECT_GE(program.moveCount, e.minMoves) << e.file;
        // spindleOff follows only the last spindle action seen, so a spindle-on after an earlier
        // off sets it back to false.
        bool sawArc = false, spindleOff = false;
        for (const gcode::Step& s : program.steps) {
            if (s.isMove && (s.move.kind == KC_PATH_ARC_CW || s.move.kind == KC_PATH_ARC_CCW))
                sawArc = true;
            if (!s.isMove && s.action.kind == gcode::ActionKind::Spindle)
                spindleOff = s.action.direction == 0;
        }
        EXPECT_EQ(sawArc, e.arcs) << e.file;
        EXPECT_TRUE(spindleOff) << e.file;
        ASSERT_FALSE(program.steps.empty());
        EXPECT_FALSE(program.steps.back().isMove) << e.file;
        EXPECT_EQ(program.steps.back().action.kind, gcode::ActionKind::End) << e.file;
        // The program must end over X0 Y0 with Z strictly above 0.
        EXPECT_DOUBLE_EQ(program.finalPosition[0], 0.0) << e.file;
        EXPECT_DOUBLE_EQ(program.finalPosition[1], 0.0) << e.file;
        EXPECT_GT(program.finalPosition[2], 0.0) << e.file;
        // With > the first file keeps the lead on a tie, so engrave.nc must have strictly the most
        // steps.
        if (program.steps.size() > largest) {
            largest = program.steps.size();
            largestName = e.file;
        }
    }
    EXPECT_EQ(largestName, "engrave.nc");
}

}  // namespace
