// The wire of whole runs, compared with checked-in texts: the host program with the embedded
// simulator runs a script with --record, and the record's run-independent part
// (sim/WireStableText.h: no times, status reports, session ids or block framing) must equal
// golden/NAME.txt line for line. A shifted field, a changed record value, a reordered download
// or a vector that moves shows as a diff naming the line.
//
// After a deliberate change of the wire, OSTREL_UPDATE_GOLDEN=1 rewrites the texts (then read
// the diff before committing it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/WireStableText.h"
#include "tests/support/FileText.h"
#include "tests/support/HostProgramRun.h"

namespace {

using testsupport::HostProgramFolder;
using testsupport::HostRun;

struct GoldenRun {
    const char* name;     // golden/NAME.txt
    const char* script;   // relative to the source tree
    const char* network;  // the run's own loopback /24
    const char* program;  // part program the script runs, or null
    // The run's profile: the example mill's with this text replaced by the next (or as it is).
    const char* profileText = nullptr;
    const char* profileReplacement = nullptr;
};

// gtest names the case by this rather than by the struct's bytes.
void PrintTo(const GoldenRun& run, std::ostream* out) { *out << run.name; }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The first lines where the two texts part, with a little context, for the failure message.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
    const auto a = Lines(expected), b = Lines(actual);
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    std::ostringstream out;
    out << "first difference at line " << i + 1 << " (golden " << a.size() << " lines, run "
        << b.size() << ")\n";
    for (size_t k = i; k < i + 3; ++k) {
        if (k > i && k < a.size() && k < b.size() && a[k] == b[k]) {
            out << "  " << a[k] << "\n";
            continue;
        }
        if (k < a.size()) out << "- " << a[k] << "\n";
        if (k < b.size()) out << "+ " << b[k] << "\n";
    }
    return out.str();
}

class WireGolden : public ::testing::TestWithParam<GoldenRun> {};

TEST_P(WireGolden, TheDecodedWireEqualsTheCheckedInText) {
    const GoldenRun& run = GetParam();
    const HostProgramFolder folder(OSTREL_SOURCE_DIR);
    if (run.profileText != nullptr) {
        std::string profile = folder.Read("mill3.ini");
        const size_t at = profile.find(run.profileText);
        ASSERT_NE(at, std::string::npos) << run.profileText;
        profile.replace(at, std::string(run.profileText).size(), run.profileReplacement);
        ASSERT_TRUE(folder.Add("mill3.ini", profile));
    }
    if (run.program != nullptr) {
        ASSERT_TRUE(folder.Copy(std::string(OSTREL_SOURCE_DIR "/") + run.program, run.program));
    }
    const HostRun host = folder.Run(KORVO_HOST_EXE, run.network,
                                    std::string(OSTREL_SOURCE_DIR "/") + run.script,
                                    "--record wire.txt");
    // A failed run still has its wire compared: the diff is often the clearer message.
    EXPECT_EQ(host.exitCode, 0) << host.out << host.err;
    EXPECT_EQ(host.err.find("violation"), std::string::npos) << host.err;

    const std::string record = folder.Read("wire.txt");
    ASSERT_FALSE(record.empty());
    const std::string actual = sim::StableWireText(record);
    const std::string goldenPath = std::string(OSTREL_WIRE_DIR "/golden/") + run.name + ".txt";
    const char* update = std::getenv("OSTREL_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        ASSERT_TRUE(testsupport::WriteFile(goldenPath, actual)) << goldenPath;
        GTEST_SKIP() << "rewrote " << goldenPath;
    }
    const std::string golden = testsupport::ReadFile(goldenPath);
    ASSERT_FALSE(golden.empty()) << goldenPath << " is missing (OSTREL_UPDATE_GOLDEN=1 writes it)";
    if (golden != actual) {
        // Kept for a look at the whole text beside the golden one.
        const std::string kept = std::string("/tmp/ostrel-wire-") + run.name + ".txt";
        testsupport::WriteFile(kept, actual);
        ADD_FAILURE() << run.name << ": the wire differs from " << goldenPath << " (this run: "
                      << kept << ")\n"
                      << FirstDifference(golden, actual);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WireGolden,
    ::testing::Values(
        GoldenRun{"demo", "examples/demo.kscript", "127.110.0", "examples/demo-part.nc"},
        GoldenRun{"thread_tap", "examples/thread-tap.kscript", "127.110.1",
                  "examples/thread-tap.nc"},
        GoldenRun{"arm_refused", "tests/wire/arm-refused.kscript", "127.110.2", nullptr,
                  "ControlOutputIndex=3", "ControlOutputIndex=1"},
        GoldenRun{"homing_fault", "tests/wire/homing-fault.kscript", "127.110.3", nullptr}),
    [](const ::testing::TestParamInfo<GoldenRun>& info) { return std::string(info.param.name); });

}  // namespace
