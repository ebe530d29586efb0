// A part program end to end: the host program reads it, feeds the host planner, the real
// plug-in streams the motion to the embedded simulator running the example mill, and the
// positions the plug-in reports back must be the program's end point. A program the reader
// refuses queues nothing; a host stop in the middle ends the run naming the line, with the
// rest dropped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/gcode/ArmedMill.h"
#include "tests/support/HostProgramRun.h"

namespace {

using testsupport::HostProgramFolder;
using testsupport::HostRun;

using gcodetest::kArmedMill;

HostRun HostWithSim(const std::string& subnet, const std::string& script,
                    const std::vector<std::pair<std::string, std::string>>& files) {
    const HostProgramFolder folder(OSTREL_SOURCE_DIR);
    for (const auto& f : files) EXPECT_TRUE(folder.Add(f.first, f.second));
    EXPECT_TRUE(folder.Add("run.kscript", script));
    return folder.Run(KORVO_HOST_EXE, subnet.substr(0, subnet.rfind('.')), "run.kscript");
}

TEST(ProgramRun, ATinyProgramRunsToItsEndAndThePlugInReportsItsEndPoint) {
    // Feeds only; an arc, a synchronised and an immediate output, the spindle on and off.
    const std::string tiny =
        "%\r\nG21 G90 G17\r\nS1000 M3\r\nM62 P2\r\nG1 X2 Y1 F1200\r\nG2 X4 Y1 I1 J0\r\n"
        "M64 P5\r\nG1 Z0.5 F60\r\nM5\r\nM30\r\n%";
    const std::string script = std::string(kArmedMill) +
                               "mark\n"
                               "program-run 0 bad.nc\n"
                               "expect program-state 0 == refused\n"
                               "expect program-error 0 == \"line 3: G71 is not supported\"\n"
                               "expect planner 0 == 0\n"
                               "program-run 0 tiny.nc ms=30000\n"
                               "expect program-state 0 == done\n"
                               "expect program-error 0 == \"\"\n"
                               "expect program-line 0 == 10\n"
                               "expect program-percent 0 == 100\n"
                               "print position 0 0\n"
                               "print position 0 1\n"
                               "print position 0 2\n"
                               "print position 0 3\n"
                               "expect io 0 \"[P11] Output 5\" == 1\n"
                               // The board switched output 2 at its vector and output 5 at once.
                               "wait 2000 board-outputs 0 == 36\n"
                               "expect signal 0 SPINDLE_ON == 0\n"
                               "expect spindle-rpm 0 == 1000\n"
                               "expect events koMotionGetSyncOutput >= 1\n";
    const HostRun r = HostWithSim("127.86.0.0", script,
                                  {{"tiny.nc", tiny}, {"bad.nc", "G0 X1\nG1 X2 F100\nG71 X1\n"}});
    // The refused program is the run's one failure.
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("program-run bad.nc: line 3: G71 is not supported"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("FAIL run.kscript:1"), r.err.find("FAIL run.kscript:12")) << r.err;

    // The plug-in's positions, counts: X 4 mm and Y 1 mm at 1000 counts/mm (Y's slave at
    // 2000), Z 0.5 mm on the stepper, within its settling slack.
    auto position = [&](int motor) {
        const std::string key = "position 0 " + std::to_string(motor) + " = ";
        const size_t at = r.out.find(key);
        return at == std::string::npos ? -1e9 : std::atof(r.out.c_str() + at + key.size());
    };
    EXPECT_NEAR(position(0), 4000, 5) << r.out;
    EXPECT_NEAR(position(1), 1000, 5) << r.out;
    EXPECT_NEAR(position(2), 500, 5) << r.out;
    EXPECT_NEAR(position(3), 2000, 10) << r.out;

    // The actions in order, then the summary with every line.
    const size_t on = r.out.find("program 0: line 3: spindle CW 1000 rpm");
    const size_t output = r.out.find("program 0: line 7: output 5 on");
    const size_t off = r.out.find("program 0: line 9: spindle off");
    const size_t done = r.out.find("program 0: done at line 10 (end M30)");
    ASSERT_NE(on, std::string::npos) << r.out;
    EXPECT_LT(on, output);
    EXPECT_LT(output, off);
    EXPECT_LT(off, done) << r.out;
    for (const char* line :
         {"program 0: moves 3 of 3\n", "program 0: vectors ", "program 0: compression ",
          "program 0: max following error ", "program 0: underruns ", "program 0: faults 0\n"}) {
        EXPECT_NE(r.out.find(line, done), std::string::npos) << line << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find("program 0: vectors -"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("violation"), std::string::npos) << r.err;
}

TEST(ProgramRun, AHostStopEndsTheRunNamingTheLineAndDropsTheRest) {
    // Slow moves, one second each: the stop comes in the middle of the second (line 4).
    const std::string slow = "S1000 M3\nG1 X5 F300\nM64 P1\nG1 Y5\nM64 P2\nG1 X0\nM30\n";
    const std::string script = std::string(kArmedMill) +
                               "program-run 0 slow.nc nowait\n"
                               "wait 5000 program-line 0 == 4\n"
                               "sleep 300\n"
                               "expect program-state 0 == running\n"
                               "program-stop 0\n"
                               "expect program-state 0 == stopped\n"
                               "expect program-error 0 contains \"stopped by the host\"\n"
                               "expect planner 0 == 0\n"
                               "expect io 0 \"[P11] Output 1\" == 1\n"
                               "expect io 0 \"[P11] Output 2\" == 0\n"
                               "flush\n"
                               "expect signal 0 SPINDLE_ON == 0\n"
                               "print position 0 0\n"
                               "print position 0 1\n";
    const HostRun r = HostWithSim("127.86.1.0", script, {{"slow.nc", slow}});
    // A stop by the host is not a failure.
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("program 0: stopped at line 4: stopped by the host; the rest dropped"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("program 0: moves 1 of 3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("program 0: spindle off (the run ended early)"), std::string::npos)
        << r.out;
    // X reached its 5 mm; Y stopped short of 5 mm and nothing after it ran.
    auto position = [&](int motor) {
        const std::string key = "position 0 " + std::to_string(motor) + " = ";
        const size_t at = r.out.find(key);
        return at == std::string::npos ? -1e9 : std::atof(r.out.c_str() + at + key.size());
    };
    EXPECT_NEAR(position(0), 5000, 5) << r.out;
    EXPECT_LT(position(1), 4900) << r.out;
    EXPECT_GT(position(1), 0) << r.out;
}

// The operator disables the machine in the middle (as a board fault does through the
// plug-in's error report): the run ends naming the line, the rest dropped, and the script
// counts it as a failure.
TEST(ProgramRun, ADisabledMachineEndsTheRunNamingTheLine) {
    const std::string slow = "G1 X5 F300\nM64 P1\nG1 Y5\nM64 P2\nG1 X0\nM30\n";
    const std::string script = std::string(kArmedMill) +
                               "program-run 0 slow.nc nowait\n"
                               "wait 5000 program-line 0 == 3\n"
                               "disable 0\n"
                               "program-wait 0 10000\n"
                               "expect program-state 0 == stopped\n"
                               "expect io 0 \"[P11] Output 2\" == 0\n";
    const HostRun r = HostWithSim("127.86.2.0", script, {{"slow.nc", slow}});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(
        r.out.find("program 0: stopped at line 3: the machine was disabled; the rest dropped"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("FAIL run.kscript:14: program 0: stopped at line 3: the machine was "
                         "disabled"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("FAIL run.kscript:15"), std::string::npos) << r.err;
}

}  // namespace
