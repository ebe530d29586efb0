// Parameters, expressions and O-word control: tables of small programs and the moves (or the
// refusal) they must give. Expected values are worked out by hand from the program text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/gcode/ReadSteps.h"

namespace {

using readsteps::Case;
using readsteps::Read;

// Runs each case through Read with the same machine setup and compares the whole list of step
// strings, so an extra, missing or reordered step fails the case; a default-constructed Machine is
// used when a test needs no offsets or home.
void RunTable(const std::vector<Case>& cases, const gcode::Machine& machine = gcode::Machine{}) {
    for (const Case& c : cases) {
        // On a mismatch the case's description and its full program text are printed, so the
        // failing row can be found in its table.
        EXPECT_EQ(Read(c.program, machine), c.steps) << c.what << "\n" << c.program;
    }
}

// One rapid to X = the expression, for the tables of values.
std::string X(const std::string& v) { return "line 1: RAPID X" + v + " Y0 Z0"; }

// Each row's expected X is worked by hand from the operator order; for example ROUND[2.5] is 3,
// FIX[-2.5] is -3 and FUP[-2.5] is -2, giving 300 - 30 - 2 = 268.
TEST(GcodeParameters, ExpressionsFollowPrecedenceAndTheFunctionsTakeDegrees) {
    // More worked rows: -7 MOD 3 gives 2 rather than -1; 1 + 2 GT 2 groups as 3 GT 2, which is 1;
    // 3 GT 2 XOR 1 is 1 XOR 1, which is 0; ATAN[1]/[-1] lies in the second quadrant at 135
    // degrees.
    RunTable({
        {"* before +", "G0 X[1 + 2 * 3]", {X("7")}},
        {"** before *", "G0 X[2 ** 3 * 2]", {X("16")}},
        {"- is left to right", "G0 X[10 - 4 - 3]", {X("3")}},
        {"/ is left to right", "G0 X[12 / 3 / 2]", {X("2")}},
        {"brackets first", "G0 X[[1 + 2] * 3]", {X("9")}},
        {"MOD is never negative", "G0 X[-7 MOD 3]", {X("2")}},
        {"unary minus", "G0 X[-[2 + 1] * 2]", {X("-6")}},
        {"comparisons below +", "G0 X[1 + 2 GT 2]", {X("1")}},
        {"AND below comparisons", "G0 X[1 EQ 1 AND 0 LT 1]", {X("1")}},
        {"XOR", "G0 X[3 GT 2 XOR 1]", {X("0")}},
        {"OR", "G0 X[0 OR 2]", {X("1")}},
        {"NE GE LE", "G0 X[[1 NE 2] + [2 GE 2] + [3 LE 2]]", {X("2")}},
        {"SIN COS TAN in degrees", "G0 X[SIN[30] + COS[60] + TAN[45]]", {X("2")}},
        {"ATAN of two, in degrees", "G0 X[ATAN[1]/[-1]]", {X("135")}},
        {"ASIN ACOS", "G0 X[ASIN[1] - ACOS[0]]", {X("0")}},
        {"SQRT ABS EXP LN", "G0 X[SQRT[16] + ABS[-2.5] + EXP[0] + LN[1]]", {X("7.5")}},
        {"ROUND half away from zero, FIX down, FUP up",
         "G0 X[ROUND[2.5] * 100 + FIX[-2.5] * 10 + FUP[-2.5]]",
         {X("268")}},
        {"lower case names", "g0 x[sqrt[4] mod 3]", {X("2")}},
        {"a function after a letter without brackets round it", "G0 X SQRT[9]", {X("3")}},
    });
}

// Every word and assignment on a line reads the values from before that line, and the new values
// are seen only from the next line on.
TEST(GcodeParameters, ParametersAreSetAfterTheirLineIsRead) {
    // A non-default machine, so the system parameters read here have non-zero values to tell
    // apart.
    gcode::Machine offsets;
    // workOffsets index 1 is G55: in the G55 row X#5241 reads 100 in program coordinates and the
    // offset adds 100 again, giving machine X200, while #5220 reads 2 for the second work system.
    offsets.workOffsets[1][0] = 100.0;  // G55 X+100
    // home index 2 is Z, so #5163 reads 50 and the rapid goes to Z50.
    offsets.home[2] = 50.0;
    // In the probe row the dry run touches at Z-5, so #5063 gives X-5 and #5070 gives 1; in the
    // G20 row #1 = 1 is read as one inch, so the step shows X25.4.
    RunTable(
        {
            {"numbered, with a sign", "#1 = 5\nG0 X#1 Y-#1", {"line 2: RAPID X5 Y-5 Z0"}},
            {"the line's words read the value from before it",
             "#1 = 1\n#1 = 2 G0 X#1\nG0 Y#1",
             {"line 2: RAPID X1 Y0 Z0", "line 3: RAPID X1 Y2 Z0"}},
            {"a line's assignments all read the values from before it",
             "#1 = 1\n#1 = 2 #2 = #1\nG0 X#2 Y#1",
             {"line 3: RAPID X1 Y2 Z0"}},
            {"indirect", "#1 = 3\n#3 = 7\nG0 X##1", {"line 3: RAPID X7 Y0 Z0"}},
            {"named, blanks and case ignored",
             "#<Tool Depth> = 2\nG0 Z-#<tooldepth>",
             {"line 2: RAPID X0 Y0 Z-2"}},
            {"never set numbered parameters are 0", "G0 X[#17 + 1]", {X("1")}},
            {"EXISTS",
             "#<a> = 1\nG0 X[EXISTS[#<a>] * 10 + EXISTS[#<b>]]",
             {"line 2: RAPID X10 Y0 Z0"}},
            {"in program units", "G20\n#1 = 1\nG0 X#1", {"line 3: RAPID X25.4 Y0 Z0"}},
            {"an expression for a feed and a code's word",
             "#1 = 50\nG1 X1 F[#1 * 2]",
             {"line 2: LINE X1 Y0 Z0 F100"}},
            {"the current position in program coordinates (#5420..)",
             "G0 X3\nG0 Y#5420",
             {"line 1: RAPID X3 Y0 Z0", "line 2: RAPID X3 Y3 Z0"}},
            {"the work offsets (#5221..) and the work system in force (#5220)",
             "G55\nG0 X#5241 Y#5220",
             {"line 2: RAPID X200 Y2 Z0"}},
            {"the G28 home (#5161..)", "G0 Z#5163", {"line 1: RAPID X0 Y0 Z50"}},
            {"the dry run's probe touches at the move's end: #5061.. and #5070",
             "G38.2 Z-5 F100\nG0 X#5063 Y#5070",
             {"line 1: probe G38.2 to X0 Y0 Z-5 A0 B0 C0 F100", "line 2: RAPID X-5 Y1 Z-5"}},
        },
        offsets);
}

// Every bad program yields exactly one step, the ERROR line, with no moves from the lines before
// the error, as the valid first line of the first row shows.
TEST(GcodeParameters, BadParametersAndExpressionsAreRefusedNamingTheLine) {
    // Each pair is a program and the message expected after 'ERROR '; the message names the line
    // where the error was found and, for expression errors, the word letter being read.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"G0 X1\nG0 X#<nope>", "line 2: X: #<nope> is not set"},
        {"G0 X[1 / 0]", "line 1: X: division by zero"},
        {"G0 X[2 MOD 0]", "line 1: X: MOD by zero"},
        {"G0 X[SQRT[-1]]", "line 1: X: SQRT of a negative number"},
        {"G0 X[ASIN[2]]", "line 1: X: ASIN of 2: outside -1..1"},
        {"G0 X[LN[0]]", "line 1: X: LN of a number not above 0"},
        {"G0 X[1 FOO 2]", "line 1: X: 'FOO' is not an operator"},
        {"G0 X[BAR[1]]", "line 1: X: 'BAR' is not a function"},
        {"G0 X[1 + 2", "line 1: X: ']' expected"},
        {"G0 X[ATAN[1]]", "line 1: X: ATAN takes two: ATAN[y]/[x]"},
        {"#1", "line 1: a parameter here must be set: '#... = value'"},
        {"#1.5 = 2", "line 1: #1.5: a parameter number is a whole number"},
        {"#<a = 2", "line 1: a parameter name '#<' is not closed with '>'"},
        {"#6000 = 1", "line 1: #6000 is not a parameter"},
        {"#5070 = 1", "line 1: #5070 is the system's and cannot be set by a program"},
        {"G0 X1\n[1 + 2]", "line 2: an expression '[...]' must follow a word's letter"},
    };
    for (const auto& c : cases) {
        // The expected list holds only the ERROR string, so a program that also produced moves
        // fails the comparison.
        EXPECT_EQ(Read(c.first), std::vector<std::string>{std::string("ERROR ") + c.second})
            << c.first;
    }
}

TEST(GcodeControl, SubroutinesTakeArgumentsInLocalParameters) {
    RunTable({
        {"a call with arguments in #1, #2; tab-indented body",
         "O100 sub\n\tG1 X#1 Y#2 F100\nO100 endsub\nO100 call [1.5] [2]\nO100 call [3] [2 * 2]",
         {"line 2: LINE X1.5 Y2 Z0 F100", "line 2: LINE X3 Y4 Z0 F100"}},
        {"#1..#30 and named locals are the call's own; globals are shared",
         "#1 = 9\nO100 sub\n  #1 = 1\n  #<a> = 1\n  #<_b> = 2\nO100 endsub\nO100 call [5]\n"
         "G0 X#1 Y#<_b> Z[EXISTS[#<a>]]",
         {"line 8: RAPID X9 Y2 Z0"}},
        {"a named subroutine, defined after its call, with leading zeros in numbers",
         "O<drill> call [5]\nO0200 call\nM30\nO<Drill> sub\nG0 X#1\nO<drill> endsub\n"
         "O200 sub\nG0 Y1\nO200 endsub",
         {"line 5: RAPID X5 Y0 Z0", "line 8: RAPID X5 Y1 Z0", "line 3: end M30"}},
        {"return leaves early; endsub [value] gives #<_value>",
         "O100 sub\nG0 X1\nO101 if [#1 GT 0]\nO100 return [7]\nO101 endif\nG0 X2\n"
         "O100 endsub [8]\nO100 call [1]\nG0 Y#<_value>\nO100 call [0]\nG0 Y#<_value>",
         {"line 2: RAPID X1 Y0 Z0", "line 9: RAPID X1 Y7 Z0", "line 2: RAPID X1 Y7 Z0",
          "line 6: RAPID X2 Y7 Z0", "line 11: RAPID X2 Y8 Z0"}},
        {"recursion counts down",
         "O1 sub\nO2 if [#1 GT 0]\nG0 X#1\nO1 call [#1 - 1]\nO2 endif\nO1 endsub\nO1 call [2]",
         {"line 3: RAPID X2 Y0 Z0", "line 3: RAPID X1 Y0 Z0"}},
        {"M30 inside a subroutine ends the program",
         "O1 sub\nG0 X1\nM30\nO1 endsub\nO1 call\nG0 X5",
         {"line 2: RAPID X1 Y0 Z0", "line 3: end M30"}},
        {"block numbers before O words",
         "N10 O1 sub\nN20 G0 X1\nN30 O1 endsub\nN40 O1 call",
         {"line 2: RAPID X1 Y0 Z0"}},
    });
}

// The recursion and loop rows only terminate because each body changes the value its test reads.
TEST(GcodeControl, BranchesAndLoops) {
    const char* ifChain =
        "O1 if [#1 EQ 1]\nG0 X1\nO1 elseif [#1 EQ 2]\nG0 X2\nO1 elseif [#1 EQ 3]\nG0 X3\n"
        "O1 else\nG0 X4\nO1 endif\nG0 Y1";
    // In the break and continue row #1 runs 1, 2, 3, 4: at 2 the move is skipped and at 4 the loop
    // is left, so only X1 and X3 appear before Y9; in the repeat-continue row every turn is
    // skipped, so X stays 0. Under G91 each X1 adds 1, which is why the repeat rows count X1, X2,
    // X3.
    RunTable({
        {"if taken",
         (std::string("#1=1\n") + ifChain).c_str(),
         {"line 3: RAPID X1 Y0 Z0", "line 11: RAPID X1 Y1 Z0"}},
        {"second elseif taken",
         (std::string("#1=3\n") + ifChain).c_str(),
         {"line 7: RAPID X3 Y0 Z0", "line 11: RAPID X3 Y1 Z0"}},
        {"else taken",
         (std::string("#1=7\n") + ifChain).c_str(),
         {"line 9: RAPID X4 Y0 Z0", "line 11: RAPID X4 Y1 Z0"}},
        {"if without else, not taken",
         "O1 if [0]\nG0 X1\nO1 endif\nG0 Y1",
         {"line 4: RAPID X0 Y1 Z0"}},
        {"while counts up",
         "#1 = 0\nO1 while [#1 LT 3]\n  G0 X#1\n  #1 = [#1 + 1]\nO1 endwhile",
         {"line 3: RAPID X0 Y0 Z0", "line 3: RAPID X1 Y0 Z0", "line 3: RAPID X2 Y0 Z0"}},
        {"while that never runs",
         "O1 while [0]\nG0 X1\nO1 endwhile\nG0 Y1",
         {"line 4: RAPID X0 Y1 Z0"}},
        {"do runs once before its test",
         "#1 = 5\nO1 do\nG0 X#1\n#1 = [#1 + 1]\nO1 while [#1 LT 3]",
         {"line 3: RAPID X5 Y0 Z0"}},
        {"do-while loops",
         "#1 = 0\nO1 do\n#1 = [#1 + 1]\nG0 X#1\nO1 while [#1 LT 2]",
         {"line 4: RAPID X1 Y0 Z0", "line 4: RAPID X2 Y0 Z0"}},
        {"repeat",
         "G91\nO1 repeat [3]\nG0 X1\nO1 endrepeat",
         {"line 3: RAPID X1 Y0 Z0", "line 3: RAPID X2 Y0 Z0", "line 3: RAPID X3 Y0 Z0"}},
        {"repeat zero times",
         "O1 repeat [0]\nG0 X1\nO1 endrepeat\nG0 Y1",
         {"line 4: RAPID X0 Y1 Z0"}},
        {"nested repeats",
         "G91\nO1 repeat [2]\nO2 repeat [2]\nG0 X1\nO2 endrepeat\nG0 Y1\n"
         "O1 endrepeat",
         {"line 4: RAPID X1 Y0 Z0", "line 4: RAPID X2 Y0 Z0", "line 6: RAPID X2 Y1 Z0",
          "line 4: RAPID X3 Y1 Z0", "line 4: RAPID X4 Y1 Z0", "line 6: RAPID X4 Y2 Z0"}},
        {"break and continue",
         "#1 = 0\nO1 while [1]\n#1 = [#1 + 1]\nO2 if [#1 EQ 2]\nO1 continue\nO2 endif\n"
         "O3 if [#1 GT 3]\nO1 break\nO3 endif\nG0 X#1\nO1 endwhile\nG0 Y9",
         {"line 10: RAPID X1 Y0 Z0", "line 10: RAPID X3 Y0 Z0", "line 12: RAPID X3 Y9 Z0"}},
        {"continue in a repeat counts the turn",
         "G91\nO1 repeat [3]\nO2 if [1]\nO1 continue\nO2 endif\nG0 X1\nO1 endrepeat\nG0 Y1",
         {"line 8: RAPID X0 Y1 Z0"}},
    });
}

// An unclosed block is reported at the line of its opening word; other structural errors at the
// line of the offending word.
TEST(GcodeControl, BrokenBlocksAndEndlessLoopsAreRefusedNamingTheLine) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"G0 X1\nO1 if [1]\nO2 endif", "line 3: O2 endif does not close O1 if (line 2)"},
        {"O1 endwhile", "line 1: O1 endwhile closes nothing"},
        {"O1 while [1]\nG0 X1", "line 1: O1 while has no endwhile"},
        {"O1 do\nG0 X1", "line 1: O1 do has no while"},
        {"O1 if [1]\nO1 else\nO1 else\nO1 endif", "line 3: O1 else after its else"},
        {"O1 sub\nO2 sub\nO2 endsub\nO1 endsub",
         "line 2: O2 sub inside O1 sub: subroutines do not nest"},
        {"O1 sub\nO1 endsub\nO1 sub\nO1 endsub", "line 3: O1 sub is defined twice (line 1)"},
        {"O1 break", "line 1: O1 break is outside any O1 loop"},
        {"O1 sub\nO2 return\nO1 endsub", "line 2: O2 return is outside any O2 sub"},
        {"O1 frobnicate", "line 1: O1 frobnicate: not an O-word control word"},
        {"O1 sub G0\nO1 endsub", "line 1: words after O1 sub"},
        {"O<a>", "line 1: O<a> needs a word such as sub, call or if"},
        {"G0 X1\nO7 call", "line 2: O7 call: no O7 sub in the program"},
        {"O1 if 1\nO1 endif", "line 1: O1 needs its condition in brackets"},
        {"O1 if [1] G0 X1\nO1 endif", "line 1: words after O1's condition"},
        {"O1 sub\nO1 endsub\nO1 call 5",
         "line 3: a call takes its arguments in brackets: [1.5] [2]"},
        {"G0 X1 O1", "line 1: an O word shares its line with other words"},
        {"G0 X1\nO1 while [1]\nG0 X2\nO1 endwhile",
         "line 2: O1 has looped 100000 times without ending: refused as a loop that does not "
         "end"},
        {"O1 do\nO1 while [1]",
         "line 1: O1 has looped 100000 times without ending: refused as a loop that does not "
         "end"},
        {"O1 repeat [1000000]\nO1 endrepeat", "line 1: O1 repeat 1000000: more than 100000 times"},
        {"O1 sub\nO1 call\nO1 endsub\nO1 call",
         "line 2: O1 call: calls nest deeper than 50 (a recursion that does not end?)"},
    };
    // Same check as for the parameter errors: the result must be the single ERROR step and nothing
    // else.
    for (const auto& c : cases) {
        EXPECT_EQ(Read(c.first), std::vector<std::string>{std::string("ERROR ") + c.second})
            << c.first;
    }
}

}  // namespace
