// Homing end to end: the host program with the embedded simulator runs each script of
// tests/cycles/homing/ on the example mill profile, on a loopback network of its own
// (127.92.N.0/24). A run passes when every expect and wait held and the board saw no protocol
// violation.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/HostProgramRun.h"
#include "tests/support/ScriptChecks.h"

namespace {

using testsupport::HostProgramFolder;
using testsupport::HostRun;

struct Script {
    const char* file;
    int network;  // 127.92.N.0/24
};

class HomingScript : public ::testing::TestWithParam<Script> {};

TEST_P(HomingScript, EveryCheckHoldsOnBothSides) {
    const Script script = GetParam();
    const HostProgramFolder folder(OSTREL_SOURCE_DIR);
    const HostRun run =
        folder.Run(KORVO_HOST_EXE, "127.92." + std::to_string(script.network),
                   std::string(OSTREL_SOURCE_DIR "/tests/cycles/homing/") + script.file);
    EXPECT_TRUE(testsupport::ScriptHeld(run));
}

INSTANTIATE_TEST_SUITE_P(Scripts, HomingScript,
                         ::testing::Values(Script{"home-all.kscript", 1},
                                           Script{"home-faults.kscript", 2}),
                         [](const ::testing::TestParamInfo<Script>& info) {
                             return testsupport::ScriptTestName(info.param.file);
                         });

}  // namespace
