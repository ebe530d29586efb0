// Torch height control against the spindle command, end to end: the host program with the
// embedded simulator runs tests/cycles/torch/torch-spindle.kscript on the example mill profile
// (loopback 127.89.1.0/24). A torch enable must leave the plug-in's spindle state in step with
// the board's field: no speed the host commanded before the torch comes back by itself, and the
// host's next command goes out even when it equals the value applied before the torch.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/HostProgramRun.h"

namespace {

using testsupport::HostProgramFolder;
using testsupport::HostRun;

TEST(TorchSpindleScript, TheTorchForgetsTheHostsSpeedAndTheNextCommandGoesOut) {
    const HostProgramFolder folder(OSTREL_SOURCE_DIR);
    const HostRun run = folder.Run(KORVO_HOST_EXE, "127.89.1",
                                   OSTREL_SOURCE_DIR "/tests/cycles/torch/torch-spindle.kscript");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.err.find("FAIL"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("violation"), std::string::npos) << run.err;
}

}  // namespace
