// Test moves end to end: the host program with the embedded simulator runs each script of
// tests/ui/testmotion/ on the example mill profile, on a loopback network of its own
// (127.97.N.0/24). A run passes when every expect and wait held and the board saw no protocol
// violation; the test move's exports are read back against what the capture printed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/HostProgramRun.h"
#include "tests/support/ScriptChecks.h"
#include "ui/MotorGraphCsv.h"

namespace {

using testsupport::HostProgramFolder;
using testsupport::HostRun;

struct Script {
    const char* file;
    int network;  // 127.97.N.0/24
};

HostRun RunScript(const HostProgramFolder& folder, const Script& script) {
    return folder.Run(KORVO_HOST_EXE, "127.97." + std::to_string(script.network),
                      std::string(OSTREL_SOURCE_DIR "/tests/ui/testmotion/") + script.file);
}

void ExpectClean(const HostRun& run) { EXPECT_TRUE(testsupport::ScriptHeld(run)); }

class TestMoveScript : public ::testing::TestWithParam<Script> {};

TEST_P(TestMoveScript, EveryCheckHoldsOnBothSides) {
    const HostProgramFolder folder(OSTREL_SOURCE_DIR);
    ExpectClean(RunScript(folder, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Scripts, TestMoveScript,
                         ::testing::Values(Script{"test-move-pid.kscript", 2},
                                           Script{"test-move-refusals.kscript", 3},
                                           Script{"test-move-stop.kscript", 4}),
                         [](const ::testing::TestParamInfo<Script>& info) {
                             return testsupport::ScriptTestName(info.param.file);
                         });

// The values "print graph-samples 0" wrote, in order.
std::vector<size_t> PrintedSamples(const std::string& out) {
    std::vector<size_t> counts;
    std::istringstream lines(out);
    const std::string key = "graph-samples 0 = ";
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key, 0) == 0) counts.push_back(std::stoul(line.substr(key.size())));
    return counts;
}

std::vector<ostrel::testmotion::GraphSample> ReadCsv(const HostProgramFolder& folder,
                                                     const std::string& name) {
    std::istringstream text(folder.Read(name));
    std::vector<ostrel::testmotion::GraphSample> samples;
    std::string error;
    EXPECT_TRUE(ostrel::testmotion::ReadMotorGraphCsv(text, &samples, &error)) << name << error;
    return samples;
}

TEST(TestMoveExport, WritesTheCapturedSamplesAsCsvAndTheGraphAsPng) {
    const HostProgramFolder folder(OSTREL_SOURCE_DIR);
    const HostRun run = RunScript(folder, Script{"test-move.kscript", 1});
    ExpectClean(run);
    const std::vector<size_t> printed = PrintedSamples(run.out);
    ASSERT_EQ(printed.size(), 2u) << run.out;

    const auto first = ReadCsv(folder, "first.csv");
    ASSERT_EQ(first.size(), printed[0]);
    EXPECT_EQ(first.back().command, 10000.0f);
    EXPECT_EQ(first.back().actual, 10000);
    // The motor lags its command while it cruises, and moves at 600 units/min.
    const auto& mid = first[first.size() / 2];
    EXPECT_GT(mid.command - static_cast<float>(mid.actual), 20.0f);
    EXPECT_NEAR(mid.speed, 600.0, 61.0);

    // The second capture holds only its own move: from 10 back to 0.
    const auto second = ReadCsv(folder, "second.csv");
    ASSERT_EQ(second.size(), printed[1]);
    EXPECT_GT(second.front().actual, 9900);
    EXPECT_EQ(second.back().command, 0.0f);

    const std::string png = folder.Read("first.png");
    ASSERT_GT(png.size(), 1000u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

}  // namespace
