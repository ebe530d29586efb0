// The demo end to end: the host program with the embedded simulator runs examples/demo.kscript
// on the example mill profile, as tools/run-demo.sh does, on a loopback network of its own.
// The instance must connect, arm when the script enables the machine, show the live status
// line, run the example part program to its end without an underrun or a fault, disarm and
// stop, with exit code 0 and no protocol violation seen by the board.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/HostProgramRun.h"

namespace {

using testsupport::HostProgramFolder;
using testsupport::HostRun;

TEST(Demo, ConnectsArmsShowsTheStatusDisarmsAndStops) {
    const HostProgramFolder folder(OSTREL_SOURCE_DIR);
    // The script names its part program relative to where the host program starts.
    ASSERT_TRUE(folder.Copy(OSTREL_SOURCE_DIR "/examples/demo-part.nc", "examples/demo-part.nc"));
    const HostRun run =
        folder.Run(KORVO_HOST_EXE, "127.71.0", OSTREL_SOURCE_DIR "/examples/demo.kscript");
    const std::string& out = run.out;
    const std::string& err = run.err;

    EXPECT_EQ(run.exitCode, 0) << out << err;
    EXPECT_EQ(err.find("FAIL"), std::string::npos) << err;
    EXPECT_EQ(err.find("violation"), std::string::npos) << err;

    // Armed while enabled, with status reports flowing; disarmed after the disable.
    const size_t enable = out.find("== enable");
    const size_t disable = out.find("== disable");
    ASSERT_NE(enable, std::string::npos) << out;
    ASSERT_NE(disable, std::string::npos) << out;
    const size_t armed = out.find("connected, enabled, board armed", enable);
    EXPECT_LT(armed, disable) << out;
    EXPECT_NE(out.find("disabled, board disarmed", disable), std::string::npos) << out;
    EXPECT_NE(out.find("reports/s, positions 0=0 1=0 2=0 3=0"), std::string::npos) << out;

    // The part program ran to its end, every vector in time.
    const size_t program = out.find("== program");
    ASSERT_NE(program, std::string::npos) << out;
    EXPECT_LT(out.find("program 0: done at line 41 (end M30)", program), disable) << out;
    EXPECT_LT(out.find("program 0: moves 35 of 35", program), disable) << out;
    EXPECT_LT(out.find("program 0: underruns 0", program), disable) << out;
    EXPECT_LT(out.find("program 0: faults 0", program), disable) << out;
}

}  // namespace
