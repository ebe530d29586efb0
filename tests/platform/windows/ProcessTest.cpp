// Process-wide facilities on Windows: the high priority class the host asks for, the processor
// count, DLLs loaded by name and by full path with the reason a load fails, the host core's
// file name, and the working directory the host core is looked for in.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/Process.h"

namespace {

using namespace platform;

TEST(WindowsProcess, RaisingPutsTheProcessInTheHighPriorityClass) {
    const DWORD before = ::GetPriorityClass(::GetCurrentProcess());
    RaiseProcessPriority();
    // The priority class the process had before is restored afterwards, so later tests do not run
    // at high priority.
    EXPECT_EQ(::GetPriorityClass(::GetCurrentProcess()), static_cast<DWORD>(HIGH_PRIORITY_CLASS));
    ::SetPriorityClass(::GetCurrentProcess(), before);
}

TEST(WindowsProcess, CountsTheProcessorsTheSystemReports) {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    EXPECT_GE(ProcessorCount(), 1);
    // The count must equal the number GetSystemInfo reports, not merely be positive.
    EXPECT_EQ(ProcessorCount(), static_cast<int>(info.dwNumberOfProcessors));
}

TEST(WindowsProcess, LoadsALibraryAndFindsItsOperationsByName) {
    // kernel32.dll is already loaded in every Windows process, so loading it by name must succeed.
    void* library = LibraryLoad("kernel32.dll");
    ASSERT_NE(library, nullptr) << LibraryError();
    using TickCount = DWORD(WINAPI*)();
    auto tick = reinterpret_cast<TickCount>(LibrarySymbol(library, "GetTickCount"));
    ASSERT_NE(tick, nullptr) << LibraryError();
    EXPECT_GT(tick(), 0u);

    EXPECT_EQ(LibrarySymbol(library, "NoSuchOperationAnywhere"), nullptr);
    // A failed lookup leaves an error text that names the missing operation.
    EXPECT_NE(LibraryError().find("NoSuchOperationAnywhere"), std::string::npos) << LibraryError();
    LibraryFree(library);
    LibraryFree(nullptr);  // ignored
}

TEST(WindowsProcess, AFailedLoadSaysWhichLibraryAndWhy) {
    EXPECT_EQ(LibraryLoad("OstrelDoesNotExist.dll"), nullptr);
    EXPECT_NE(LibraryError().find("OstrelDoesNotExist.dll"), std::string::npos) << LibraryError();
    // The error text carries the system's error number along with the library's name.
    EXPECT_NE(LibraryError().find("error 126"), std::string::npos)
        << "the system's 'module not found': " << LibraryError();
    // A full path to a missing folder, an empty name and a null name each fail and return null.
    EXPECT_EQ(LibraryLoad("C:\\no\\such\\folder\\KorvoCore.dll"), nullptr);
    EXPECT_EQ(LibraryLoad(""), nullptr);
    EXPECT_EQ(LibraryLoad(nullptr), nullptr);
}

TEST(WindowsProcess, TheHostCoreIsKorvoCoreDll) {
    EXPECT_STREQ(HostCoreLibraryName(), "KorvoCore.dll");
}

TEST(WindowsProcess, TheWorkingDirectoryCanBeReadAndChanged) {
    std::string start;
    ASSERT_TRUE(GetWorkingDirectory(&start));
    char temp[MAX_PATH];
    ASSERT_NE(::GetTempPathA(MAX_PATH, temp), 0u);
    std::string folder = std::string(temp) + "ostrel-wd-" + std::to_string(::GetCurrentProcessId());
    // A folder that already exists is accepted, so the test does not depend on the temp folder
    // being empty.
    ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr) ||
                ::GetLastError() == ERROR_ALREADY_EXISTS);

    ASSERT_TRUE(SetWorkingDirectory(folder.c_str()));
    std::string now;
    ASSERT_TRUE(GetWorkingDirectory(&now));
    // Windows paths compare without regard to case, so the check is case-insensitive.
    EXPECT_EQ(_stricmp(now.c_str(), folder.c_str()), 0) << now;
    EXPECT_FALSE(SetWorkingDirectory((folder + "\\missing").c_str()));
    EXPECT_FALSE(SetWorkingDirectory(nullptr));
    EXPECT_FALSE(GetWorkingDirectory(nullptr));

    // The original directory is restored before removing the folder, since Windows will not remove
    // a process's current directory.
    ASSERT_TRUE(SetWorkingDirectory(start.c_str()));
    ::RemoveDirectoryA(folder.c_str());
}

}  // namespace
