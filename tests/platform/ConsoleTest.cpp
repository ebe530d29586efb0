// The debug console: the file sink (appending, whole writes even from several threads) and
// the control handler that turns terminal signals into console events on a thread of its own.
// Every signal test first installs a counting handler of its own as the "previous" disposition,
// so a fault here can never end the test process.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Thread.h"
#include "tests/support/FileText.h"

namespace {

using platform::ConsoleCreate;
using platform::ConsoleRelease;
using platform::ConsoleSetControlHandler;
using platform::ConsoleWrite;

using testsupport::ReadFile;

class ConsoleFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkstemp rewrites the six X characters in place, so the pattern has to be a writable
        // array and not a string literal. Afterwards it holds the name of a new, empty file.
        char pattern[] = "/tmp/ostrel-console-XXXXXX";
        int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        // Only the name is needed here; the console is pointed at the file through the environment
        // variable set next.
        close(fd);
        path = pattern;
        // Each test here reads this variable through ConsoleCreate, so it has to be set before any
        // create; the unopenable-file test overwrites it with a bad path before its own create.
        setenv("OSTREL_CONSOLE_FILE", path.c_str(), 1);
    }
    void TearDown() override {
        // Release runs before the file is removed and the variable cleared, which also covers a
        // test that failed before reaching its own release.
        ConsoleRelease();
        unsetenv("OSTREL_CONSOLE_FILE");
        std::remove(path.c_str());
    }
    std::string path;
};

TEST_F(ConsoleFileTest, WritesAppendToTheNamedFile) {
    // The existing text proves the sink appends rather than truncates, since the expected content
    // below still begins with "earlier run\n".
    ASSERT_TRUE(testsupport::WriteFile(path, "earlier run\n"));
    ASSERT_TRUE(ConsoleCreate());
    ASSERT_TRUE(ConsoleCreate()) << "a second create keeps the open sink";
    EXPECT_TRUE(ConsoleWrite("first line\n", 11));
    EXPECT_TRUE(ConsoleWrite("second", 6));
    // A zero-length write still counts as a success.
    EXPECT_TRUE(ConsoleWrite("", 0));
    ConsoleRelease();
    // "second" has no newline, so the file ends with it: the sink adds nothing of its own to a
    // write.
    EXPECT_EQ(ReadFile(path), "earlier run\nfirst line\nsecond");
    EXPECT_FALSE(ConsoleWrite("late\n", 5)) << "a released console writes nothing";
    EXPECT_EQ(ReadFile(path), "earlier run\nfirst line\nsecond");
}

TEST_F(ConsoleFileTest, ConcurrentWritesNeverInterleaveBytes) {
    ASSERT_TRUE(ConsoleCreate());
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, so each writer keeps its own letter after the loop moves on.
        // With four threads the lines are made of 'a' to 'd'.
        writers.emplace_back([t] {
            // A long line makes a torn write likely if writes were not kept whole.
            std::string line(300, static_cast<char>('a' + t));
            line += '\n';
            // The return value is not checked here; the file content below is the only judge.
            for (int i = 0; i < kLines; ++i) ConsoleWrite(line.data(), line.size());
        });
    }
    for (auto& writer : writers) writer.join();
    ConsoleRelease();

    std::istringstream lines(ReadFile(path));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        // getline strips the newline, so a whole line is exactly 300 characters. A torn write
        // leaves lines shorter or longer than that.
        ASSERT_EQ(line.size(), 300u) << "line " << count;
        // find_first_not_of(line[0]) is npos only when every character equals the first, so a line
        // mixing two letters shows bytes from two writers.
        EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "line " << count;
        ++count;
    }
    // 4 threads times 200 lines gives 800; fewer means lost writes, and more means lines were
    // split.
    EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(ConsoleFileTest, AnUnopenableFileFailsTheCreate) {
    // The bad path overrides the one SetUp chose, but TearDown still removes the temporary file
    // and clears the variable.
    setenv("OSTREL_CONSOLE_FILE", "/nonexistent-directory/console.txt", 1);
    EXPECT_FALSE(ConsoleCreate());
    // A failed create leaves no sink, so a later write is refused as well.
    EXPECT_FALSE(ConsoleWrite("x\n", 2));
}

TEST(Console, WithoutAFileTheSinkIsStandardErrorAndSurvivesRelease) {
    unsetenv("OSTREL_CONSOLE_FILE");
    ASSERT_TRUE(ConsoleCreate());
    EXPECT_TRUE(ConsoleWrite("console test line\n", 18));
    ConsoleRelease();
    // On a closed descriptor a zero-byte write fails with EBADF, so a non-negative result shows
    // standard error is still open.
    EXPECT_GE(write(STDERR_FILENO, "", 0), 0) << "release closed standard error";
}

// ---- control handler ----

std::atomic<int> previousCalls[NSIG];

// SetUp installs this as the disposition in place before the console handler. Its per-signal count
// shows whether an event was passed on instead of being handled.
void CountingPrevious(int signalNumber) { previousCalls[signalNumber].fetch_add(1); }

// This state is shared between the handler, which runs on the dispatcher thread, and the test
// thread, so every field is atomic.
struct Received {
    std::atomic<int> count{0};
    std::atomic<int> lastEvent{-1};
    std::atomic<uint64_t> threadId{0};
    std::atomic<bool> answer{true};
    std::atomic<int> removeInside{0};  // 1: remove, 2: remove and install again
};
Received received;

// count is raised last, so once WaitFor sees the new count, lastEvent and threadId already hold
// this event's values. A false answer declines the event, which the declined-event test shows
// reaching the previous disposition.
bool RecordingHandler(int event) {
    received.lastEvent.store(event);
    received.threadId.store(platform::Thread::CurrentId());
    if (received.removeInside.load() >= 1) ConsoleSetControlHandler(nullptr);
    if (received.removeInside.load() == 2) ConsoleSetControlHandler(&RecordingHandler);
    received.count.fetch_add(1);
    return received.answer.load();
}

// Polls once per millisecond for up to 5000 rounds, at least five seconds because SleepMs never
// returns early. Returns true as soon as the counter reaches the value.
bool WaitFor(const std::atomic<int>& counter, int value) {
    for (int i = 0; i < 5000 && counter.load() < value; ++i) platform::SleepMs(1);
    return counter.load() >= value;
}

class ControlHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int signalNumber : {SIGINT, SIGHUP, SIGTERM}) {
            struct sigaction action {};
            action.sa_handler = CountingPrevious;
            sigemptyset(&action.sa_mask);
            // The current disposition is saved into saved[signalNumber] before the counting one
            // replaces it, so TearDown can put back the original.
            sigaction(signalNumber, &action, &saved[signalNumber]);
            previousCalls[signalNumber].store(0);
        }
        received.count.store(0);
        received.lastEvent.store(-1);
        received.answer.store(true);
        received.removeInside.store(0);
    }
    void TearDown() override {
        // The console handler is removed first, so the original dispositions restored next are the
        // last change made.
        ConsoleSetControlHandler(nullptr);
        for (int signalNumber : {SIGINT, SIGHUP, SIGTERM}) {
            sigaction(signalNumber, &saved[signalNumber], nullptr);
        }
    }
    struct sigaction saved[NSIG];
};

TEST_F(ControlHandlerTest, SignalsArriveAsConsoleEventsOnAnotherThread) {
    struct Case {
        int signalNumber;
        int event;
    };
    // Pairs each raised signal with the event number the handler must receive for it.
    const Case cases[] = {{SIGINT, 0}, {SIGHUP, 2}, {SIGTERM, 6}};
    ConsoleSetControlHandler(&RecordingHandler);
    int expected = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(kill(getpid(), c.signalNumber), 0);
        // The pre-increment makes the target cumulative: 1, 2 and 3 across the three cases.
        ASSERT_TRUE(WaitFor(received.count, ++expected)) << "signal " << c.signalNumber;
        EXPECT_EQ(received.lastEvent.load(), c.event) << "signal " << c.signalNumber;
        EXPECT_NE(received.threadId.load(), platform::Thread::CurrentId());
        EXPECT_EQ(previousCalls[c.signalNumber].load(), 0) << "a handled event was passed on";
    }
}

TEST_F(ControlHandlerTest, RemovingRestoresThePreviousDisposition) {
    ConsoleSetControlHandler(&RecordingHandler);
    ConsoleSetControlHandler(nullptr);
    ConsoleSetControlHandler(nullptr);  // twice is harmless
    ASSERT_EQ(kill(getpid(), SIGHUP), 0);
    ASSERT_TRUE(WaitFor(previousCalls[SIGHUP], 1));
    // The extra 20 ms gives a late delivery to the removed handler time to show up in the count.
    platform::SleepMs(20);
    EXPECT_EQ(received.count.load(), 0);
}

TEST_F(ControlHandlerTest, ADeclinedEventIsPassedToThePreviousDisposition) {
    received.answer.store(false);
    ConsoleSetControlHandler(&RecordingHandler);
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    // A count of one shows the handler saw the event before it was passed on.
    ASSERT_TRUE(WaitFor(previousCalls[SIGTERM], 1));
    EXPECT_EQ(received.count.load(), 1);

    // Ours is back in place after passing the event on.
    received.answer.store(true);
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    ASSERT_TRUE(WaitFor(received.count, 2));
    EXPECT_EQ(previousCalls[SIGTERM].load(), 1);
}

TEST_F(ControlHandlerTest, TheHandlerMayRemoveItselfAndBeInstalledAgainLater) {
    received.removeInside.store(1);
    ConsoleSetControlHandler(&RecordingHandler);
    ASSERT_EQ(kill(getpid(), SIGINT), 0);
    ASSERT_TRUE(WaitFor(received.count, 1));
    ASSERT_EQ(kill(getpid(), SIGINT), 0);
    // With the handler gone, the second SIGINT reaches the counting previous disposition.
    ASSERT_TRUE(WaitFor(previousCalls[SIGINT], 1)) << "still installed after removing itself";

    received.removeInside.store(0);
    ConsoleSetControlHandler(&RecordingHandler);
    ASSERT_EQ(kill(getpid(), SIGINT), 0);
    ASSERT_TRUE(WaitFor(received.count, 2));
}

TEST_F(ControlHandlerTest, TheHandlerMayReinstallItselfFromInside) {
    // In mode 2 each call removes and then reinstalls the handler, so all three SIGHUPs must reach
    // it.
    received.removeInside.store(2);
    ConsoleSetControlHandler(&RecordingHandler);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(kill(getpid(), SIGHUP), 0);
        ASSERT_TRUE(WaitFor(received.count, i)) << "event " << i;
    }
    EXPECT_EQ(previousCalls[SIGHUP].load(), 0);
}

// handlerEntered tells the test the handler is running, and handlerMayGoOn holds it inside until
// the remover is waiting.
platform::AutoResetEvent handlerEntered;
platform::AutoResetEvent handlerMayGoOn;

bool ReinstallingLateHandler(int) {
    handlerEntered.Set();
    handlerMayGoOn.Wait(platform::AutoResetEvent::kInfinite);
    ConsoleSetControlHandler(&RecordingHandler);
    return true;
}

TEST_F(ControlHandlerTest, ARemoverWaitingForTheHandlerIsReleasedWhenTheHandlerReinstalls) {
    ConsoleSetControlHandler(&ReinstallingLateHandler);
    ASSERT_EQ(kill(getpid(), SIGINT), 0);
    ASSERT_TRUE(handlerEntered.Wait(10000));

    // A shared_ptr keeps the event alive for the remover thread even if that thread is detached
    // below.
    auto removed = std::make_shared<platform::AutoResetEvent>();
    std::thread remover([removed] {
        ConsoleSetControlHandler(nullptr);  // waits for the running handler
        removed->Set();
    });
    platform::SleepMs(50);
    EXPECT_FALSE(removed->Wait(0)) << "removal did not wait for the running handler";
    handlerMayGoOn.Set();
    bool released = removed->Wait(10000);
    EXPECT_TRUE(released) << "the remover hangs after the handler reinstalled";
    // Detaching a hung remover keeps the std::thread destructor from ending the process; the test
    // has already failed by then.
    if (released) {
        remover.join();
    } else {
        remover.detach();
    }

    // The reinstallation came last, so the handler is in place.
    ASSERT_EQ(kill(getpid(), SIGINT), 0);
    ASSERT_TRUE(WaitFor(received.count, 1));
}

TEST_F(ControlHandlerTest, InstallAndRemoveFromManyThreadsStayConsistent) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads each run 50 install and remove pairs, racing one another.
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i) {
                ConsoleSetControlHandler(&RecordingHandler);
                ConsoleSetControlHandler(nullptr);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Whatever the interleaving, the last call removed the handler.
    ASSERT_EQ(kill(getpid(), SIGHUP), 0);
    ASSERT_TRUE(WaitFor(previousCalls[SIGHUP], 1));
    ConsoleSetControlHandler(&RecordingHandler);
    ASSERT_EQ(kill(getpid(), SIGHUP), 0);
    ASSERT_TRUE(WaitFor(received.count, 1));
}

TEST_F(ControlHandlerTest, ASignalTheProcessIgnoresIsLeftIgnored) {
    // As under nohup: the user asked for a hang-up to change nothing.
    struct sigaction ignore {};
    // SIGHUP is ignored before installing, and the handler must leave that choice untouched, both
    // on install and on removal.
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGHUP, &ignore, nullptr);
    ConsoleSetControlHandler(&RecordingHandler);
    struct sigaction now {};
    sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ASSERT_EQ(kill(getpid(), SIGHUP), 0);
    ASSERT_EQ(kill(getpid(), SIGINT), 0);  // a caught one, to know the dispatcher has run
    ASSERT_TRUE(WaitFor(received.count, 1));
    platform::SleepMs(20);
    // Only the SIGINT event arrived; the ignored SIGHUP produced none.
    EXPECT_EQ(received.count.load(), 1);
    EXPECT_EQ(received.lastEvent.load(), 0);
    ConsoleSetControlHandler(nullptr);
    sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN) << "removal restored something else";
}

}  // namespace
