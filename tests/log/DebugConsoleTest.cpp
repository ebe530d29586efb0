// The debug console: when traces are written, what a trace looks like, whole lines under
// concurrency, the unload sequence and the control events. The console writes to the file
// named by OSTREL_CONSOLE_FILE, which each test points at a fresh file of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Thread.h"
#include "runtime/DebugConsole.h"
#include "tests/support/FileText.h"

namespace {

class DebugConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = ::testing::TempDir() + "ostrel_console_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        std::remove(path.c_str());
        setenv("OSTREL_CONSOLE_FILE", path.c_str(), 1);
    }
    void TearDown() override {
        DebugConsole::SetEnabled(true);  // so an open console is really released
        DebugConsole::Release();
        DebugConsole::SetEnabled(false);
        std::remove(path.c_str());
    }
    std::string Contents() const { return testsupport::ReadFile(path); }
    void Open() {
        DebugConsole::SetEnabled(true);
        DebugConsole::Create();
        ASSERT_TRUE(DebugConsole::IsOpen());
    }

    std::string path;
};

TEST_F(DebugConsoleTest, WithTheSwitchOffNoConsoleOpensAndNothingIsWritten) {
    DebugConsole::SetEnabled(false);
    DebugConsole::Create();
    EXPECT_FALSE(DebugConsole::IsOpen());
    DebugPrint("not written\n");
    EXPECT_EQ(Contents(), "");
}

TEST_F(DebugConsoleTest, ATraceIsTheTimePrefixAndTheTextWithoutAddedLineBreak) {
    Open();
    EXPECT_EQ(DebugConsole::OwnerThread(), platform::Thread::CurrentId());
    DebugPrint("Update Timer Interval: %dms\n", 333);
    DebugPrint("%s", "no break");
    EXPECT_TRUE(std::regex_match(Contents(),
                                 std::regex(R"(\[\d\d:\d\d:\d\d\] Update Timer Interval: 333ms\n)"
                                            R"(\[\d\d:\d\d:\d\d\] no break)")))
        << Contents();
}

TEST_F(DebugConsoleTest, ALongTraceIsCutTo1023CharactersPrefixIncluded) {
    Open();
    const std::string text(2000, 'a');
    DebugPrint("%s", text.c_str());
    const std::string written = Contents();
    ASSERT_EQ(written.size(), 1023u);
    EXPECT_EQ(written.substr(0, 1), "[");
    EXPECT_EQ(written.substr(11), std::string(1023 - 11, 'a'));
}

TEST_F(DebugConsoleTest, SwitchingOffSilencesAtOnceAndKeepsTheConsole) {
    Open();
    DebugPrint("one\n");
    DebugConsole::SetEnabled(false);
    DebugPrint("two\n");
    EXPECT_TRUE(DebugConsole::IsOpen());
    DebugConsole::SetEnabled(true);
    DebugPrint("three\n");
    const std::string written = Contents();
    EXPECT_NE(written.find("one"), std::string::npos);
    EXPECT_EQ(written.find("two"), std::string::npos);
    EXPECT_NE(written.find("three"), std::string::npos);
}

TEST_F(DebugConsoleTest, ConcurrentTracesStayWholeLines) {
    Open();
    constexpr int kThreads = 4;
    constexpr int kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                DebugPrint("thread %d line %04d %s\n", t, i, "payload-payload-payload");
            }
        });
    }
    for (auto& th : threads) th.join();
    std::istringstream lines(Contents());
    const std::regex shape(
        R"(\[\d\d:\d\d:\d\d\] thread (\d) line (\d{4}) payload-payload-payload)");
    std::vector<int> next(kThreads, 0);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        const int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[t]++);  // each thread's lines in its own order
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(DebugConsoleTest, ATraceAfterReleaseBeganWritesNothingAndDoesNotBlock) {
    Open();
    std::atomic<bool> released{false};
    std::thread unloader([&] {
        DebugConsole::Release();
        released = true;
    });
    while (!DebugConsole::IsClosing()) std::this_thread::yield();
    DebugPrint("late trace\n");
    // Release waits a whole second; the trace returned long before it.
    EXPECT_FALSE(released.load());
    unloader.join();
    EXPECT_FALSE(DebugConsole::IsOpen());
    DebugPrint("after unload\n");
    const std::string written = Contents();
    EXPECT_TRUE(
        std::regex_match(written, std::regex(R"(\[\d\d:\d\d:\d\d\] OSTREL plugin exited\.)")))
        << written;

    // A later load of the plug-in in the same process gets a working console again.
    DebugConsole::Create();
    EXPECT_TRUE(DebugConsole::IsOpen());
    DebugPrint("reloaded\n");
    EXPECT_NE(Contents().find("reloaded"), std::string::npos);
}

TEST_F(DebugConsoleTest, EventsThatEndTheProcessSayGoodbyeCloseTheConsoleAndAreNotSwallowed) {
    struct Case {
        int event;
        bool ends;
    } const cases[] = {{0, true},  {1, true}, {2, true}, {3, false},
                       {4, false}, {5, true}, {6, true}, {7, false}};
    for (const Case& c : cases) {
        std::remove(path.c_str());
        Open();
        DebugPrint("before\n");
        EXPECT_FALSE(DebugConsole::ControlHandler(c.event)) << "event " << c.event;
        DebugPrint("after\n");
        const std::string written = Contents();
        EXPECT_EQ(written.find("OSTREL plugin exited.") != std::string::npos, c.ends) << c.event;
        EXPECT_EQ(written.find("after") == std::string::npos, c.ends) << c.event;
        EXPECT_EQ(DebugConsole::IsClosing(), c.ends) << c.event;
        EXPECT_EQ(DebugConsole::IsOpen(), !c.ends) << c.event;
        // Unload after such an event has nothing left to close and does not wait.
        const auto t0 = std::chrono::steady_clock::now();
        DebugConsole::Release();
        if (c.ends) {
            EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(400));
        }
        EXPECT_FALSE(DebugConsole::IsOpen());
    }
}

// The process the user ends with a terminal signal ends of that signal, with the debug console
// open, and the console's last line says the plug-in has gone. Each case runs in a child
// process of its own.
TEST(DebugConsoleSignals, TheProcessDiesOfSigintSigtermAndSighupWithTheConsoleOpen) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EXIT(
            {
                unsetenv("OSTREL_CONSOLE_FILE");  // the console is standard error
                DebugConsole::SetEnabled(true);
                DebugConsole::Create();
                kill(getpid(), signalNumber);
                for (int i = 0; i < 500; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                std::exit(0);  // still alive five seconds later: the signal was swallowed
            },
            ::testing::KilledBySignal(signalNumber), "OSTREL plugin exited\\.")
            << "signal " << signalNumber;
    }
}

}  // namespace
