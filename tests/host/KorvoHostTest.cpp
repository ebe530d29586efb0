// The host program end to end, run as its own process with the small test plug-in: the host's
// order of entry-point calls, the script's failures and errors with their exit codes, the
// messages an operator action sends, planner motion reaching the plug-in and coming back as
// positions, profiles per instance, the events file, and the start-up checks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EventLogReader.h"
#include "tests/support/FileText.h"

namespace {

using testsupport::ReadEventsFile;
using testsupport::ReadFile;
using testsupport::ReadJsonLines;
using testsupport::RecordedCall;
using testsupport::WriteFile;

// The texts the test plug-in logged (koCntlLog), in order, from an --events file.
std::vector<std::string> PluginLog(const std::string& file) {
    std::vector<std::string> log;
    for (const RecordedCall& call : ReadEventsFile(file)) {
        if (call.op == "koCntlLog") log.push_back(call.args.value("text", std::string()));
    }
    return log;
}

size_t CountOf(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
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

    std::vector<nlohmann::json> Events(const std::string& file) { return ReadJsonLines(file); }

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

// What the plug-in answers to each host message a script causes is the script's result: its
// own entry-point calls, the operator's actions that the core delivers at once, and amsg
// (read once the host's message thread has delivered it). The test plug-in answers a message
// with its id less 1000, and 100 more through koPluginAsyncMsg.
TEST_F(KorvoHost, ResultIsWhatThePluginAnsweredToTheLastHostMessageTheScriptCaused) {
    struct Case {
        const char* lines;
        int result;
    } cases[] = {
        {"enable 0", 8},
        {"disable 0", 8},
        {"signal 0 SPINDLE_ON 1", 18},
        {"map-signal 0 SPINDLE_ON \"Out 1\"\nsignal 0 SPINDLE_ON 1", 18},  // then 12 for the output
        {"reg 0 TEST_REG 5", 22},
        {"home 0 1", 10},
        {"output 0 \"Out 0\" 1", 12},
        {"spindle 0 rpm 900", 23},
        {"amsg 0 MSG_DISABLE", 104},
        {"amsg 0 MSG_DISABLE\nmsg 0 MSG_ABORT_MOTION", 2},
        {"msg 0 MSG_ABORT_MOTION\namsg 0 1003\namsg 0 1015 2", 115},
        {"start 0", 19},
        {"plugin-probe 5", 0},
    };
    for (const Case& c : cases) {
        HostRun r = Host(std::string("init 0\nmsg 0 1099 3\n") + c.lines + "\nprint result\n");
        EXPECT_EQ(r.exitCode, 0) << c.lines << "\n" << r.err;
        EXPECT_NE(r.out.find("result = " + std::to_string(c.result) + "\n"), std::string::npos)
            << c.lines << "\n"
            << r.out;
    }
}

// Every way a script starts or stops an instance counts for the shutdown's final MSG_STOP: the
// plug-in hears exactly one stop for each start, whoever sent it.
TEST_F(KorvoHost, MessageStartCountsAsAStartForTheFinalStop) {
    struct Case {
        const char* lines;
        size_t stops;  // MSG_STOP the plug-in hears in the whole run
    } cases[] = {
        {"echo nothing started", 0},
        {"start 0", 1},
        {"msg 0 1019", 1},
        {"msg 0 MSG_START", 1},
        {"msg 0 1019 5 5", 1},
        {"amsg 0 MSG_START\nflush", 1},
        {"msg 0 MSG_START\nmsg 0 MSG_STOP", 1},
        {"start 0\namsg 0 1021\nflush", 1},
        {"init 1\nmsg 0 1019\nstart 1", 2},
    };
    for (const Case& c : cases) {
        HostRun r = Host(std::string("init 0\n") + c.lines + "\n", "--events ev.jsonl");
        ASSERT_EQ(r.exitCode, 0) << c.lines << "\n" << r.err;
        const std::vector<std::string> log = PluginLog(dir + "/ev.jsonl");
        EXPECT_EQ(CountOf(log, "msg 1021 0 0"), c.stops) << c.lines;
    }
}

// The plug-in's own disable comes back as MSG_ENABLE_CHANGED unless the script turns the echo
// off; turned on again, it comes back again.
TEST_F(KorvoHost, EnableEchoSwitchesTheEchoOfThePluginsOwnDisable) {
    HostRun r = Host(
        "init 0\n"
        "enable-echo off\n"
        "enable 0\n"
        "mark\n"
        "reg 0 TEST_REG 150\n"
        "expect enabled 0 == 0\n"
        "flush\n"
        "sleep 100\n"
        "expect events koCntlLog text=\"msg 1008 0 0\" == 0\n"
        "enable-echo on\n"
        "enable 0\n"
        "mark\n"
        "reg 0 TEST_REG 160\n"
        "wait 2000 events koCntlLog text=\"msg 1008 0 0\" == 1\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    HostRun bad = Host("enable-echo maybe\n");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("usage: enable-echo on|off"), std::string::npos) << bad.err;
}

// plugin-unload calls koPluginUnload and nothing else; the shutdown then leaves the plug-in
// alone, unless the script called it again. unload keeps doing the whole shutdown.
TEST_F(KorvoHost, PluginUnloadAloneLeavesOutStopAndCleanup) {
    struct Case {
        const char* lines;
        std::vector<std::string> log;
    } cases[] = {
        {"start 0\nplugin-unload\nexpect result == 0",
         {"load", "init 0", "msg 1019 0 0", "unload"}},
        {"plugin-unload 3\nplugin-unload", {"load", "init 0", "unload", "unload"}},
        {"plugin-unload\ninit 0 7", {"load", "init 0", "unload", "init 7", "cleanup", "unload"}},
        {"start 0\nunload",
         {"load", "init 0", "msg 1019 0 0", "msg 1021 0 0", "cleanup", "unload"}},
    };
    for (const Case& c : cases) {
        HostRun r = Host(std::string("init 0\n") + c.lines + "\n", "--events ev.jsonl");
        EXPECT_EQ(r.exitCode, 0) << c.lines << "\n" << r.err;
        EXPECT_EQ(PluginLog(dir + "/ev.jsonl"), c.log) << c.lines;
    }
    HostRun after = Host("init 0\nunload\ninit 0\n");
    EXPECT_EQ(after.exitCode, 2);
    EXPECT_NE(after.err.find("the plug-in has been unloaded"), std::string::npos) << after.err;
}

// flush-events writes every call recorded so far before the script goes on: a harness that
// drives the host through its standard input reads the file at once.
TEST_F(KorvoHost, FlushEventsWritesTheEventsFileBeforeTheScriptGoesOn) {
    ASSERT_EQ(mkfifo((dir + "/in").c_str(), 0600), 0);
    const std::string cmd = "cd '" + dir + "' && (timeout 60 '" KORVO_HOST_EXE "' --plugin '" +
                            std::string(KORVO_TEST_PLUGIN) +
                            "' --core '" KORVO_CORE_LIB
                            "' --events ev.jsonl < in > out.txt 2> err.txt; echo $? > rc) &";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    FILE* in = std::fopen((dir + "/in").c_str(), "w");
    ASSERT_NE(in, nullptr);
    auto waitFor = [&](const std::string& file, const std::string& text) {
        for (int i = 0; i < 2000; ++i) {
            if (ReadFile(dir + "/" + file).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    for (int round = 0; round < 5; ++round) {
        const std::string id = std::to_string(40 + round);
        std::fprintf(in, "init %d %s\nmsg %d 1099 %d\nflush-events\necho flushed %d\n", round,
                     id.c_str(), round, 500 + round, round);
        std::fflush(in);
        ASSERT_TRUE(waitFor("out.txt", "flushed " + std::to_string(round)));
        // Read at once: the last calls of the round are in the file, whole.
        const std::vector<std::string> log = PluginLog(dir + "/ev.jsonl");
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[log.size() - 3], "init " + id);
        EXPECT_EQ(log.back().size(), static_cast<size_t>(500 + round));
    }
    std::fputs("exit 4\n", in);
    std::fclose(in);
    ASSERT_TRUE(waitFor("rc", "\n"));
    EXPECT_EQ(ReadFile(dir + "/rc"), "4\n") << ReadFile(dir + "/err.txt");
}

// However long a plug-in's text, its call is recorded whole: in the --events file, in
// "events" filters and in "show events".
TEST_F(KorvoHost, LongArgumentsReachTheEventsFileWhole) {
    std::string expected;
    const char pattern[] = "long \"quoted\" \\text\\ ";
    for (int i = 0; i < 5000; ++i) expected.push_back(pattern[i % (sizeof pattern - 1)]);
    HostRun r = Host(
        "init 0\n"
        "mark\n"
        "msg 0 1099 5000\n"
        "msg 0 1099 25\n"
        "expect events koCntlLog text=\"long \\\"quoted\\\" \\\\text\\\\ long\" == 1\n"
        "show events koCntlLog\n",
        "--events ev.jsonl");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const nlohmann::json& line : ReadJsonLines(dir + "/ev.jsonl")) {
        ASSERT_FALSE(line.is_discarded());
        if (line.contains("args")) {
            EXPECT_FALSE(line["args"].contains("cut")) << line.dump();
        }
    }
    const std::vector<std::string> log = PluginLog(dir + "/ev.jsonl");
    EXPECT_EQ(CountOf(log, expected), 1u);
    EXPECT_NE(r.out.find(nlohmann::json(expected).dump()), std::string::npos);
}

// Every command of the host program's tables (its own and the simulator's actions) is documented
// in docs/korvo-host.md with its usage as the help prints it, every quantity with its name, and
// the help says when profiles are bound and names the environment.
TEST_F(KorvoHost, EveryCommandAndQuantityOfTheHelpIsDocumented) {
    ASSERT_EQ(std::system(("'" KORVO_HOST_EXE "' --help > '" + dir + "/help.txt'").c_str()), 0);
    const std::string help = ReadFile(dir + "/help.txt");
    const std::string docs = ReadFile(KORVO_HOST_DOCS);
    ASSERT_FALSE(docs.empty());
    const size_t from = help.find("\nCOMMANDS\n");
    const size_t to = help.find("\nCONDITIONS");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    std::istringstream lines(help.substr(from + 10, to - from - 10));
    std::string line;
    int commands = 0;
    while (std::getline(lines, line)) {
        if (line.size() < 3 || line[0] != ' ' || line[1] != ' ' || line[2] == ' ') continue;
        std::string usage = line.substr(2), cell;
        for (char ch : usage) cell += ch == '|' ? std::string("\\|") : std::string(1, ch);
        ++commands;
        EXPECT_NE(docs.find("`" + cell + "`"), std::string::npos) << "not in the docs: " << usage;
    }
    EXPECT_GT(commands, 0);
    EXPECT_NE(help.find("  sim-probe B INPUT MOTOR POSITION [low]"), std::string::npos);
    const size_t names = help.find("\nNAMES\n");
    ASSERT_NE(names, std::string::npos);
    std::istringstream conditions(help.substr(to, names - to));
    int quantities = 0;
    while (std::getline(conditions, line)) {
        if (line.size() < 3 || line[0] != ' ' || line[1] != ' ' || line[2] == ' ') continue;
        const std::string name = line.substr(2, line.find(' ', 2) - 2);
        if (name == "Operators:") break;
        ++quantities;
        EXPECT_TRUE(docs.find("`" + name + " ") != std::string::npos ||
                    docs.find("`" + name + "`") != std::string::npos)
            << "quantity not in the docs: " << name;
    }
    EXPECT_GT(quantities, 0);
    for (const char* text : {"plugin-unload", "enable-echo", "flush-events", "OSTREL_CONSOLE_FILE",
                             "before koPluginLoad"}) {
        EXPECT_NE(help.find(text), std::string::npos) << text;
    }
    for (const char* text : {"OSTREL_CONSOLE_FILE", "before `koPluginLoad`"}) {
        EXPECT_NE(docs.find(text), std::string::npos) << text;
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
        "expect result == 12\n"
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

namespace {

// --check-config on its own: no script, core or plug-in runs. Every finding is one line with its
// severity first; any error gives exit status 1, warnings alone 0; instance n reads the
// profile with ".n" before the extension; a profile that is not there is status 2.
TEST(KorvoHostCheckConfig, PrintsEveryFindingAndExitsOneOnAnError) {
    char pattern[] = "/tmp/korvo-check-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // Instance 0: motors 0 and 1 on the same DAC channel, and a small buffer.
    WriteFile(dir + "/m.ini",
              "[OSTREL_System_Config]\nMaxBufferLevel=20\n"
              "[OSTREL_AXIS0_CONFIG]\nControlOutputSource=2\nControlOutputIndex=0\n"
              "[OSTREL_AXIS1_CONFIG]\nControlOutputSource=2\nControlOutputIndex=0\n");
    // Instance 1: the buffer warning alone.
    WriteFile(dir + "/m.1.ini", "[OSTREL_System_Config]\nMaxBufferLevel=20\n");
    auto run = [&dir](const std::string& args, std::string* out) {
        const int status = std::system(("cd '" + dir + "' && '" KORVO_HOST_EXE "' --check-config " +
                                        args + " > out.txt 2> err.txt")
                                           .c_str());
        *out = ReadFile(dir + "/out.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string out;
    EXPECT_EQ(run("m.ini", &out), 1);
    EXPECT_EQ(out,
              "ERROR: Motors 0 and 1 both drive output channel 0 (ControlOutputSource 2): give "
              "each motor its own ControlOutputIndex.\n"
              "WARNING: MaxBufferLevel=20 is too small for PollFrequency=100: one late status "
              "report (two periods of 10 ms) would empty the board's buffer; raise "
              "MaxBufferLevel to at least 30 or raise PollFrequency.\n");
    EXPECT_EQ(run("m.ini 1", &out), 0);
    EXPECT_EQ(out.rfind("WARNING: MaxBufferLevel=20", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(run("'" OSTREL_EXAMPLES_DIR "/mill3.ini'", &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(run("missing.ini", &out), 2);
    EXPECT_EQ(run("m.ini 9", &out), 2);
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
