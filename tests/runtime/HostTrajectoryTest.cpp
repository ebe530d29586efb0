// The host program's trajectory pass-through: `korvo-host --sim SUBNET --trajectory FILE` runs a
// short `move` on the example mill profile (loopback 127.51.20.0/24), and the embedded board's
// file holds exactly what it executed: a heading, then one line per executed vector, numbered
// in turn, ending at the move's target in 1/8 counts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/FileText.h"

namespace {

using testsupport::ReadFile;

struct HostResult {
    int status = -1;
    std::string out, err;
};

class HostTrajectory : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ostrel-trajectory-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // The plug-in saves its settings into the profile: it gets a copy.
        ASSERT_EQ(
            std::system(("cp '" OSTREL_SOURCE_DIR "/examples/mill3.ini' '" + dir + "/'").c_str()),
            0);
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    HostResult Host(const std::string& options, const std::string& script) {
        {
            std::FILE* f = std::fopen((dir + "/run.kscript").c_str(), "w");
            EXPECT_NE(f, nullptr);
            if (f == nullptr) return {};
            std::fputs(script.c_str(), f);
            std::fclose(f);
        }
        const std::string command =
            "cd '" + dir + "' && OSTREL_ADAPTERS=127.51.20.1/24 timeout 120 '" + KORVO_HOST_EXE +
            "' " + options + " --script run.kscript > out.txt 2> err.txt";
        HostResult r;
        r.status = std::system(command.c_str());
        r.out = ReadFile(dir + "/out.txt");
        r.err = ReadFile(dir + "/err.txt");
        return r;
    }

    std::string dir;
};

TEST_F(HostTrajectory, EmbeddedBoardWritesEveryExecutedVectorOfAMove) {
    const HostResult r = Host("--sim 127.51.20.0 --profile mill3.ini --trajectory traj.txt",
                              "init 0\n"
                              "start 0\n"
                              "wait 15000 calls koAxisDerefAll >= 1\n"
                              "enable 0\n"
                              "wait 3000 error 0 == \"\"\n"
                              "sleep 500\n"
                              "move 0 0=800 1=-400 ms=200 id=5\n"
                              "wait 5000 still 0 0 >= 1\n"
                              "wait 2000 still 0 1 >= 1\n"
                              "disable 0\n");
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("violation"), std::string::npos) << r.err;

    // Relative to the directory the host program was started in.
    std::istringstream file(ReadFile(dir + "/traj.txt"));
    std::string line;
    ASSERT_TRUE(std::getline(file, line));
    EXPECT_EQ(line.rfind("# time_ms vector c0", 0), 0u) << line;
    std::vector<std::vector<double>> rows;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::vector<double> row;
        for (double v; fields >> v;) row.push_back(v);
        ASSERT_EQ(row.size(), 19u) << line;
        rows.push_back(row);
    }
    // 200 planner cycles, each moving both motors: 200 vectors, numbered in turn, in time.
    ASSERT_EQ(rows.size(), 200u);
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][1], rows[i - 1][1] + 1) << i;
        EXPECT_GT(rows[i][0], rows[i - 1][0]) << i;
        EXPECT_GE(rows[i][2], rows[i - 1][2]) << i;  // motor 0 only ever advances
    }
    EXPECT_EQ(rows.back()[2], 800 * 8);
    EXPECT_EQ(rows.back()[3], -400 * 8);
    // Where motor 0 stood when the last vector ran: on its way, trailing the command.
    EXPECT_GT(rows.back()[10], 700.0);
    EXPECT_LE(rows.back()[10], 800.0);
    // No spindle command: the spindle's column stays 0.
    EXPECT_EQ(rows.back()[18], 0.0);
}

TEST_F(HostTrajectory, TrajectoryWithoutTheSimulatorIsRefused) {
    const HostResult r = Host("--trajectory traj.txt", "echo never\n");
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 2);
    EXPECT_NE(r.err.find("--trajectory needs --sim"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("never"), std::string::npos);
}

}  // namespace
