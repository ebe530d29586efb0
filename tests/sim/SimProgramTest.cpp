// The ostrel-sim program as a separate process: its ready lines, boards that answer a scripted
// client, fault flags that take effect, the summary and exit status when it is stopped, and
// its refusal of bad flags. Runs on 127.21.N.0/24.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "ScriptedClient.h"
#include "link/Packets.h"
#include "platform/Clock.h"

#ifndef OSTREL_SIM_PROGRAM
#error "the test needs the path of ostrel-sim"
#endif
#ifndef OSTREL_SIM_DOCS
#error "the test needs the path of docs/simulator.md"
#endif

namespace {

using namespace ostrel;
using simtest::Ip;
using simtest::ScriptedClient;

// A child process with its standard output on a pipe.
class Program {
public:
    explicit Program(std::vector<std::string> args) {
        args.insert(args.begin(), OSTREL_SIM_PROGRAM);
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        out = fdopen(fds[0], "r");
    }
    ~Program() {
        if (pid > 0 && !reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out != nullptr) fclose(out);
    }

    // The next line of its output, without the newline; false at end of output.
    bool Line(std::string& line) {
        line.clear();
        if (out == nullptr) return false;
        char buffer[512];
        if (fgets(buffer, sizeof(buffer), out) == nullptr) return false;
        line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return true;
    }

    // Sends a signal, reads the rest of the output, and returns the exit status (-1: killed).
    int Stop(int signal, std::vector<std::string>& rest) {
        kill(pid, signal);
        std::string line;
        while (Line(line)) rest.push_back(line);
        return Wait();
    }

    int Wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid = -1;

private:
    FILE* out = nullptr;
    bool reaped = false;
};

TEST(SimProgram, ServesBoardsUntilStoppedAndSummarises) {
    Program program({"--subnet", "127.21.1.0", "--boards", "2", "--serial", "0x2000", "--firmware",
                     "0x0203", "--refuse", "0xD02A:0x77:1", "--message", "100:hello", "--strict",
                     "--quiet"});
    ASSERT_GT(program.pid, 0);
    std::string line;
    ASSERT_TRUE(program.Line(line));
    EXPECT_EQ(line, "ostrel-sim ready: 2 board(s) on 127.21.1.0/24");
    ASSERT_TRUE(program.Line(line));
    EXPECT_EQ(line, "board 0: 127.21.1.2 serial 2000 id 7762 firmware 0203 fpga 4711");
    ASSERT_TRUE(program.Line(line));
    EXPECT_EQ(line, "board 1: 127.21.1.3 serial 2001 id 7762 firmware 0203 fpga 4711");

    ScriptedClient client("127.21.1.1");
    const auto replies = client.Discover(Ip("127.21.1.255"));
    ASSERT_EQ(replies.size(), 2u);

    const uint32_t board = Ip("127.21.1.2");
    client.StartSession(board, 99, 4);
    StatusReport report{};
    ASSERT_TRUE(client.NextReport(report, 1000));
    EXPECT_EQ(report.sessionId, 99u);

    // The refusal flag: once, with its status.
    PidConfigPacket pid{};
    pid.header = {PacketMagic, DOWNLOAD_PID_CONFIG};
    uint32_t status = 0;
    EXPECT_EQ(client.Transact(board, &pid, sizeof(pid), &status), -1);
    EXPECT_EQ(status, 0x77u);
    EXPECT_EQ(client.Transact(board, &pid, sizeof(pid), &status), 0);

    // The scheduled message reaches the session (it fires 100 ms after start; the session may
    // have begun later, so it may also have been dropped: only its form is checked if it came).
    for (int i = 0; i < 10; ++i) client.NextReport(report, 20);
    for (const auto& other : client.others) {
        if (ReadWord(other.data(), 4) == BOARD_MESSAGE) {
            EXPECT_EQ(
                std::string(reinterpret_cast<const char*>(other.data()) + 10, other.size() - 10),
                "hello");
        }
    }

    // One malformed request makes --strict exit with 3 and shows in the summary.
    const uint32_t wrong[2] = {PacketMagic, ARM_DRIVES};
    client.SendCommand(board, wrong, sizeof(wrong));
    platform::SleepMs(50);
    std::vector<std::string> rest;
    EXPECT_EQ(program.Stop(SIGTERM, rest), 3);
    ASSERT_EQ(rest.size(), 2u);
    // Two discovery broadcasts, two session starts, two PID records, the malformed arm.
    EXPECT_NE(rest[0].find("board 0 summary: received 7,"), std::string::npos) << rest[0];
    EXPECT_NE(rest[0].find("violations 1"), std::string::npos) << rest[0];
    EXPECT_NE(rest[1].find("violations 0"), std::string::npos) << rest[1];
}

TEST(SimProgram, RefusesBadFlagsAndForeignSubnets) {
    struct Row {
        std::vector<std::string> args;
    };
    const Row rows[] = {
        {{"--subnet", "192.168.1.0"}},
        {{"--subnet", "127.21.2.0", "--limit", "9:0:10"}},
        {{"--subnet", "127.21.2.0", "--refuse", "arm"}},
        {{"--subnet", "127.21.2.0", "--trajectory", "/nonexistent-directory/run.traj"}},
        {{}},  // --subnet is required
    };
    for (const Row& row : rows) {
        Program program(row.args);
        std::string line;
        while (program.Line(line)) {
        }
        EXPECT_NE(program.Wait(), 0);
    }
}

// Every flag of the program's table, as its help lists it, is documented in docs/simulator.md.
TEST(SimProgram, EveryFlagOfTheHelpIsDocumented) {
    Program program({"--help"});
    std::FILE* file = std::fopen(OSTREL_SIM_DOCS, "r");
    ASSERT_NE(file, nullptr);
    std::string docs;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) docs.append(buffer, n);
    std::fclose(file);
    // The flag as a word of its own ("--home", not the start of "--homing-fault").
    auto documented = [&](const std::string& flag) {
        for (size_t at = docs.find(flag); at != std::string::npos; at = docs.find(flag, at + 1)) {
            const char next = at + flag.size() < docs.size() ? docs[at + flag.size()] : ' ';
            if (!std::isalnum(static_cast<unsigned char>(next)) && next != '-') return true;
        }
        return false;
    };
    int flags = 0;
    std::string line;
    while (program.Line(line)) {
        if (line.rfind("  --", 0) != 0) continue;
        const std::string flag = line.substr(2, line.find(' ', 2) - 2);
        ++flags;
        EXPECT_TRUE(documented(flag)) << "not in the docs: " << flag;
    }
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_GT(flags, 30);
}

TEST(SimProgram, RunForEndsOnItsOwn) {
    Program program({"--subnet", "127.21.3.0", "--run-for", "0.3", "--quiet"});
    std::vector<std::string> lines;
    std::string line;
    while (program.Line(line)) lines.push_back(line);
    EXPECT_EQ(program.Wait(), 0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find("board 0 summary: received 0,"), std::string::npos);
}

TEST(SimProgram, WritesOneTrajectoryFilePerBoard) {
    char directory[] = "/tmp/ostrel-sim-traj-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string path = std::string(directory) + "/run.traj";
    {
        Program program({"--subnet", "127.21.4.0", "--boards", "2", "--run-for", "0.2", "--quiet",
                         "--trajectory", path});
        std::string line;
        while (program.Line(line)) {
        }
        EXPECT_EQ(program.Wait(), 0);
    }
    for (const char* suffix : {".0", ".1"}) {
        SCOPED_TRACE(suffix);
        const std::string file = path + suffix;
        std::FILE* in = std::fopen(file.c_str(), "r");
        ASSERT_NE(in, nullptr);
        char heading[200] = {};
        ASSERT_NE(std::fgets(heading, sizeof(heading), in), nullptr);
        EXPECT_EQ(std::string(heading).rfind("# time_ms vector c0", 0), 0u);
        EXPECT_EQ(std::fgetc(in), EOF);  // nothing executed without a client
        std::fclose(in);
        std::remove(file.c_str());
    }
    rmdir(directory);
}

}  // namespace
