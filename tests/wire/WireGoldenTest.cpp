// The wire of whole runs, compared with checked-in texts: the host program with the embedded
// simulator runs a script with --record, and the record's run-independent part
// (sim/WireStableText.h: no times, status reports, session ids or block framing) must equal
// golden/NAME.txt line for line. A shifted field, a changed record value, a reordered download
// or a vector that moves shows as a diff naming the line.
//
// The same runs write a pcap capture too; for the demo and the homing run tshark with the
// board protocol's dissector (tools/ostrel-dissector.lua) must read every frame as the record
// has it: the command's name and answer, sessions, the status report's positions and homing
// word, the homing request, the motor records' scale and every motion vector's number and
// positions, with no frame marked malformed. Without tshark that part is skipped with a
// message (tools/bootstrap.sh installs it).
//
// After a deliberate change of the wire, OSTREL_UPDATE_GOLDEN=1 rewrites the texts (then read
// the diff before committing it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/WireStableText.h"
#include "tests/support/FileText.h"
#include "tests/support/HostProgramRun.h"
#include "tests/wire/Tshark.h"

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
    bool dissect = false;  // the capture read by tshark as well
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

bool SameNumbers(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const double scale = std::max(1.0, std::max(std::fabs(a[i]), std::fabs(b[i])));
        if (std::fabs(a[i] - b[i]) > 1e-6 * scale) return false;
    }
    return true;
}

// The vectors of a record line's motion block: numbers, then all positions in order.
void RecordVectors(const std::string& line, std::vector<double>* numbers,
                   std::vector<double>* positions) {
    for (size_t at = line.find(" v#"); at != std::string::npos; at = line.find(" v#", at + 1)) {
        numbers->push_back(std::strtod(line.c_str() + at + 3, nullptr));
        const size_t open = line.find('[', at), close = line.find(']', at);
        const auto p = wiretest::Numbers(line.substr(open, close - open + 1));
        positions->insert(positions->end(), p.begin(), p.end());
    }
}

void ExpectTheDissectorReadsTheRecord(const std::string& capture, const std::string& record) {
    const std::string tshark = wiretest::FindTshark();
    if (tshark.empty()) {
        std::printf(
            "[ skipped ] tshark is not installed (tools/bootstrap.sh installs it): the "
            "capture was not read with the dissector\n");
        return;
    }
    // Field by field against the record line of the same frame. Columns:
    const std::vector<std::string> fields = {
        "ostrel.name",                                  // 0
        "ostrel.reply",                                 // 1
        "ostrel.session",                               // 2
        "ostrel.status_report.position",                // 3
        "ostrel.status_report.homing_word",             // 4
        "ostrel.motion.vector_number",                  // 5
        "ostrel.motion.position",                       // 6
        "ostrel.start_homing.velocity",                 // 7
        "ostrel.start_homing.flags",                    // 8
        "ostrel.start_homing.motor",                    // 9
        "ostrel.download_axis_config.counts_per_unit",  // 10
        "ostrel.output_update.control_word",            // 11
    };
    std::string errors;
    const auto rows = wiretest::TsharkFields(tshark, capture, fields, "", &errors);
    EXPECT_EQ(errors, "") << "tshark: " << errors;
    const auto lines = Lines(record);
    ASSERT_EQ(rows.size(), lines.size()) << "frames in the capture against lines in the record";

    int mismatches = 0;
    auto expect = [&](bool same, size_t frame, const std::string& what, const std::string& line,
                      const std::string& seen) {
        if (same || ++mismatches > 5) return;
        ADD_FAILURE() << "frame " << frame + 1 << ": " << what << " reads " << seen
                      << " where the record has\n  " << line;
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        ASSERT_EQ(row.size(), fields.size()) << "frame " << i + 1;
        const std::string& line = lines[i];
        std::istringstream words(line);
        std::string time, direction, board, name, answer;
        words >> time >> direction >> board >> name >> answer;
        expect(row[0] == name, i, "the name", line, row[0]);
        const bool isAnswer = answer == "accepted" || answer == "refused";
        expect(row[1] == (isAnswer ? answer : ""), i, "the answer", line, row[1]);
        if (isAnswer) continue;
        const std::string session = wiretest::RecordField(line, "sessionId");
        if (!session.empty() && name != "ARM_DRIVES") {
            expect(SameNumbers(wiretest::Numbers(row[2]), wiretest::Numbers(session)), i,
                   "the session", line, row[2]);
        }
        if (name == "STATUS_REPORT") {
            expect(SameNumbers(wiretest::Numbers(row[3]),
                               wiretest::Numbers(wiretest::RecordField(line, "position"))),
                   i, "the positions", line, row[3]);
            expect(SameNumbers(wiretest::Numbers(row[4]),
                               wiretest::Numbers(wiretest::RecordField(line, "homingWord"))),
                   i, "the homing word", line, row[4]);
        }
        if (name == "OUTPUT_UPDATE" || name == "MOTION_DATA") {
            std::vector<double> numbers, positions;
            RecordVectors(line, &numbers, &positions);
            expect(SameNumbers(wiretest::Numbers(row[5]), numbers), i, "the vector numbers", line,
                   row[5]);
            expect(SameNumbers(wiretest::Numbers(row[6]), positions), i, "the vector positions",
                   line, row[6]);
        }
        if (name == "OUTPUT_UPDATE") {
            expect(SameNumbers(wiretest::Numbers(row[11]),
                               wiretest::Numbers(wiretest::RecordField(line, "controlWord"))),
                   i, "the control word", line, row[11]);
        }
        if (name == "START_HOMING") {
            for (const auto& [column, field] :
                 {std::pair<int, const char*>{7, "velocity"}, {8, "flags"}, {9, "motor"}}) {
                expect(SameNumbers(wiretest::Numbers(row[static_cast<size_t>(column)]),
                                   wiretest::Numbers(wiretest::RecordField(line, field))),
                       i, field, line, row[static_cast<size_t>(column)]);
            }
        }
        if (name == "DOWNLOAD_AXIS_CONFIG") {
            expect(SameNumbers(wiretest::Numbers(row[10]),
                               wiretest::Numbers(wiretest::RecordField(line, "countsPerUnit"))),
                   i, "counts per unit", line, row[10]);
        }
    }
    EXPECT_EQ(mismatches, 0);

    // No frame of a clean run is marked.
    const auto marked = wiretest::TsharkFields(
        tshark, capture, {"frame.number", "ostrel.name", "_ws.expert.message"},
        "ostrel.malformed || ostrel.irregular || _ws.malformed", &errors);
    EXPECT_TRUE(marked.empty()) << marked.size() << " frames marked, the first: frame "
                                << marked.front()[0] << " " << marked.front()[1] << ": "
                                << marked.front()[2];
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
    const HostRun host =
        folder.Run(KORVO_HOST_EXE, run.network, std::string(OSTREL_SOURCE_DIR "/") + run.script,
                   "--record wire.txt --pcap wire.pcap");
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
        ADD_FAILURE() << run.name << ": the wire differs from " << goldenPath
                      << " (this run: " << kept << ")\n"
                      << FirstDifference(golden, actual);
    }
    if (run.dissect) ExpectTheDissectorReadsTheRecord(folder.Path() + "/wire.pcap", record);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WireGolden,
    ::testing::Values(GoldenRun{"demo", "examples/demo.kscript", "127.110.0",
                                "examples/demo-part.nc", nullptr, nullptr, true},
                      GoldenRun{"thread_tap", "examples/thread-tap.kscript", "127.110.1",
                                "examples/thread-tap.nc"},
                      GoldenRun{"arm_refused", "tests/wire/arm-refused.kscript", "127.110.2",
                                nullptr, "ControlOutputIndex=3", "ControlOutputIndex=1"},
                      GoldenRun{"homing_fault", "tests/wire/homing-fault.kscript", "127.110.3",
                                nullptr, nullptr, nullptr, true}),
    [](const ::testing::TestParamInfo<GoldenRun>& info) { return std::string(info.param.name); });

}  // namespace
