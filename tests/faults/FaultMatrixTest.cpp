// The fault matrix (tests/faults/FaultRows.cpp): each row runs the host program with the real
// plug-in and the embedded simulator on a subnet of its own (127.110.N.0/24, N the row's
// place), arms the example mill, streams a part program, injects the row's fault at the
// program's third line and checks the row's end state. Each row is a test of its own, so ctest
// runs them side by side; each takes seconds (the rows that wait for the plug-in's five-second
// time-out a little more).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/faults/FaultRows.h"
#include "tests/gcode/ArmedMill.h"
#include "tests/support/HostProgramRun.h"

namespace {

using faultmatrix::FaultRow;
using testsupport::HostProgramFolder;
using testsupport::HostRun;

// Straight feeds of about a second each; the fault comes in line 3, which moves X alone for two
// seconds (Y at 0: the example mill's Y slave is synchronised to its master when the drives
// are armed again, which puts it right only at 0, see the report of the fault matrix).
constexpr const char* kProgram =
    "G21 G90 G17\nG1 X20 F1200\nG1 X0 F600\nG1 X20 Y20 F1200\nG1 X0 Y0\nG1 X20\nG1 X0\nM30\n";
constexpr const char* kShortProgram = "G21 G90\nG1 X5 F1200\nG1 X0\nM30\n";

std::string Script(const FaultRow& row) {
    std::ostringstream s;
    s << "profile 0 OSTREL_System_Config PollFrequency " << row.pollHz << "\n"
      << gcodetest::kArmedMill << "program-run 0 run.nc nowait\n"
      << "wait 10000 program-line 0 == 3\n"
      << "mark\n"
      << row.inject << "program-wait 0 40000\n";
    if (row.runsToEnd) {
        s << "expect program-state 0 == done\n"
             "expect enabled 0 == 1\n"
             "expect board-armed 0 == 1\n";
    } else {
        s << "expect program-state 0 == stopped\n"
             "expect enabled 0 == 0\n"
             "wait 3000 board-armed 0 == 0\n";
    }
    // The plug-in lost the board: it connects again once the board answers.
    if (row.reconnects) s << row.end << "wait 20000 calls koAxisDerefAll >= 2\n";
    // Ticks go on: nothing is reported again, the drives stay as they are.
    s << "sleep 1500\n";
    if (!row.runsToEnd) {
        s << "expect board-armed 0 == 0\n"
             "expect enabled 0 == 0\n";
    }
    if (!row.reconnects) s << row.end;
    if (!row.runsToEnd && row.laterEnableChecked) {
        // The operator enables: the board arms and a program runs.
        s << "enable 0\n"
             "wait 5000 board-armed 0 == 1\n"
             "wait 3000 error 0 == \"\"\n"
             "program-run 0 short.nc ms=30000\n"
             "expect program-state 0 == done\n";
    }
    return s.str();
}

// The texts the plug-in gave koCntlSetLastError over the whole run, in order, from the host
// program's event file (the core's own log keeps only the latest calls, fewer than a run makes).
std::vector<std::string> ReportedTexts(const std::string& path) {
    std::vector<std::string> texts;
    std::ifstream in(path);
    const std::string key = "\"text\":\"";
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"op\":\"koCntlSetLastError\"") == std::string::npos) continue;
        const size_t at = line.find(key);
        if (at == std::string::npos) continue;
        std::string text;
        for (size_t i = at + key.size(); i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                const char c = line[++i];
                text += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
            } else {
                text += line[i];
            }
        }
        texts.push_back(text);
    }
    return texts;
}

bool Matches(const std::string& expected, const std::string& text) {
    if (!expected.empty() && expected[0] == '*')
        return text.find(expected.substr(1)) != std::string::npos;
    return text == expected;
}

class FaultMatrix : public ::testing::TestWithParam<size_t> {};

TEST_P(FaultMatrix, EndsInTheStatedState) {
    const size_t index = GetParam();
    const FaultRow& row = faultmatrix::FaultRows()[index];
    const HostProgramFolder folder(OSTREL_SOURCE_DIR);
    ASSERT_TRUE(folder.Add("run.nc", kProgram));
    ASSERT_TRUE(folder.Add("short.nc", kShortProgram));
    ASSERT_TRUE(folder.Add("row.kscript", Script(row)));
    const HostRun r = folder.Run(KORVO_HOST_EXE, "127.110." + std::to_string(index + 1),
                                 "row.kscript", "--events events.jsonl");
    const std::vector<std::string> texts = ReportedTexts(folder.Path() + "/events.jsonl");
    const std::string all = r.out + r.err;
    SCOPED_TRACE(row.name + ": " + row.fault + "\n" + Script(row) + "\n" + r.out + r.err);

    // Every expect and wait held; a stopped program is the script's one failure.
    std::istringstream err(r.err);
    std::vector<std::string> failures;
    for (std::string line; std::getline(err, line);) {
        if (line.rfind("FAIL ", 0) == 0 || line.rfind("ERROR ", 0) == 0) failures.push_back(line);
    }
    if (row.runsToEnd) {
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(failures.empty());
        EXPECT_NE(r.out.find("program 0: done at line 8"), std::string::npos);
    } else {
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_NE(failures[0].find("program 0: stopped at line "), std::string::npos);
        // The run names the line it stopped at.
        EXPECT_TRUE(std::regex_search(
            r.out, std::regex("program 0: stopped at line [3-7]: the machine was disabled")));
        // The later program ran to its end.
        if (row.laterEnableChecked) {
            EXPECT_NE(r.out.find("program 0: done at line 4"), std::string::npos);
        }
    }
    // The board sees no protocol violation, except the gap in the vector numbers a lost,
    // repeated or swapped motion block leaves.
    bool streamBroken = false;
    for (const std::string& e : row.errors) {
        streamBroken |= e.find("out of sequence") != std::string::npos;
    }
    if (!streamBroken) {
        EXPECT_EQ(r.err.find("violation"), std::string::npos);
    }

    // The errors of the run: the row's, in order, each once. Every connection shows its
    // banner; an accepted arm clears the text.
    std::vector<std::string> reported;
    for (const std::string& t : texts) {
        if (t.empty() || t.rfind("OSTREL Plugin: ", 0) == 0) continue;
        reported.push_back(t);
    }
    std::string list;
    for (const std::string& t : texts) list += "  \"" + t + "\"\n";
    // The host program's shutdown stops the instance, which disconnects.
    std::vector<std::string> expected = row.errors;
    expected.push_back("ERROR: OSTREL disconnected");
    ASSERT_EQ(reported.size(), expected.size()) << list;
    for (size_t i = 0; i < reported.size(); ++i) {
        EXPECT_TRUE(Matches(expected[i], reported[i]))
            << "error " << i << ": \"" << reported[i] << "\"";
    }
    size_t banners = 0;
    for (const std::string& t : texts) banners += t.rfind("OSTREL Plugin: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(banners, row.reconnects ? 2u : 1u);
}

std::string RowName(const ::testing::TestParamInfo<size_t>& info) {
    return faultmatrix::FaultRows()[info.param].name;
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix,
                         ::testing::Range<size_t>(0, faultmatrix::FaultRows().size()), RowName);

// docs/fault-matrix.md is the rows as a table; OSTREL_WRITE_FAULT_MATRIX=1 writes it anew.
TEST(FaultMatrixDoc, TheCheckedInTableIsTheRows) {
    const std::string path = std::string(OSTREL_SOURCE_DIR) + "/docs/fault-matrix.md";
    const std::string table = faultmatrix::FaultMatrixMarkdown();
    if (const char* write = std::getenv("OSTREL_WRITE_FAULT_MATRIX"); write && *write == '1') {
        std::ofstream(path, std::ios::binary) << table;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(doc, table) << "docs/fault-matrix.md differs from the rows: run test_faults_matrix "
                             "with OSTREL_WRITE_FAULT_MATRIX=1";
}

// Every row has its own name and a rate the plug-in runs at.
TEST(FaultMatrixDoc, RowsHaveDistinctNames) {
    std::vector<std::string> names;
    for (const FaultRow& r : faultmatrix::FaultRows()) {
        EXPECT_TRUE(r.pollHz == 250 || r.pollHz == 100) << r.name;
        for (const std::string& n : names) EXPECT_NE(n, r.name);
        names.push_back(r.name);
    }
}

}  // namespace
