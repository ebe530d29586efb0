// The host program end to end, run as its own process with the small test plug-in: the host's
// order of entry-point calls, the script's failures and errors with their exit codes, the
// messages an operator action sends, planner motion reaching the plug-in and coming back as
// positions, profiles per instance, the events file, and the start-up checks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

struct HostRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    double seconds = 0;
};

class KorvoHost : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvo-host-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Runs the host program from the temporary folder (not the binaries' folder), with the
    // test plug-in unless the options name another one.
    HostRun Host(const std::string& script, const std::string& options = "",
                 bool viaStdin = false) {
        WriteFile(dir + "/script.kscript", script);
        std::string cmd = "cd '" + dir + "' && timeout 60 '" KORVO_HOST_EXE "'";
        if (options.find("--plugin") == std::string::npos)
            cmd += " --plugin '" KORVO_TEST_PLUGIN "'";
        if (options.find("--core") == std::string::npos) cmd += " --core '" KORVO_CORE_LIB "'";
        cmd += " " + options;
        cmd += viaStdin ? " < script.kscript" : " --script script.kscript";
        cmd += " > out.txt 2> err.txt";
        auto start = std::chrono::steady_clock::now();
        int status = std::system(cmd.c_str());
        HostRun r;
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = ReadFile(dir + "/out.txt");
        r.err = ReadFile(dir + "/err.txt");
        return r;
    }

    std::vector<nlohmann::json> Events(const std::string& file) {
        std::vector<nlohmann::json> out;
        std::istringstream in(ReadFile(file));
        std::string line;
        while (std::getline(in, line)) out.push_back(nlohmann::json::parse(line));
        return out;
    }

    std::string dir;
};

TEST_F(KorvoHost, CallsTheEntryPointsInTheRealHostsOrderAndRecordsEveryCall) {
    HostRun r = Host(
        "init 0 42\n"
        "start 0\n"
        "enable 0\n"
        "expect error 0 == armed\n"
        "expect plugins == 1\n"
        "expect devices == 1\n"
        "expect ios 0 == 4\n"
        "expect regs 0 == 1\n",
        "--events events.jsonl");
    ASSERT_EQ(r.exitCode, 0) << r.err;

    std::vector<nlohmann::json> events = Events(dir + "/events.jsonl");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front()["op"], "core_start");
    std::vector<std::string> log;
    for (const auto& e : events) {
        ASSERT_TRUE(e.contains("seq") && e.contains("t") && e.contains("thread") &&
                    e.contains("args") && e.contains("result"));
        if (e["op"] == "koCntlLog") log.push_back(e["args"]["text"]);
    }
    // load, init, start, enable, then the shutdown: stop, cleanup, unload.
    EXPECT_EQ(log, (std::vector<std::string>{"load", "init 42", "msg 1019 0 0", "msg 1008 1 0",
                                             "msg 1021 0 0", "cleanup", "unload"}));
    for (size_t i = 1; i < events.size(); ++i) {
        EXPECT_EQ(events[i]["seq"].get<uint64_t>(), events[i - 1]["seq"].get<uint64_t>() + 1);
    }
}

TEST_F(KorvoHost, FailedExpectationsAreReportedWithTheirLineAndTheRunGoesOn) {
    HostRun r = Host(
        "init 0\n"
        "# a comment line\n"
        "expect enabled 0 == 1\n"
        "expect error 0 contains \"no such text\"\n"
        "echo still running\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("FAIL script.kscript:3: expect enabled 0 == \"1\": got 0"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(":4:"), std::string::npos);
    EXPECT_NE(r.out.find("still running"), std::string::npos);
    EXPECT_NE(r.err.find("2 failures"), std::string::npos);
}

TEST_F(KorvoHost, ALineThatCannotBeUnderstoodEndsTheScriptWithStatusTwo) {
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"frobnicate 0", "unknown command 'frobnicate'"},
        {"init 9", "not an instance number"},
        {"reg 0 TEST_REG", "usage: reg N NAME VALUE"},
        {"reg 0 TEST_REG ten", "usage: reg N NAME VALUE"},
        {"echo \"open", "quote not closed"},
        {"expect enabled 0 ~ 1", "expected OPERATOR VALUE"},
        {"expect flux 0 == 1", "unknown quantity 'flux'"},
        {"move 0 9=100 ms=5", "not a motor 0..7"},
        {"wait 100 events koIoSetState io", "not KEY=VALUE"},
    };
    for (const Case& c : cases) {
        HostRun r = Host(std::string("init 0\n") + c.line + "\necho after\n");
        EXPECT_EQ(r.exitCode, 2) << c.line;
        EXPECT_NE(r.err.find("ERROR script.kscript:2:"), std::string::npos) << c.line << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.line << "\n" << r.err;
        EXPECT_EQ(r.out.find("after"), std::string::npos) << c.line;
        EXPECT_NE(ReadFile(dir + "/err.txt").size(), 0u);
    }
}

TEST_F(KorvoHost, WaitFailsAtItsTimeOut) {
    HostRun r = Host("init 0\nwait 300 enabled 0 == 1\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("timed out; last value 0"), std::string::npos) << r.err;
    EXPECT_LT(r.seconds, 20.0);
}

TEST_F(KorvoHost, RegisterWriteReachesThePluginAndItsDisableIsEchoedBack) {
    HostRun r = Host(
        "init 0\n"
        "enable 0\n"
        "mark\n"
        "reg 0 TEST_REG 150\n"
        "expect enabled 0 == 0\n"
        "expect error 0 == \"ERROR: TEST_REG too large\"\n"
        "wait 2000 events koCntlLog text=\"msg 1008 0 0\" == 1\n"
        "expect events koCntlLog text=\"msg 1022 0 0\" == 0\n"
        "expect events koRegGetValue name=TEST_REG value=150 == 1\n"
        "reg 0 TEST_REG 5\n"
        "expect reg 0 TEST_REG == 5\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(KorvoHost, PlannerMotionComesBackAsPositionsAndStoppedMotors) {
    HostRun r = Host(
        "init 0\n"
        "start 0\n"
        "enable 0\n"
        "move 0 0=1000 1=-500 ms=40 id=5\n"
        "wait 5000 position 0 0 == 1000\n"
        "wait 5000 still 0 0 == 1\n"
        "expect position 0 1 == -500\n"
        "expect still 0 2 == 0\n"
        "expect planner 0 == 0\n"
        "expect calls koMotionCyclePlannerEx >= 41\n"
        "cycle 0 type=THREADING_OFF id=9 count=3 2=7\n"
        "wait 5000 position 0 2 == 7\n"
        "print position 0 0\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("position 0 0 = 1000"), std::string::npos) << r.out;
}

TEST_F(KorvoHost, OperatorActionsSendTheirHostMessages) {
    HostRun r = Host(
        "init 0\n"
        "output 0 \"Out 0\" 1\n"
        "expect io 0 \"In 0\" == 1\n"
        "expect userdata 0 \"Out 0\" == 0x77628000\n"
        "map-signal 0 SPINDLE_ON \"Out 1\"\n"
        "signal 0 SIG_SPINDLE_ON 1\n"
        "expect io 0 \"Out 1\" == 1\n"
        "spindle 0 rpm 1200\n"
        "home 0 2\n"
        "expect homing 0 2 == 1\n"
        "amsg 0 MSG_DISABLE\n"
        "flush\n"
        "msg 0 1012 \"Out 0\" 0\n"
        "expect io 0 \"In 0\" == 0\n"
        "expect result == 0\n"
        "show log\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* text :
         {"msg 1012 ", "msg 1018 1141 1", "msg 1023 0 1200", "msg 1010 2 0", "msg 1004 0 0"}) {
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    }
}

TEST_F(KorvoHost, EachInstanceKeepsItsOwnProfileFile) {
    const std::string options = "--profile machine.ini";
    HostRun first =
        Host("init 0\ninit 1\nprofile 0 OSTREL_System_Config SerialNumber 1f\n", options);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(ReadFile(dir + "/machine.ini").find("Inits=1"), std::string::npos);
    EXPECT_NE(ReadFile(dir + "/machine.1.ini").find("Inits=1"), std::string::npos);
    HostRun second = Host(
        "init 0\n"
        "expect profile 0 Test Inits == 2\n"
        "expect profile 1 Test Inits == 1\n"
        "expect profile 0 OSTREL_System_Config SerialNumber == 1f\n",
        options);
    EXPECT_EQ(second.exitCode, 0) << second.err;
}

TEST_F(KorvoHost, ScriptMayComeFromStandardInput) {
    HostRun r = Host("init 0\nexpect devices == 1\necho done\n", "", true);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("done"), std::string::npos);
}

TEST_F(KorvoHost, ThePluginLoadsTheCoreFromTheCoresFolder) {
    // A copy of the core elsewhere: the host program makes that folder the working directory,
    // so the plug-in's load from the working directory finds the very library the host drives.
    std::system(
        ("mkdir -p '" + dir + "/host' && cp '" KORVO_CORE_LIB "' '" + dir + "/host/'").c_str());
    HostRun r =
        Host("init 0\nexpect plugins == 1\nexpect devices == 1\n", "--core host/libKorvoCore.so");
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(KorvoHost, StartUpProblemsEndWithStatusTwoAndAReason) {
    HostRun missing = Host("init 0\n", "--plugin /nonexistent/libNothing.so");
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("cannot load the plug-in"), std::string::npos) << missing.err;

    HostRun notPlugin = Host("init 0\n", "--plugin '" KORVO_CORE_LIB "'");
    EXPECT_EQ(notPlugin.exitCode, 2);
    EXPECT_NE(notPlugin.err.find("missing koPluginLoad"), std::string::npos) << notPlugin.err;

    HostRun notCore = Host("init 0\n", "--core '" KORVO_TEST_PLUGIN "'");
    EXPECT_EQ(notCore.exitCode, 2);
    EXPECT_NE(notCore.err.find("not a substitute host core"), std::string::npos) << notCore.err;
}

TEST_F(KorvoHost, ExitChoosesTheStatusOfARunWithoutFailures) {
    HostRun r = Host("init 0\nexit 3\necho never\n");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out.find("never"), std::string::npos);
}

TEST_F(KorvoHost, EmbeddedSimulatorStartsAndStopsWithTheHost) {
    HostRun r = Host("init 0\nstart 0\nsleep 200\nexpect plugins == 1\n", "--sim 127.30.1.0");
    if (r.err.find("built without the board simulator") != std::string::npos) {
        GTEST_SKIP() << "korvo-host was built without the simulator";
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
