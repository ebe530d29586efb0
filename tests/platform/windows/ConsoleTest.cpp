// The debug console on Windows: a console of the process's own (AllocConsole, written with
// WriteConsoleW), a file when OSTREL_CONSOLE_FILE names one, and the control handler installed
// with SetConsoleCtrlHandler receiving the console events by their numbers.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/Console.h"
#include "tests/support/FileText.h"
#include "tests/support/Wine.h"

namespace {

std::string TempFile(const char* name) {
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + name + "-" + std::to_string(::GetCurrentProcessId()) + ".txt";
}

TEST(WindowsConsole, TracesGoToTheNamedFileWholeAndAppended) {
    const std::string path = TempFile("ostrel-console");
    std::remove(path.c_str());
    ASSERT_EQ(_putenv_s("OSTREL_CONSOLE_FILE", path.c_str()), 0);
    ASSERT_TRUE(platform::ConsoleCreate());
    ASSERT_TRUE(platform::ConsoleWrite("first\n", 6));
    // Eight writers of 200 lines each: every line arrives in one piece.
    std::vector<std::thread> writers;
    for (int w = 0; w < 8; ++w) {
        writers.emplace_back([w] {
            const std::string line = std::string(40, static_cast<char>('a' + w)) + "\n";
            for (int i = 0; i < 200; ++i) platform::ConsoleWrite(line.data(), line.size());
        });
    }
    for (auto& writer : writers) writer.join();
    platform::ConsoleRelease();
    _putenv_s("OSTREL_CONSOLE_FILE", "");

    const std::string text = testsupport::ReadFile(path);
    ASSERT_EQ(text.substr(0, 6), "first\n");
    size_t lines = 0;
    for (size_t at = 6; at < text.size(); at += 41, ++lines) {
        ASSERT_EQ(text.substr(at, 41), std::string(40, text[at]) + "\n") << "line " << lines;
    }
    EXPECT_EQ(lines, 1600u);
    EXPECT_FALSE(platform::ConsoleWrite("closed\n", 7)) << "released";
    std::remove(path.c_str());
}

TEST(WindowsConsole, AProcessWithoutAConsoleGetsOneOfItsOwn) {
    ::FreeConsole();
    ASSERT_TRUE(platform::ConsoleCreate());
    OSTREL_EXPECT_UNLESS_WINE(::GetConsoleWindow() != nullptr,
                              "a headless Wine process's console has no window");
    const bool written = platform::ConsoleWrite("console line\n", 13);
    OSTREL_EXPECT_UNLESS_WINE(written,
                              "a headless Wine process gets a console that WriteConsoleW cannot "
                              "write to (error 6)");
    platform::ConsoleRelease();
    EXPECT_FALSE(platform::ConsoleWrite("after\n", 6));
}

std::atomic<int> lastEvent{-1};
std::atomic<int> calls{0};

bool Record(int event) {
    lastEvent.store(event);
    calls.fetch_add(1);
    return true;
}

TEST(WindowsConsole, TheControlHandlerReceivesCtrlCAsEventZero) {
    ::AllocConsole();
    platform::ConsoleSetControlHandler(&Record);
    const bool generated = ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    if (!generated && testsupport::RunningUnderWine()) {
        // Wine raises no console event in a process whose standard handles are pipes (ctest's).
        std::printf("[ wine     ] not asserted under Wine: Ctrl-C reaching the handler\n");
        platform::ConsoleSetControlHandler(nullptr);
        return;
    }
    ASSERT_TRUE(generated);
    for (int i = 0; i < 200 && calls.load() == 0; ++i) ::Sleep(10);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(lastEvent.load(), 0);

    platform::ConsoleSetControlHandler(nullptr);
    // With ours removed, Ctrl-C goes to the next handler; one that swallows it keeps the test.
    ::SetConsoleCtrlHandler(nullptr, TRUE);
    ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    ::Sleep(100);
    EXPECT_EQ(calls.load(), 1) << "a removed handler was called";
    ::SetConsoleCtrlHandler(nullptr, FALSE);
}

}  // namespace
