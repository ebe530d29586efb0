// The dry run without a board: korvo-host --check-program prints every move and action of a
// program and exits 0, or names the refusing line on standard error and exits 2; the machine's
// axes come from --check-axes and the tool table from --tools. The script's program-check reads
// for the instance's machine as the core describes it (axes, soft limits, offsets, home).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/FileText.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// The result of one dry run: the exit code and the full texts of standard output and standard
// error, which the tests compare word for word. exitCode stays -1 unless the process ended with a
// normal exit, so a run killed by a signal never matches the 0 or 2 the tests expect.
struct Checked {
    int exitCode = -1;
    std::string out;
    std::string err;
};

Checked Check(const std::string& program, const std::string& options = "",
              const std::string& tools = "", const std::string& mcodes = "") {
    char pattern[] = "/tmp/ostrel-gcode-check-XXXXXX";
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void. mkdtemp rewrites the six X's in place, which is why pattern is a writable
    // array.
    EXPECT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    WriteFile(dir + "/p.nc", program);
    if (!tools.empty()) WriteFile(dir + "/tools.txt", tools);
    if (!mcodes.empty()) WriteFile(dir + "/mcodes.txt", mcodes);
    // The shell does the redirection. The single quotes keep the directory and executable paths as
    // one word each. std::system returns a wait status, which is decoded below.
    const int status =
        std::system(("cd '" + dir + "' && '" KORVO_HOST_EXE "' --check-program p.nc " + options +
                     " > out.txt 2> err.txt")
                        .c_str());
    Checked c;
    // WEXITSTATUS has meaning only after WIFEXITED holds.
    c.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    c.out = ReadFile(dir + "/out.txt");
    c.err = ReadFile(dir + "/err.txt");
    // The directory is removed only after both output files have been read into c.
    std::system(("rm -rf '" + dir + "'").c_str());
    return c;
}

TEST(CheckProgram, ListsEveryStepAndTheTotals) {
    const Checked c = Check("S500 M3\nG1 X1 F100\nG2 X3 I1\nM64 P2\nM30\n");
    EXPECT_EQ(c.exitCode, 0) << c.err;
    EXPECT_EQ(c.out,
              "line 1: spindle CW 500 rpm\n"
              "line 2: LINE X1 Y0 Z0 F100\n"
              "line 3: ARC_CW X3 Y0 Z0 centre X2 Y0 plane 17 F100\n"
              "line 4: output 2 on\n"
              "line 5: spindle off\n"
              "line 5: end M30\n"
              "moves 2, actions 4, lines 5\n");
}

TEST(CheckProgram, RefusesNamingTheLineWithExitStatusTwo) {
    const Checked c = Check("G0 X1\nG0 A5\n");
    EXPECT_EQ(c.exitCode, 2);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "korvo-host: p.nc: line 2: axis A has no motors on this machine\n");
}

// --check-axes XYZA gives the machine an A axis. The tool table's comment line is skipped, and "4
// 12.5" gives tool 4 a length of 12.5, so G43 H4 with Z0 lists Z12.5.
TEST(CheckProgram, AxesAndToolTableFromTheOptions) {
    const Checked c = Check("G43 H4 G0 Z0 A90\n", "--check-axes XYZA --tools tools.txt",
                            "# tool length\n4 12.5\n");
    EXPECT_EQ(c.exitCode, 0) << c.err;
    EXPECT_EQ(c.out, "line 1: RAPID X0 Y0 Z12.5 A90\nmoves 1, actions 0, lines 1\n");
}

// --modal-at prints, after the unchanged listing, the modal state after each line asked for,
// (the leftward lead-in puts the tool 0.125 below the path: to the left going -X)
// once per time the line was read (a subroutine's line twice), and says when one never was.
TEST(CheckProgram, TheModalStateAtTheLinesAskedFor) {
    const std::string program =
        "O1 sub\nG91 G1 X#1 F200\nO1 endsub\nG20 M3 S800\nO1 call [1]\nO1 call [2]\n"
        "G41 D1 G90 G1 X0\nG40 M30\nG0 X9\n";
    const Checked c =
        Check(program, "--modal-at 2 --modal-at 7 --modal-at 9 --tools tools.txt", "1 0 0.25\n");
    EXPECT_EQ(c.exitCode, 0) << c.err;
    EXPECT_EQ(
        c.out,
        "line 4: spindle CW 800 rpm\n"
        "line 2: LINE X25.4 Y0 Z0 F5080\n"
        "line 2: LINE X76.2 Y0 Z0 F5080\n"
        "line 7: LINE X0 Y-0.125 Z0 F5080\n"
        "line 8: spindle off\n"
        "line 8: end M30\n"
        "moves 3, actions 3, lines 8\n"
        "modal after line 2: G1 G17 G20 G91 G91.1 G94 G54 G40 G49 G98 G64 T0 F200 S800 M3 M9\n"
        "modal after line 2: G1 G17 G20 G91 G91.1 G94 G54 G40 G49 G98 G64 T0 F200 S800 M3 M9\n"
        "modal after line 7: G1 G17 G20 G90 G91.1 G94 G54 G41 G49 G98 G64 T0 F200 S800 M3 M9 "
        "radius 0.125\n"
        "modal after line 9: not read\n");
}

// With no list, M31 refuses the program with exit code 2. A list that ignores M31 and M33 lets the
// run succeed, with the notices on standard error. Listing M8, which the reader handles itself,
// makes the list file refuse, and the error names mcodes.txt rather than p.nc.
TEST(CheckProgram, TheMachinesMCodeListFromTheOption) {
    const std::string program = "G1 X1 F100\nM31\nG1 X2\nM33\nM30\n";
    Checked c = Check(program);
    EXPECT_EQ(c.exitCode, 2);
    EXPECT_EQ(c.err, "korvo-host: p.nc: line 2: M31 is not supported\n");
    c = Check(program, "--mcodes mcodes.txt", "", "M31 ignore\nM33 ignore\n");
    EXPECT_EQ(c.exitCode, 0) << c.err;
    EXPECT_NE(c.err.find("line 2: M31 ignored on this machine"), std::string::npos) << c.err;
    EXPECT_NE(c.err.find("line 4: M33 ignored on this machine"), std::string::npos) << c.err;
    c = Check(program, "--mcodes mcodes.txt", "", "M8 ignore\n");
    EXPECT_EQ(c.exitCode, 2);
    EXPECT_EQ(c.err,
              "korvo-host: mcodes.txt: line 1: M8 is read by the reader and cannot be listed\n");
}

// This test runs a script through the host with the test plugin and the core library rather than
// the plain dry run. p.nc is read under instance 0's G55 X and G28 Z values, so G55 X1 lists X101
// and G28 lists Z-5. far.nc crosses the soft limit of 200 set for axis 0, and a.nc names an A axis
// the machine lacks.
TEST(CheckProgram, TheScriptsCheckReadsForTheInstancesMachine) {
    // ASSERT is allowed here because a TEST body returns void.
    char pattern[] = "/tmp/ostrel-gcode-check-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    WriteFile(dir + "/p.nc", "G55 G0 X1\nG28\n");
    WriteFile(dir + "/far.nc", "G0 X201\n");
    WriteFile(dir + "/a.nc", "G0 A1\n");
    WriteFile(dir + "/run.kscript",
              "var 0 5241 100\n"  // G55 X
              "var 0 5163 -5\n"   // G28 home Z
              "axis 0 0 limits -10 200\n"
              "program-check 0 p.nc\n"
              "program-check 0 far.nc\n"
              "program-check 0 a.nc\n");
    const int status =
        std::system(("cd '" + dir +
                     "' && '" KORVO_HOST_EXE "' --plugin '" KORVO_TEST_PLUGIN
                     "' --core '" KORVO_CORE_LIB "' --script run.kscript > out.txt 2> err.txt")
                        .c_str());
    const std::string out = ReadFile(dir + "/out.txt");
    const std::string err = ReadFile(dir + "/err.txt");
    std::system(("rm -rf '" + dir + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << out << err;  // the two refused programs
    // find rather than equality, because standard output also carries the refusal lines of the
    // other two checks.
    EXPECT_NE(
        out.find(
            "line 1: RAPID X101 Y0 Z0\nline 2: RAPID X0 Y0 Z-5\nmoves 2, actions 0, lines 2\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("program 0: refused: line 1: the move reaches X201 (machine), beyond the "
                       "soft limit 200"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("program 0: refused: line 1: axis A has no motors on this machine"),
              std::string::npos)
        << out;
    EXPECT_NE(err.find("FAIL run.kscript:5: program-check far.nc"), std::string::npos) << err;
}

}  // namespace
