// Digital I/O, register values, MPGs and register reactions end to end: the host program with
// the embedded simulator runs each script of tests/runtime/io/ on the example mill profile,
// on a loopback network of its own (127.90.N.0/24). Every script checks a value on both sides,
// as the host holds it and as the board received or reported it; a run passes when every
// expect and wait held and the board saw no protocol violation.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/HostProgramRun.h"
#include "tests/support/ScriptChecks.h"

namespace {

using testsupport::HostProgramFolder;
using testsupport::HostRun;

struct Script {
    const char* file;
    int network;  // 127.90.N.0/24
};

class IoScript : public ::testing::TestWithParam<Script> {};

TEST_P(IoScript, EveryCheckHoldsOnBothSides) {
    const Script script = GetParam();
    const HostProgramFolder folder(OSTREL_SOURCE_DIR);
    const HostRun run =
        folder.Run(KORVO_HOST_EXE, "127.90." + std::to_string(script.network),
                   std::string(OSTREL_SOURCE_DIR "/tests/runtime/io/") + script.file);
    EXPECT_TRUE(testsupport::ScriptHeld(run));
}

INSTANTIATE_TEST_SUITE_P(Scripts, IoScript,
                         ::testing::Values(Script{"sync-outputs.kscript", 1},
                                           Script{"io-values.kscript", 2},
                                           Script{"mpgs.kscript", 3},
                                           Script{"registers.kscript", 4}),
                         [](const ::testing::TestParamInfo<Script>& info) {
                             return testsupport::ScriptTestName(info.param.file);
                         });

}  // namespace
