// Spindle control, threading and rigid tapping end to end: the host program with the embedded
// simulator runs each script of tests/cycles/spindle/ on the example mill profile, on a loopback
// network of its own (127.94.N.0/24). A run passes when every expect and wait held and the board
// saw no protocol violation.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/HostProgramRun.h"
#include "tests/support/ScriptChecks.h"

namespace {

using testsupport::HostProgramFolder;
using testsupport::HostRun;

struct Script {
    const char* file;
    int network;  // 127.94.N.0/24
};

class SpindleScript : public ::testing::TestWithParam<Script> {};

TEST_P(SpindleScript, EveryCheckHoldsOnBothSides) {
    const Script script = GetParam();
    const HostProgramFolder folder(OSTREL_SOURCE_DIR);
    // The example part program that threads and taps.
    ASSERT_TRUE(folder.Copy(OSTREL_SOURCE_DIR "/examples/thread-tap.nc", "thread-tap.nc"));
    const HostRun run =
        folder.Run(KORVO_HOST_EXE, "127.94." + std::to_string(script.network),
                   std::string(OSTREL_SOURCE_DIR "/tests/cycles/spindle/") + script.file);
    EXPECT_TRUE(testsupport::ScriptHeld(run));
}

INSTANTIATE_TEST_SUITE_P(Scripts, SpindleScript,
                         ::testing::Values(Script{"analog-threading.kscript", 1},
                                           Script{"unipolar.kscript", 2},
                                           Script{"motor-spindle.kscript", 3},
                                           Script{"rigid-tap.kscript", 4},
                                           Script{"thread-tap-program.kscript", 5},
                                           Script{"spindle-across-enable.kscript", 6}),
                         [](const ::testing::TestParamInfo<Script>& info) {
                             return testsupport::ScriptTestName(info.param.file);
                         });

}  // namespace
