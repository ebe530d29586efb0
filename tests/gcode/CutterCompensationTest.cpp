// Cutter radius compensation (G41/G42/G40): small programs and the tool's path they must give,
// worked out by hand. Tool 1 is 2 mm across (radius 1), tool 2 is 20 mm (radius 10).
//
// The geometry behind the expected points:
//  - a line's offset runs parallel at the radius, left of the direction for G41, right for G42;
//  - an arc's offset keeps its centre: radius less the tool's where the tool is inside the arc
//    (G41 on a counter-clockwise arc, G42 on a clockwise one), more where it is outside;
//  - at an outside corner the tool turns about the programmed corner on its own radius;
//  - at an inside corner both offsets end where they cross;
//  - the lead-in goes straight from where the tool stands to the offset point of its end; the
//    move after G40 goes from the last offset point to its programmed end.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/gcode/ProgramReader.h"
#include "tests/gcode/ReadSteps.h"

namespace {

using readsteps::Case;
using readsteps::Read;

gcode::Machine Tools() {
    gcode::Machine m;
    m.toolDiameters = {{1, 2.0}, {2, 20.0}};
    m.toolLengths = {{1, 0.0}, {2, 0.0}};
    return m;
}

void RunTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.program, Tools()), c.steps) << c.what << "\n" << c.program;
    }
}

TEST(CutterCompensation, LinesTurnOutsideCornersAndMeetAtInsideCorners) {
    // The path: (0,0) -> (10,0) -> (10,-10) -> (0,-10), then off to (-5,-10). It turns right
    // twice: outside corners for a tool on the left (G41), inside ones on the right (G42).
    RunTable({
        {"G41: the lead-in ends 1 left of (10,0); arcs of radius 1 about (10,0) and (10,-10)",
         "G0 X0 Y0\nG1 F100\nG41 D1 X10\nY-10\nX0\nG40 X-5",
         {"line 1: RAPID X0 Y0 Z0", "line 3: LINE X10 Y1 Z0 F100",
          "line 4: ARC_CW X11 Y0 Z0 centre X10 Y0 plane 17 F100", "line 4: LINE X11 Y-10 Z0 F100",
          "line 5: ARC_CW X10 Y-11 Z0 centre X10 Y-10 plane 17 F100",
          "line 5: LINE X0 Y-11 Z0 F100", "line 6: LINE X-5 Y-10 Z0 F100"}},
        // The lead-in (0,0) -> (10,-1) meets x = 9 at t = 0.9: (9,-0.9); x = 9 meets y = -9.
        {"G42: the lead-in and the offsets end where they cross",
         "G0 X0 Y0\nG1 F100\nG42 D1 X10\nY-10\nX0\nG40 X-5",
         {"line 1: RAPID X0 Y0 Z0", "line 3: LINE X9 Y-0.9 Z0 F100", "line 4: LINE X9 Y-9 Z0 F100",
          "line 5: LINE X0 Y-9 Z0 F100", "line 6: LINE X-5 Y-10 Z0 F100"}},
        // A reversal is an outside corner of half a turn.
        {"a reversal goes round the end on the tool's radius",
         "G0 X0 Y0\nG41 D1 G1 X10 F100\nX0\nG40 Y5",
         {"line 1: RAPID X0 Y0 Z0", "line 2: LINE X10 Y1 Z0 F100",
          "line 3: ARC_CW X10 Y-1 Z0 centre X10 Y0 plane 17 F100", "line 3: LINE X0 Y-1 Z0 F100",
          "line 4: LINE X0 Y5 Z0 F100"}},
        {"a Z move between two XY moves waits at the corner; the corner keeps its Z",
         "G0 X0 Y0\nG41 D1 G1 X10 F100\nZ-1\nY-10\nG40 X20",
         {"line 1: RAPID X0 Y0 Z0", "line 2: LINE X10 Y1 Z0 F100", "line 3: LINE X10 Y1 Z-1 F100",
          "line 4: ARC_CW X11 Y0 Z-1 centre X10 Y0 plane 17 F100", "line 4: LINE X11 Y-10 Z-1 F100",
          "line 5: LINE X20 Y-10 Z-1 F100"}},
        {"G41.1 D gives the diameter itself, in program units (0.1 inch: radius 1.27 mm)",
         "G20 G0 X0 Y0\nG41.1 D0.1 G1 X1 F10\nG40 Y1",
         {"line 1: RAPID X0 Y0 Z0", "line 2: LINE X25.4 Y1.27 Z0 F254",
          "line 3: LINE X25.4 Y25.4 Z0 F254"}},
        {"the tool selected by T when G41 has no D",
         "T2 G0 X0 Y0\nG41 G1 X100 F100\nG40 Y50",
         {"line 1: RAPID X0 Y0 Z0", "line 2: LINE X100 Y10 Z0 F100",
          "line 3: LINE X100 Y50 Z0 F100"}},
        {"incremental moves offset the same way",
         "G0 X0 Y0\nG91 G41 D1 G1 X10 F100\nY-10\nG40 X10",
         {"line 1: RAPID X0 Y0 Z0", "line 2: LINE X10 Y1 Z0 F100",
          "line 3: ARC_CW X11 Y0 Z0 centre X10 Y0 plane 17 F100", "line 3: LINE X11 Y-10 Z0 F100",
          "line 4: LINE X20 Y-10 Z0 F100"}},
        {"an action waits behind the move it follows",
         "G0 X0 Y0\nG41 D1 G1 X10 F100\nM8\nG40 Y5",
         {"line 1: RAPID X0 Y0 Z0", "line 2: LINE X10 Y1 Z0 F100", "line 3: coolant flood",
          "line 4: LINE X10 Y5 Z0 F100"}},
    });
}

TEST(CutterCompensation, ArcsKeepTheirCentreAtTheOffsetRadius) {
    // A half circle about the origin, radius 10, from (10,0) counter-clockwise to (-10,0); the
    // lead-in comes up from (10,-5) and the exit goes down, both tangent to it.
    RunTable({
        {"G41 inside the counter-clockwise arc: radius 9",
         "G0 X10 Y-5\nG41 D1 G1 Y0 F100\nG3 X-10 Y0 I-10 J0\nG1 Y-5\nG40 X-20",
         {"line 1: RAPID X10 Y-5 Z0", "line 2: LINE X9 Y0 Z0 F100",
          "line 3: ARC_CCW X-9 Y0 Z0 centre X0 Y0 plane 17 F100", "line 4: LINE X-9 Y-5 Z0 F100",
          "line 5: LINE X-20 Y-5 Z0 F100"}},
        {"G42 outside it: radius 11",
         "G0 X10 Y-5\nG42 D1 G1 Y0 F100\nG3 X-10 Y0 I-10 J0\nG1 Y-5\nG40 X-20",
         {"line 1: RAPID X10 Y-5 Z0", "line 2: LINE X11 Y0 Z0 F100",
          "line 3: ARC_CCW X-11 Y0 Z0 centre X0 Y0 plane 17 F100", "line 4: LINE X-11 Y-5 Z0 F100",
          "line 5: LINE X-20 Y-5 Z0 F100"}},
        // The line y = 1 (offset of y = 0) meets the circle of radius 9 at x = sqrt(80).
        {"an inside corner from a line into an arc: where the line meets the offset circle",
         "G0 X-10 Y0\nG41 D1 G1 X-5 F100\nX10\nG3 X0 Y10 I-10\nG40 G1 X-5",
         {"line 1: RAPID X-10 Y0 Z0", "line 2: LINE X-5 Y1 Z0 F100",
          "line 3: LINE X8.9443 Y1 Z0 F100", "line 4: ARC_CCW X0 Y9 Z0 centre X0 Y0 plane 17 F100",
          "line 5: LINE X-5 Y10 Z0 F100"}},
        // Clockwise from (0,10) about the origin to (10,0): the tool on the left is outside
        // (radius 11); after it the line turns right, down: an outside corner about (10,0).
        {"an outside corner after an arc",
         "G0 X-5 Y10\nG41 D1 G1 X0 F100\nG2 X10 Y0 I0 J-10\nG1 X10 Y-10\nG40 X20",
         {"line 1: RAPID X-5 Y10 Z0", "line 2: LINE X0 Y11 Z0 F100",
          "line 3: ARC_CW X11 Y0 Z0 centre X0 Y0 plane 17 F100", "line 4: LINE X11 Y-10 Z0 F100",
          "line 5: LINE X20 Y-10 Z0 F100"}},
    });
}

TEST(CutterCompensation, TheModalStateShowsTheSideAndRadiusUntilG40) {
    gcode::ProgramReader reader("G0 X0 Y0\nG42 D2 G1 X5 F100\nG40\n", Tools());
    reader.WatchModal({2, 3});
    gcode::Program program;
    std::string error;
    ASSERT_TRUE(reader.Read(&program, &error, false)) << error;
    EXPECT_EQ(reader.ModalTexts(),
              (std::vector<std::string>{
                  "line 2: G1 G17 G21 G90 G91.1 G94 G54 G42 G49 G98 G64 T0 F100 S0 M5 M9 radius 10",
                  "line 3: G1 G17 G21 G90 G91.1 G94 G54 G40 G49 G98 G64 T0 F100 S0 M5 M9"}));
    // G40 alone finishes the held lead-in square to its end: (5,0) less 10 to the right.
    ASSERT_EQ(program.steps.size(), 2u);
    EXPECT_EQ(gcode::StepText(program, program.steps[1], Tools()), "line 2: LINE X5 Y-10 Z0 F100");
}

TEST(CutterCompensation, GougesAndImpossibleRequestsAreRefusedNamingTheLine) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        // Radius 10: the lead-in (0,0) -> (50,10) meets x = 40 at y = 8, above the 5 mm step's
        // offset (40,0) -> (40,5): the tool cannot reach that corner without cutting the wall.
        {"G0 X0 Y0\nG41 D2 G1 X50 F100\nY5\nX0\nG40 Y50",
         "line 3: cutter compensation: the tool (radius 10) cannot reach the inside corner with "
         "line 2 without cutting into the part (a gouge)"},
        // A slot 15 wide for a tool 20 across: the second side's offset runs back past the first.
        {"G0 X0 Y0\nG41 D2 G1 X50 F100\nY15\nX0\nG40 Y50",
         "line 4: cutter compensation: the tool (radius 10) cannot reach the inside corner with "
         "line 3 without cutting into the part (a gouge)"},
        {"G0 X0 Y-20\nG41 D2 G1 X0 Y0 F100\nG3 X-10 Y0 I-5\nG40 G1 Y-20",
         "line 3: the arc's radius 5 is not larger than the tool's radius 10: the tool cannot "
         "follow it inside"},
        {"G41 D3", "line 1: G41 D3: the tool has no diameter in the tool table"},
        {"G18\nG41 D1", "line 2: G41 works in the XY plane (G17)"},
        {"G41 D1\nG42 D1", "line 2: G42 while cutter compensation is on: G40 first"},
        {"G41 D1\nG18", "line 2: cutter compensation works in the XY plane (G17): G40 first"},
        {"G41 D1\nG3 X2 I1 F100",
         "line 2: the first move with cutter compensation on (the lead-in) must be a straight "
         "line"},
        {"G41 D1 G1 X5 F100\nG81 X1 Z-1 R1", "line 2: G81 with cutter compensation on: G40 first"},
        {"G41 D1 G1 X5 F100\nG28", "line 2: G28 with cutter compensation on: G40 first"},
        {"G41 D1 G1 X5 F100\nG38.2 Z-5", "line 2: G38.2 with cutter compensation on: G40 first"},
        {"G1 X5 D1 F100", "line 1: D without G41 or G42"},
        {"G40 D1", "line 1: D is not used by G40"},
        {"G41.1 X1", "line 1: G41.1 needs D, the diameter"},
        {"G41 D1.5", "line 1: D must be a tool number"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Read(c.first, Tools()),
                  std::vector<std::string>{std::string("ERROR ") + c.second})
            << c.first;
    }
}

TEST(CutterCompensation, ToolTableReadsAnOptionalDiameter) {
    std::map<int, double> lengths, diameters;
    std::string error;
    ASSERT_TRUE(
        gcode::ReadToolTable("1 25.5 6\n2 40 ; no diameter\n", &lengths, &error, &diameters))
        << error;
    EXPECT_EQ(lengths, (std::map<int, double>{{1, 25.5}, {2, 40.0}}));
    EXPECT_EQ(diameters, (std::map<int, double>{{1, 6.0}}));
    EXPECT_FALSE(gcode::ReadToolTable("1 25 -6\n", &lengths, &error, &diameters));
    EXPECT_EQ(error, "line 1: expected \"TOOL LENGTH [DIAMETER]\"");
    EXPECT_FALSE(gcode::ReadToolTable("1 25 6 7\n", &lengths, &error, &diameters));
}

}  // namespace
