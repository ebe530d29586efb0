// Probing and torch height control end to end: the host program with the embedded simulator
// runs each script of tests/cycles/probe/ on the example mill profile, on a loopback network of
// its own (127.93.N.0/24), with the debug console on. A run passes when every expect and wait
// held, the board saw no protocol violation, and the console shows the traces that say how
// each cycle ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/HostProgramRun.h"

namespace {

using testsupport::HostProgramFolder;
using testsupport::HostRun;

struct Script {
    const char* file;
    int network;  // 127.93.N.0/24
    std::vector<const char*> traces;
    // The failures the script provokes on purpose (part programs that must fail), in order.
    std::vector<const char*> expectedFailures = {};
};

// The lines of `text` that report a failure.
std::vector<std::string> FailLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while ((at = text.find("FAIL ", at)) != std::string::npos) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at += 5;
    }
    return lines;
}

class ProbeScript : public ::testing::TestWithParam<Script> {};

TEST_P(ProbeScript, EveryCheckHoldsAndEachCycleEndsAsTraced) {
    const Script& script = GetParam();
    const HostProgramFolder folder(OSTREL_SOURCE_DIR);
    ASSERT_TRUE(folder.Copy(OSTREL_SOURCE_DIR "/examples/probe-surface.nc", "probe-surface.nc"));
    ASSERT_TRUE(folder.Copy(OSTREL_SOURCE_DIR "/tests/cycles/probe/probe-then-cut.nc",
                            "probe-then-cut.nc"));
    const HostRun run =
        folder.Run(KORVO_HOST_EXE, "127.93." + std::to_string(script.network),
                   std::string(OSTREL_SOURCE_DIR "/tests/cycles/probe/") + script.file);
    const std::string& err = run.err;

    const std::vector<std::string> failures = FailLines(err);
    if (script.expectedFailures.empty()) {
        EXPECT_EQ(run.exitCode, 0) << run.out << err;
        EXPECT_TRUE(failures.empty()) << err;
    } else {
        EXPECT_EQ(run.exitCode, 1) << run.out << err;
        ASSERT_EQ(failures.size(), script.expectedFailures.size()) << err;
        for (size_t i = 0; i < failures.size(); ++i) {
            EXPECT_NE(failures[i].find(script.expectedFailures[i]), std::string::npos)
                << failures[i];
        }
    }
    EXPECT_EQ(err.find("violation"), std::string::npos) << err;
    for (const char* trace : script.traces) {
        EXPECT_NE(err.find(trace), std::string::npos) << "missing trace: " << trace;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ProbeScript,
    ::testing::Values(
        Script{"probe-touch.kscript",
               1,
               {"Probing Message Sent: Input: 5, ActiveLow: 0", "Probe Digitize Triggered",
                "Probe Complete", "Probing Message Sent: Input: 6, ActiveLow: 1"}},
        Script{"probe-faults.kscript",
               2,
               {"Probe Stopped with no digitize",
                "ERROR starting Probing Sequence. Check if Digitize Input is currently active."}},
        Script{"probe-gcode.kscript",
               4,
               {"Probe Complete", "Probe Stopped with no digitize"},
               // The last program's end is the run's: the stylus touches already, and the program
               // stops at the probing line (the failure without contact is an expect of its own).
               {"program 0: stopped at line 8: the machine was disabled while probing"}},
        // A program moves by what it probed (read on after each touch).
        Script{"probe-then-cut.kscript", 5, {"Probe Complete"}},
        Script{"torch.kscript",
               3,
               {"Torch ENABLE Requested", "Torch ENABLE Setup started.", "THC Setup Sequence ended",
                "Torch DISABLED!!"}}),
    [](const ::testing::TestParamInfo<Script>& info) {
        return testsupport::ScriptTestName(info.param.file);
    });

}  // namespace
