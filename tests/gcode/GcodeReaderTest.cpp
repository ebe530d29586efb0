// The G-code reader: tables of programs and the steps they must give (as the dry run lists
// them, machine units), and of programs it must refuse with the line and the reason. Expected
// points are worked out by hand from the program text.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/gcode/GcodeProgram.h"
#include "host/gcode/ProgramListing.h"
#include "tests/gcode/ReadSteps.h"

namespace {

using gcode::Machine;
using gcode::Program;

using readsteps::Case;
using readsteps::Read;

// Tool 1 has length 25 and tool 2 has 40.5. Tool 3 has no entry, which the notice test below
// relies on. Only the G55 slot of the work offsets is set.
Machine MillWithTools() {
    Machine m;
    m.toolLengths[1] = 25.0;
    m.toolLengths[2] = 40.5;
    m.workOffsets[1][0] = 100.0;  // G55: X+100
    m.workOffsets[1][2] = -50.0;  //      Z-50
    return m;
}

// Each Case holds a description, the program text and the expected listing lines. A refused
// program gives the single line "ERROR " plus the reason. EXPECT keeps every case of a table
// running after one fails. The default machine has no tools, offsets or limits set.
void RunTable(const std::vector<Case>& cases, const Machine& machine = Machine{}) {
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.program, machine), c.steps) << c.what << "\n" << c.program;
    }
}

TEST(GcodeReader, StraightMovesWordsModesAndFraming) {
    RunTable({
        {"packed words, modal motion with axis words only",
         "G1X1Y2F100\nX3\nY-1.5Z+.5",
         {"line 1: LINE X1 Y2 Z0 F100", "line 2: LINE X3 Y2 Z0 F100",
          "line 3: LINE X3 Y-1.5 Z0.5 F100"}},
        {"spaced words, blanks inside a word, lower case",
         "g0 x 5  y 6\nG 1 X 7 F 60",
         {"line 1: RAPID X5 Y6 Z0", "line 2: LINE X7 Y6 Z0 F60"}},
        {"CRLF line ends and no final newline",
         "G1 X1 F100\r\nG1 X2\r\nG1 X3",
         {"line 1: LINE X1 Y0 Z0 F100", "line 2: LINE X2 Y0 Z0 F100",
          "line 3: LINE X3 Y0 Z0 F100"}},
        {"lone CR line ends",
         "G1 X1 F100\rX2\r",
         {"line 1: LINE X1 Y0 Z0 F100", "line 2: LINE X2 Y0 Z0 F100"}},
        {"percent framing, program number, block numbers, comments; the closing % is the last line",
         "%\nO1000 (pocket)\nN10 G1 X1 F100 ; to the start\n(only a comment)\nN20 (a) X2 (b)\n%\n"
         "\n  \n",
         {"line 3: LINE X1 Y0 Z0 F100", "line 5: LINE X2 Y0 Z0 F100"}},
        {"G91 incremental, back to G90",
         "G91 G1 X1 Y1 F100\nX1\nG90 X0",
         {"line 1: LINE X1 Y1 Z0 F100", "line 2: LINE X2 Y1 Z0 F100",
          "line 3: LINE X0 Y1 Z0 F100"}},
        {"G20 inches to millimetres, feed too; G21 back",
         "G20 G1 X1 F10\nG21 X1",
         {"line 1: LINE X25.4 Y0 Z0 F254", "line 2: LINE X1 Y0 Z0 F10"}},
        {"G61 exact stop until G64",
         "G61 G1 X1 F100\nG64 X2",
         {"line 1: LINE X1 Y0 Z0 F100 exact", "line 2: LINE X2 Y0 Z0 F100"}},
        {"G64 P sets the planner's tolerance from there on",
         "G64 P0.05\nG1 X1 F100",
         {"line 1: tolerance 0.05", "line 2: LINE X1 Y0 Z0 F100"}},
        {"G4: P with a point and X are seconds, P without a point milliseconds",
         "G4 P0.5\nG4 X2\nG04 P500\nG04 X.25",
         {"line 1: DWELL 0.5 s", "line 2: DWELL 2 s", "line 3: DWELL 0.5 s",
          "line 4: DWELL 0.25 s"}},
        {"program end: spindle and coolant off, the rest not read",
         "S1000 M3\nM8\nG1 X1 F100\nM30\nG1 X5",
         {"line 1: spindle CW 1000 rpm", "line 2: coolant flood", "line 3: LINE X1 Y0 Z0 F100",
          "line 4: spindle off", "line 4: coolant off", "line 4: end M30"}},
        {"speed change while running; M4; M5",
         "M3 S500\nS800\nM4\nM5",
         {"line 1: spindle CW 500 rpm", "line 2: spindle CW 800 rpm", "line 3: spindle CCW 800 rpm",
          "line 4: spindle off"}},
        {"M0 pauses, M1 does not without the optional stop",
         "G1 X1 F100\nM0\nM1\nX2",
         {"line 1: LINE X1 Y0 Z0 F100", "line 2: PAUSE", "line 4: LINE X2 Y0 Z0 F100"}},
        {"immediate outputs at once, synchronised ones with the next move",
         "M64 P5\nM62 P3\nM63 P4\nG1 X1 F100\nG1 X2\nM65 P5",
         {"line 1: output 5 on", "line 4: LINE X1 Y0 Z0 F100 sync 3=on sync 4=off",
          "line 5: LINE X2 Y0 Z0 F100", "line 6: output 5 off"}},
        {"G28 through the intermediate point to home, then all axes home",
         "G0 X10 Y10 Z5\nG28 Z20\nG28",
         {"line 1: RAPID X10 Y10 Z5", "line 2: RAPID X10 Y10 Z20", "line 2: RAPID X10 Y10 Z0",
          "line 3: RAPID X0 Y0 Z0"}},
        {"G28 in G91: the intermediate point is an increment",
         "G0 Z5\nG91 G28 Z3",
         {"line 1: RAPID X0 Y0 Z5", "line 2: RAPID X0 Y0 Z8", "line 2: RAPID X0 Y0 Z0"}},
    });
}

TEST(GcodeReader, OffsetsToolLengthAndMachineCoordinates) {
    RunTable(
        {
            {"G55 offsets, G53 in machine coordinates for one line",
             "G55 G0 X1 Z0\nG53 G0 X2\nX3",
             {"line 1: RAPID X101 Y0 Z-50", "line 2: RAPID X2 Y0 Z-50",
              "line 3: RAPID X103 Y0 Z-50"}},
            {"G43 H adds the tool's length to Z, G49 takes it off",
             "T1 M6\nG43 H1 G0 Z0\nG43 H2 Z0\nG49 Z0",
             {"line 1: tool change T1", "line 2: RAPID X0 Y0 Z25", "line 3: RAPID X0 Y0 Z40.5",
              "line 4: RAPID X0 Y0 Z0"}},
            {"G43 without H uses the selected tool",
             "T2\nG43 G0 Z1",
             {"line 2: RAPID X0 Y0 Z41.5"}},
            {"G92 makes the current point the given coordinate, G92.1 forgets it",
             "G0 X5\nG92 X0\nG0 X1\nG92.1\nG0 X1",
             {"line 1: RAPID X5 Y0 Z0", "line 3: RAPID X6 Y0 Z0", "line 5: RAPID X1 Y0 Z0"}},
            {"G92 in G91 still sets a coordinate, not an increment",
             "G0 X5\nG91\nG92 X0\nG1 X10 F100\nG90 X1",
             {"line 1: RAPID X5 Y0 Z0", "line 4: LINE X15 Y0 Z0 F100",
              "line 5: LINE X6 Y0 Z0 F100"}},
        },
        MillWithTools());
}

TEST(GcodeReader, ArcsInEveryPlaneBothFormsAndHelices) {
    // Radius form: the chord (0,0) to (10,0) has a half chord of 5, so the centre sits sqrt(100 -
    // 25) = 8.6603 off it. It lies above for G3 and below for G2, and a negative R picks the other
    // side. Under G90.1, after G92 X0 at machine X10, I-10 is program X-10, which is machine X0.
    // In the helix, P2 is listed as "turns 1". G20 I0.5 becomes 12.7.
    RunTable({
        {"centre form, incremental I J",
         "G0 X10\nG2 X0 Y-10 I-10 F60",
         {"line 1: RAPID X10 Y0 Z0", "line 2: ARC_CW X0 Y-10 Z0 centre X0 Y0 plane 17 F60"}},
        {"G91 arc: end and centre relative to the start",
         "G91 G0 X10 Y10\nG2 X10 Y-10 I10 F100",
         {"line 1: RAPID X10 Y10 Z0", "line 2: ARC_CW X20 Y0 Z0 centre X20 Y10 plane 17 F100"}},
        {"G90.1 absolute centre in program coordinates (after G92)",
         "G0 X10\nG92 X0\nG90.1 G3 X-10 Y10 I-10 J0 F100",
         {"line 1: RAPID X10 Y0 Z0", "line 3: ARC_CCW X0 Y10 Z0 centre X0 Y0 plane 17 F100"}},
        {"radius form: the shorter arc on the side its direction asks for",
         "G3 X10 R10 F100\nG0 X0\nG2 X10 R10\nG0 X0\nG3 X10 R-10",
         {"line 1: ARC_CCW X10 Y0 Z0 centre X5 Y8.6603 plane 17 F100", "line 2: RAPID X0 Y0 Z0",
          "line 3: ARC_CW X10 Y0 Z0 centre X5 Y-8.6603 plane 17 F100", "line 4: RAPID X0 Y0 Z0",
          "line 5: ARC_CCW X10 Y0 Z0 centre X5 Y-8.6603 plane 17 F100"}},
        {"a radius a rounding hair short of half the chord is clamped: centre on the chord",
         "G2 X10.002 R5 F60",
         {"line 1: ARC_CW X10.002 Y0 Z0 centre X5.001 Y0 plane 17 F60"}},
        {"a centre slightly off the bisector is moved onto it",
         "G2 X10 I5.001 F60",
         {"line 1: ARC_CW X10 Y0 Z0 centre X5 Y0 plane 17 F60"}},
        {"centre words alone make a full circle (end on the start, no extra turn), with the code "
         "or modal",
         "G0 X5\nG2 I-5 F100\nJ0 I-5",
         {"line 1: RAPID X5 Y0 Z0", "line 2: ARC_CW X5 Y0 Z0 centre X0 Y0 plane 17 F100",
          "line 3: ARC_CW X5 Y0 Z0 centre X0 Y0 plane 17 F100"}},
        {"XY helix: two closed turns with P2 (one turn beyond the closed circle), Z descending",
         "G0 X5\nG2 X5 Y0 Z-5 I-5 P2 F100",
         {"line 1: RAPID X5 Y0 Z0", "line 2: ARC_CW X5 Y0 Z-5 centre X0 Y0 plane 17 turns 1 F100"}},
        {"G18 (ZX plane, K and I): helix along Y",
         "G18 G3 X10 Y5 Z0 I5 F100",
         {"line 1: ARC_CCW X10 Y5 Z0 centre Z0 X5 plane 18 F100"}},
        {"G19 (YZ plane, J and K): helix along X",
         "G19 G2 Y10 Z0 X3 J5 F100",
         {"line 1: ARC_CW X3 Y10 Z0 centre Y5 Z0 plane 19 F100"}},
        {"G20 arcs: centre words in inches too",
         "G20 G2 X1 I0.5 F10",
         {"line 1: ARC_CW X25.4 Y0 Z0 centre X12.7 Y0 plane 17 F254"}},
    });
}

TEST(GcodeReader, DrillingCyclesExpandWithTheirRPlaneAndReturnLevel) {
    // With G98 the cycle retracts to the Z before the series (10); with G99 it retracts to R (2).
    // In the G91 series, R-8 from Z10 gives 2 and Z-4 from R gives -2. G83 with Q2.5 from R1 pecks
    // to -1.5, then -4, then -6, returning to R each time and rapiding back to 0.254 above the
    // last depth (-1.246). G73 uses the same 0.254 as its short retract. When starting at Z0,
    // below R2, the tool rises to R before the XY move.
    RunTable({
        {"G81 with G98: back to the first Z; modal for the next hole; G80 ends it",
         "G0 Z10\nG98 G81 X5 Y5 Z-3 R2 F100\nX15\nG80\nG0 X0",
         {"line 1: RAPID X0 Y0 Z10", "line 2: RAPID X5 Y5 Z10", "line 2: RAPID X5 Y5 Z2",
          "line 2: LINE X5 Y5 Z-3 F100", "line 2: RAPID X5 Y5 Z10", "line 3: RAPID X15 Y5 Z10",
          "line 3: RAPID X15 Y5 Z2", "line 3: LINE X15 Y5 Z-3 F100", "line 3: RAPID X15 Y5 Z10",
          "line 5: RAPID X0 Y5 Z10"}},
        {"G81 with G99: back to the R plane only",
         "G0 Z10\nG99 G81 X5 Y5 Z-3 R2 F100\nX15",
         {"line 1: RAPID X0 Y0 Z10", "line 2: RAPID X5 Y5 Z10", "line 2: RAPID X5 Y5 Z2",
          "line 2: LINE X5 Y5 Z-3 F100", "line 2: RAPID X5 Y5 Z2", "line 3: RAPID X15 Y5 Z2",
          "line 3: LINE X15 Y5 Z-3 F100", "line 3: RAPID X15 Y5 Z2"}},
        {"G99 along a row, then G98 on the last hole: back to the series' first Z, not the R plane",
         "G0 Z10\nG99 G81 X5 Z-3 R2 F100\nG98 X15\nG0 X0",
         {"line 1: RAPID X0 Y0 Z10", "line 2: RAPID X5 Y0 Z10", "line 2: RAPID X5 Y0 Z2",
          "line 2: LINE X5 Y0 Z-3 F100", "line 2: RAPID X5 Y0 Z2", "line 3: RAPID X15 Y0 Z2",
          "line 3: LINE X15 Y0 Z-3 F100", "line 3: RAPID X15 Y0 Z10", "line 4: RAPID X0 Y0 Z10"}},
        {"a G91 series: R stays an increment from the series' first Z on every block",
         "G0 Z10\nG91 G99 G81 X5 Z-4 R-8 F100\nX5",
         {"line 1: RAPID X0 Y0 Z10", "line 2: RAPID X5 Y0 Z10", "line 2: RAPID X5 Y0 Z2",
          "line 2: LINE X5 Y0 Z-2 F100", "line 2: RAPID X5 Y0 Z2", "line 3: RAPID X10 Y0 Z2",
          "line 3: LINE X10 Y0 Z-2 F100", "line 3: RAPID X10 Y0 Z2"}},
        {"G82 dwells at the bottom",
         "G0 Z5\nG82 Z-1 R1 P0.5 F50",
         {"line 1: RAPID X0 Y0 Z5", "line 2: RAPID X0 Y0 Z1", "line 2: LINE X0 Y0 Z-1 F50",
          "line 2: DWELL 0.5 s", "line 2: RAPID X0 Y0 Z5"}},
        {"G83 pecks out to R and back down to just above the last depth",
         "G0 Z5\nG83 Z-6 R1 Q2.5 F50",
         {"line 1: RAPID X0 Y0 Z5", "line 2: RAPID X0 Y0 Z1", "line 2: LINE X0 Y0 Z-1.5 F50",
          "line 2: RAPID X0 Y0 Z1", "line 2: RAPID X0 Y0 Z-1.246", "line 2: LINE X0 Y0 Z-4 F50",
          "line 2: RAPID X0 Y0 Z1", "line 2: RAPID X0 Y0 Z-3.746", "line 2: LINE X0 Y0 Z-6 F50",
          "line 2: RAPID X0 Y0 Z5"}},
        {"G73 breaks the chip with a short retract",
         "G0 Z5\nG73 Z-3 R1 Q1.5 F50",
         {"line 1: RAPID X0 Y0 Z5", "line 2: RAPID X0 Y0 Z1", "line 2: LINE X0 Y0 Z-0.5 F50",
          "line 2: RAPID X0 Y0 Z-0.246", "line 2: LINE X0 Y0 Z-2 F50",
          "line 2: RAPID X0 Y0 Z-1.746", "line 2: LINE X0 Y0 Z-3 F50", "line 2: RAPID X0 Y0 Z5"}},
        {"G91 cycle: R from the first Z, Z from R, L repeats step X",
         "G0 Z10\nG91 G99 G81 X5 Z-4 R-8 L2 F100",
         {"line 1: RAPID X0 Y0 Z10", "line 2: RAPID X5 Y0 Z10", "line 2: RAPID X5 Y0 Z2",
          "line 2: LINE X5 Y0 Z-2 F100", "line 2: RAPID X5 Y0 Z2", "line 2: RAPID X10 Y0 Z2",
          "line 2: LINE X10 Y0 Z-2 F100", "line 2: RAPID X10 Y0 Z2"}},
        {"starting below R: up to R first",
         "G0 Z0\nG81 X5 Z-3 R2 F100",
         {"line 1: RAPID X0 Y0 Z0", "line 2: RAPID X0 Y0 Z2", "line 2: RAPID X5 Y0 Z2",
          "line 2: LINE X5 Y0 Z-3 F100", "line 2: RAPID X5 Y0 Z2"}},
    });
}

TEST(GcodeReader, ThreadingAndRigidTappingFollowTheSpindle) {
    // G33 feed: pitch 1.5 times 400 rpm = 600. G84 lists no separate retract to R, because the
    // board returns there, then a rapid to Z10 under G98. In inches, Z1, R0.1 and Z-0.5 become
    // 25.4, 2.54 and -12.7, and F10 becomes 254.
    RunTable({
        {"G33: the feed is the pitch times the spindle speed, exact stop at its ends",
         "M3 S400\nG0 X1 Z2\nG33 Z-10 K1.5\nG0 X5",
         {"line 1: spindle CW 400 rpm", "line 2: RAPID X1 Y0 Z2", "line 3: THREAD X1 Y0 Z-10 F600",
          "line 4: RAPID X5 Y0 Z-10"}},
        {"G84 with G98: to R, the tap (the board returns to R), back to the first Z",
         "M3 S500\nG0 Z10\nG98 G84 X5 Z-3 R2 F250\nX15\nG80",
         {"line 1: spindle CW 500 rpm", "line 2: RAPID X0 Y0 Z10", "line 3: RAPID X5 Y0 Z10",
          "line 3: RAPID X5 Y0 Z2", "line 3: RIGID_TAP X5 Y0 Z-3 F250", "line 3: RAPID X5 Y0 Z10",
          "line 4: RAPID X15 Y0 Z10", "line 4: RAPID X15 Y0 Z2",
          "line 4: RIGID_TAP X15 Y0 Z-3 F250", "line 4: RAPID X15 Y0 Z10"}},
        {"G84 with G99 in inches: stays at R",
         "G20\nM3 S500\nG0 Z1\nG99 G84 Z-0.5 R0.1 F10",
         {"line 2: spindle CW 500 rpm", "line 3: RAPID X0 Y0 Z25.4", "line 4: RAPID X0 Y0 Z2.54",
          "line 4: RIGID_TAP X0 Y0 Z-12.7 F254", "line 4: RAPID X0 Y0 Z2.54"}},
    });
}

// Feed modes: G94 units per minute (the default), G95 units per spindle revolution while the
// spindle turns (F x S), G93 the inverse of the move's time in minutes (the length x F).
TEST(GcodeReader, FeedPerMinutePerRevolutionAndInverseTime) {
    // G95: F0.1 times S1000 = 100, and after S2000, F0.2 gives 400. G93 F2 means half a minute, so
    // a 3 mm move runs at 6. The next move, from (3,0) to (3,4), is 4 mm long with F4, so 16. The
    // half circle of radius 5 is 15.708 mm long, so F1 in G93 gives 15.708.
    RunTable({
        {"G95: F per revolution times the speed; back to G94",
         "M3 S1000\nG95 G1 X1 F0.1\nG94 X2 F50",
         {"line 1: spindle CW 1000 rpm", "line 2: LINE X1 Y0 Z0 F100",
          "line 3: LINE X2 Y0 Z0 F50"}},
        {"G95 follows a speed change",
         "M3 S500\nG95 G1 X1 F0.2\nS2000\nX2",
         {"line 1: spindle CW 500 rpm", "line 2: LINE X1 Y0 Z0 F100", "line 3: spindle CW 2000 rpm",
          "line 4: LINE X2 Y0 Z0 F400"}},
        {"G95 G84 takes F per revolution: the pitch",
         "G0 Z5\nM3 S600\nG95 G84 Z-2 R1 F1",
         {"line 1: RAPID X0 Y0 Z5", "line 2: spindle CW 600 rpm", "line 3: RAPID X0 Y0 Z1",
          "line 3: RIGID_TAP X0 Y0 Z-2 F600", "line 3: RAPID X0 Y0 Z5"}},
        {"G93: a 3 mm move in 1/2 minute, a 4 mm move in 1/4 minute",
         "G93 G1 X3 F2\nY4 X3 F4",
         {"line 1: LINE X3 Y0 Z0 F6", "line 2: LINE X3 Y4 Z0 F16"}},
        {"G93 arc: a half circle of radius 5 in a minute",
         "G0 X10\nG93 G3 X0 I-5 F1",
         {"line 1: RAPID X10 Y0 Z0", "line 2: ARC_CCW X0 Y0 Z0 centre X5 Y0 plane 17 F15.708"}},
    });
}

TEST(GcodeReader, RefusesTheWholeProgramNamingTheLine) {
    // X is limited to -100..100 and Y to 0..50. Tool 1 has a length but no diameter, which is why
    // G41 D1 is refused below.
    Machine limited;
    limited.softMin[0] = -100;
    limited.softMax[0] = 100;
    limited.softMin[1] = 0;
    limited.softMax[1] = 50;
    limited.toolLengths[1] = 10;
    // Worked refusals: the clockwise arc about (0,1) from (10,1) dips to Y-9, under Y's limit of
    // 0. For G2 X10 I3, the start radius is 3 and the end lies 10 - 3 = 7 from the centre. In
    // inches, I0.502 leaves 1 - 0.502 = 0.498 at the end and is refused. A 0.002 mm gap (I5.001)
    // is accepted, but 5.005 against 4.995 is refused.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"G0 X1\nG76 X1", "line 2: G76 is a lathe's threading cycle: not supported on a mill"},
        {"G33 Z-1 K1", "line 1: G33 needs the spindle turning: M3 or M4 with S above 0"},
        {"M3 S0\nG33 Z-1 K1", "line 2: G33 needs the spindle turning: M3 or M4 with S above 0"},
        {"M3 S500\nG33 Z-1 K0", "line 2: G33 needs a pitch K above 0"},
        {"M3 S500\nG33 Z-1 K-1", "line 2: G33 needs a pitch K above 0"},
        {"M3 S500\nG33 Z-1", "line 2: G33 needs the pitch K, the distance per spindle revolution"},
        {"G84 Z-1 R1 F100", "line 1: G84 needs the spindle turning: M3 or M4 with S above 0"},
        {"M3 S500\nM5\nG84 Z-1 R1 F100",
         "line 3: G84 needs the spindle turning: M3 or M4 with S above 0"},
        {"M3 S500\nG84 Z-1 R1", "line 2: G84 without a feed (F)"},
        {"M3 S500\nG84 Z2 R1 F100", "line 2: G84: the bottom Z lies above the R plane"},
        {"G71 P1 Q2", "line 1: G71 is not supported"},
        {"G41 D1", "line 1: G41 D1: the tool has no diameter in the tool table"},
        {"G95 G1 X1 F0.1",
         "line 1: G95 feed per revolution needs the spindle turning: M3 or M4 with S above 0"},
        {"G93 G1 X1 F2\nX2", "line 2: G93 inverse time needs F on every feed move"},
        {"M3 S500\nG93 G84 Z-1 R1 F2", "line 2: G84 cannot run under G93 inverse time"},
        {"M98 P100", "line 1: M98 is not supported"},
        // Code numbers far beyond any code: refused, never converted (found by fuzzing).
        {"G490000000000 X1", "line 1: G490000000000 is not supported"},
        {"M99999999999", "line 1: M99999999999 is not supported"},
        {"G0 X1\nG1 X2", "line 2: G1 without a feed (F)"},
        {"G2 X10 I5", "line 1: G2 without a feed (F)"},
        {"G0 G1 X1 F10", "line 1: G0 and G1 are of one modal group"},
        {"G17 G18", "line 1: G17 and G18 are of one modal group"},
        {"M3 M4", "line 1: two M codes of one group on a line (M4)"},
        {"G0 B5", "line 1: axis B has no motors on this machine"},
        {"G0 U5", "line 1: axis U is not supported"},
        {"G1 X1 E5 F10", "line 1: the word E5 is not understood"},
        {"G0 X1 X2", "line 1: X appears twice"},
        {"#5061=5", "line 1: #5061 is the system's and cannot be set by a program"},
        {"G0 X[1+]", "line 1: X: ']' is not understood in an expression"},
        {"O100 sub", "line 1: O100 sub has no endsub"},
        {"(open comment\nG0 X1", "line 1: a comment '(' is not closed"},
        {"G0 X101", "line 1: the move reaches X101 (machine), beyond the soft limit 100"},
        {"G0 X10 Y1\nG2 X-10 Y1 I-10 F100",
         "line 2: the move reaches Y-9 (machine), beyond the soft limit 0"},
        {"G2 X10.1 R5 F60",
         "line 1: the arc radius R5 does not reach its end point (half the chord is 5.05)"},
        {"G2 X10 I3 F60",
         "line 1: the arc's end point is not on its circle (radius 3 at the start, 7 at the end)"},
        {"G2 X0 Y0 R5 F60", "line 1: a radius arc cannot end where it starts (use I J K)"},
        {"G2 R5 F60", "line 1: a radius arc cannot end where it starts (use I J K)"},
        {"G2 X10 I5 K1 F60", "line 1: K is not in the arc's plane (G17)"},
        {"G1 X1 R5 F100", "line 1: R is not used by this line"},
        {"G0 X1 I2", "line 1: I is not used by this line"},
        {"G1 X1 Q2 F100", "line 1: Q is not used by this line"},
        {"G1 X1 P2 F100", "line 1: P is not used by this line"},
        {"G90.1 G2 X10 I5 F60", "line 1: with G90.1 an arc needs both I and J"},
        {"G81 X1 Y1 Z-1 F100", "line 1: G81 needs Z and R"},
        {"G83 X1 Z-1 R1 F100", "line 1: G83 needs a peck depth Q above 0"},
        {"G18 G81 X1 Z-1 R1 F100", "line 1: G81 needs the XY plane (G17)"},
        {"G81 X1 Z2 R1 F100", "line 1: G81: the bottom Z lies above the R plane"},
        {"G80\nX1", "line 2: axis words without a motion mode (G80 is active)"},
        {"G81 X1 Z-1 R1 L2 K2 F100", "line 1: a cycle takes L or K repeats, not both"},
        {"G81 X1 Z-1 R1 K0 F100", "line 1: K must be 1 or more"},
        {"G0 G81 X1 Z-1 R1 F100", "line 1: G0 and G81 are of one modal group"},
        {"G80 G81 X1 Z-1 R1 F100", "line 1: G80 and G81 are of one modal group"},
        {"N10 G1 / X1 F100", "line 1: '/' is not a word"},
        {"G20 G2 X1 I0.502 F10",
         "line 1: the arc's end point is not on its circle (radius 0.502 at the start, 0.498 at "
         "the end)"},
        {"G21 G2 X10 I5.005 F100",
         "line 1: the arc's end point is not on its circle (radius 5.005 at the start, 4.995 at "
         "the end)"},
        {"G91 G53 G0 X1", "line 1: G53 needs G90 (machine coordinates are absolute)"},
        {"G28 G1 X1 F10", "line 1: G28 and G1 cannot share a line (both use the axis words)"},
        {"G1 X1 F100\nM62 P3", "line 2: M62/M63 has no move after it to switch with"},
        {"M64 P32", "line 1: M64 P32: outputs are 0..31"},
        {"M64", "line 1: M64 needs P with the output number"},
    };
    // Each refused program must give exactly one ERROR line and no steps from the good lines
    // before it.
    for (const auto& c : cases) {
        EXPECT_EQ(Read(c.first, limited), std::vector<std::string>{"ERROR " + c.second}) << c.first;
    }
}

// What CAM post-processors and machinists write for a three-axis mill reads as they mean it.
TEST(GcodeReader, PostProcessorStylesReadAsMeant) {
    RunTable({
        {"leading zeros, trailing and leading points, block numbers in steps",
         "N10 G00 X15. Y.5\nN20 G01 Z-.25 F250.\nN30 X-1.5",
         {"line 1: RAPID X15 Y0.5 Z0", "line 2: LINE X15 Y0.5 Z-0.25 F250",
          "line 3: LINE X-1.5 Y0.5 Z-0.25 F250"}},
        {"a safety line with G80 beside G0: the cycle ends, G0 is the motion mode",
         "G0 Z5\nG81 X5 Z-1 R1 F100\nG00 G17 G40 G49 G80 G90 X0\nY2",
         {"line 1: RAPID X0 Y0 Z5", "line 2: RAPID X5 Y0 Z5", "line 2: RAPID X5 Y0 Z1",
          "line 2: LINE X5 Y0 Z-1 F100", "line 2: RAPID X5 Y0 Z5", "line 3: RAPID X0 Y0 Z5",
          "line 4: RAPID X0 Y2 Z5"}},
        {"G28 G91 Z0. then G90: no move to where the tool stands, straight home",
         "G0 Z5 X3\nG28 G91 Z0.\nG90\nG0 X1",
         {"line 1: RAPID X3 Y0 Z5", "line 2: RAPID X3 Y0 Z0", "line 4: RAPID X1 Y0 Z0"}},
        {"block delete at the start or after the block number: the switch is off, it runs",
         "/G1 X1 F100\nN20 /X2\nN30/ X3",
         {"line 1: LINE X1 Y0 Z0 F100", "line 2: LINE X2 Y0 Z0 F100",
          "line 3: LINE X3 Y0 Z0 F100"}},
        {"G82 P without a point is milliseconds; K repeats a G91 cycle",
         "G0 Z5\nG99 G82 Z-1 R1 P250 F50\nG80\nG91 G81 X2 Z-2 R-4 K2",
         {"line 1: RAPID X0 Y0 Z5", "line 2: RAPID X0 Y0 Z1", "line 2: LINE X0 Y0 Z-1 F50",
          "line 2: DWELL 0.25 s", "line 2: RAPID X0 Y0 Z1", "line 4: RAPID X2 Y0 Z1",
          "line 4: RAPID X2 Y0 Z-3", "line 4: LINE X2 Y0 Z-5 F50", "line 4: RAPID X2 Y0 Z-3",
          "line 4: RAPID X4 Y0 Z-3", "line 4: LINE X4 Y0 Z-5 F50", "line 4: RAPID X4 Y0 Z-3"}},
        {"inch arcs rounded to 4 decimals: radii 0.5003 and 0.4997 differ by 0.0006 inch",
         "G20 G2 X1 I0.5003 J0.0003 F10",
         {"line 1: ARC_CW X25.4 Y0 Z0 centre X12.7 Y0.0076 plane 17 F254"}},
        {"millimetre arcs rounded to 3 decimals",
         "G0 X10\nG3 X-0.001 Y10.001 I-10.001 J0.001 F500",
         {"line 1: RAPID X10 Y0 Z0",
          "line 2: ARC_CCW X-0.001 Y10.001 Z0 centre X-0.0005 Y0.0005 plane 17 F500"}},
    });
}

// Reading never stops short of the program's end without saying so: a bare '%' with words below
// it is refused naming both lines, and '%' lines that carry text (as some posts write them in
// the middle of a file) are comments, reported once, with the rest of the program read.
TEST(GcodeReader, PercentLinesNeverEndAProgramSilently) {
    // "%%" is accepted as a closing line. A program with no opening % may still end with a bare %.
    RunTable({
        {"a closing % with a move below it",
         "%\nG1 X1 F100\n%\nG1 X99\n",
         {"ERROR line 3: '%' ends the program here, but line 4 below it is not blank"}},
        {"an unframed program closed by % as its last line",
         "G1 X1 F100\n%\n",
         {"line 1: LINE X1 Y0 Z0 F100"}},
        {"% lines with text in the middle and a final %%",
         "%\nG1 X1 F100\n% vfd enable\nG1 X2\n%( *** START end ***)\nG1 X3\n%%\n",
         {"line 2: LINE X1 Y0 Z0 F100", "line 4: LINE X2 Y0 Z0 F100",
          "line 6: LINE X3 Y0 Z0 F100"}},
        {"a comment before the opening %",
         "(header)\n%\nG1 X1 F100\n%",
         {"line 3: LINE X1 Y0 Z0 F100"}},
    });
    Program program;
    std::string error;
    ASSERT_TRUE(
        gcode::Interpret("G1 X1 F100\n% vfd enable\n%(two)\nX2\n", Machine{}, &program, &error))
        << error;
    EXPECT_EQ(program.notices,
              std::vector<std::string>{"line 2: a '%' line with text is read as a comment"});
}

// The machine builder's M-code list: codes a program carries for its own machine are skipped
// with a notice where the list says so; every other unknown code still refuses the program, and
// the list cannot change a code the reader acts on.
TEST(GcodeReader, TheMachinesMCodeListIgnoresOnlyWhatItNames) {
    // The list's format: '#' lines are comments, the M is optional ("33"), ';' starts a trailing
    // comment, and "refuse" is accepted but leaves M50 refusing the program.
    Machine m;
    std::string error;
    ASSERT_TRUE(gcode::ReadMCodeList("# chip conveyor\nM31 ignore\n33 ignore ; off\nM50 refuse\n",
                                     &m.ignoredMCodes, &error))
        << error;
    Program program;
    ASSERT_TRUE(gcode::Interpret("G1 X1 F100\nM31\nX2 M33\n", m, &program, &error)) << error;
    EXPECT_EQ(program.moveCount, 2);
    EXPECT_EQ(program.notices, (std::vector<std::string>{"line 2: M31 ignored on this machine",
                                                         "line 3: M33 ignored on this machine"}));
    EXPECT_EQ(Read("G1 X1 F100\nM50\n", m),
              std::vector<std::string>{"ERROR line 2: M50 is not supported"});
    EXPECT_EQ(Read("M31\n"), std::vector<std::string>{"ERROR line 1: M31 is not supported"})
        << "without a list every unknown code refuses";

    struct Bad {
        const char* list;
        const char* error;
    } bad[] = {
        {"M31 skip\n", "line 1: expected \"M<code> ignore\" or \"M<code> refuse\""},
        {"M31\n", "line 1: expected \"M<code> ignore\" or \"M<code> refuse\""},
        {"Mx ignore\n", "line 1: expected \"M<code> ignore\" or \"M<code> refuse\""},
        {"\nM3 ignore\n", "line 2: M3 is read by the reader and cannot be listed"},
        {"M30 ignore\n", "line 1: M30 is read by the reader and cannot be listed"},
    };
    for (const Bad& b : bad) {
        // A fresh set for each case, so entries from an earlier list cannot carry over.
        std::set<int> ignored;
        EXPECT_FALSE(gcode::ReadMCodeList(b.list, &ignored, &error)) << b.list;
        EXPECT_EQ(error, b.error) << b.list;
    }
}

// A G43 for a tool the table does not hold takes length 0 and tells the operator, as a control
// with an empty offset register does; a (MSG, ...) comment is a notice too.
TEST(GcodeReader, AToolWithoutALengthAndMessagesAreNotices) {
    // Text after "MSG," becomes the notice with the leading blank trimmed. H03 is reported as H3.
    // With length 0 taken for tool 3, G43 Z15. ends at Z15.
    Program program;
    std::string error;
    ASSERT_TRUE(gcode::Interpret("(MSG, Load tool 3)\nT3 M06\nG43 Z15. H03\nG0 X1 (MSG,done)\n",
                                 MillWithTools(), &program, &error))
        << error;
    EXPECT_EQ(program.notices,
              (std::vector<std::string>{
                  "line 1: Load tool 3",
                  "line 3: tool H3 has no length in the tool table; its length is taken as 0",
                  "line 4: done"}));
    EXPECT_EQ(program.finalPosition[2], 15.0);
}

// The whole program is refused before any move: nothing of the good lines before the bad one
// is handed out.
TEST(GcodeReader, ARefusedProgramYieldsNoSteps) {
    // Interpret returns false with the line and reason in error, and program.steps stays empty.
    Program program;
    std::string error;
    EXPECT_FALSE(gcode::Interpret("G1 X1 F100\nG1 X2\nG71 X1\n", Machine{}, &program, &error));
    EXPECT_EQ(error, "line 3: G71 is not supported");
    EXPECT_TRUE(program.steps.empty());
}

// Each move end carries every axis: axes not named keep the machine's start (X1, A90, and 7 at
// index 6). moveId counts from 1, and syncLine is -1 when no M62 or M63 applies. The G0 rapid
// carries feed 0.
TEST(GcodeReader, MovesCarryEveryAxisLineIdsAndTheMachineStart) {
    Machine m;
    m.axisPresent[3] = true;  // an A axis
    m.start[0] = 1;
    m.start[3] = 90;
    m.start[6] = 7;  // an axis without a letter keeps its place
    Program program;
    std::string error;
    ASSERT_TRUE(gcode::Interpret("G1 Y2 F100\nG0 A0\n", m, &program, &error)) << error;
    ASSERT_EQ(program.steps.size(), 2u);
    const KcPathMove& a = program.steps[0].move;
    EXPECT_EQ(a.kind, KC_PATH_LINE);
    EXPECT_EQ(a.line, 1);
    EXPECT_EQ(a.moveId, 1);
    EXPECT_EQ(a.syncLine, -1);
    EXPECT_DOUBLE_EQ(a.end[0], 1);
    EXPECT_DOUBLE_EQ(a.end[1], 2);
    EXPECT_DOUBLE_EQ(a.end[3], 90);
    EXPECT_DOUBLE_EQ(a.end[6], 7);
    const KcPathMove& b = program.steps[1].move;
    EXPECT_EQ(b.moveId, 2);
    EXPECT_DOUBLE_EQ(b.end[3], 0);
    EXPECT_DOUBLE_EQ(b.feed, 0);
    EXPECT_EQ(program.moveCount, 2);
    EXPECT_EQ(program.lineCount, 2);
}

TEST(GcodeReader, ToolTableReadsPairsAndRefusesGarbage) {
    std::map<int, double> tools;
    std::string error;
    ASSERT_TRUE(
        gcode::ReadToolTable("# tool length\n1 25.5\n 2\t40 ; long drill\n\n", &tools, &error));
    EXPECT_EQ(tools, (std::map<int, double>{{1, 25.5}, {2, 40}}));
    EXPECT_FALSE(gcode::ReadToolTable("1 25\n2 x\n", &tools, &error));
    EXPECT_EQ(error, "line 2: expected \"TOOL LENGTH [DIAMETER]\"");
}

}  // namespace
