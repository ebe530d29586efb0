// Process facilities: libraries loaded with errors that say why, the host core's file name,
// the working directory, the processor count and the priority raise that may be refused.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/Process.h"

namespace {

using namespace platform;

TEST(Library, LoadsALibraryAndFindsItsSymbols) {
    void* library = LibraryLoad("libm.so.6");
    ASSERT_NE(library, nullptr) << LibraryError();
    // libm.so.6 is the C math library. cos(0.0) is exactly 1.0, so an exact comparison is fine.
    auto cosine = reinterpret_cast<double (*)(double)>(LibrarySymbol(library, "cos"));
    ASSERT_NE(cosine, nullptr) << LibraryError();
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);

    EXPECT_EQ(LibrarySymbol(library, "koNoSuchOperation"), nullptr);
    // A failed symbol lookup leaves an error that names the symbol.
    EXPECT_NE(LibraryError().find("koNoSuchOperation"), std::string::npos) << LibraryError();
    LibraryFree(library);
}

TEST(Library, FailuresLeaveAReasonAndNoHandle) {
    EXPECT_EQ(LibraryLoad("libOstrelDoesNotExist.so"), nullptr);
    EXPECT_NE(LibraryError().find("libOstrelDoesNotExist.so"), std::string::npos) << LibraryError();
    // A null name, an empty name and a null handle all fail. LibraryFree accepts null without
    // harm.
    EXPECT_EQ(LibraryLoad(nullptr), nullptr);
    EXPECT_FALSE(LibraryError().empty());
    EXPECT_EQ(LibraryLoad(""), nullptr);
    EXPECT_EQ(LibrarySymbol(nullptr, "cos"), nullptr);
    LibraryFree(nullptr);
    EXPECT_STREQ(HostCoreLibraryName(), "libKorvoCore.so");
}

TEST(WorkingDirectory, ChangesAndReadsBack) {
    std::string original;
    ASSERT_TRUE(GetWorkingDirectory(&original));
    ASSERT_FALSE(original.empty());

    // realpath resolves /tmp in case it is a symbolic link, since the working directory read back
    // is compared with the resolved form.
    char resolved[PATH_MAX];
    ASSERT_NE(realpath("/tmp", resolved), nullptr);
    ASSERT_TRUE(SetWorkingDirectory("/tmp"));
    std::string now;
    ASSERT_TRUE(GetWorkingDirectory(&now));
    EXPECT_EQ(now, resolved);

    EXPECT_FALSE(SetWorkingDirectory("/nonexistent-directory-of-the-test"));
    EXPECT_FALSE(SetWorkingDirectory(nullptr));
    EXPECT_FALSE(GetWorkingDirectory(nullptr));
    // The original directory is restored so later tests start where they expect.
    ASSERT_TRUE(SetWorkingDirectory(original.c_str()));
}

TEST(Process, CountsProcessorsAndRaisesPriorityWithoutEverLoweringIt) {
    EXPECT_GE(ProcessorCount(), 1);

    // getpriority can return -1 on success, so errno is cleared before the call and checked after
    // it to tell a failure apart.
    errno = 0;
    int before = getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    RaiseProcessPriority();  // refused without privileges: silently nothing
    int after = getpriority(PRIO_PROCESS, 0);
    // A lower nice value is a higher priority, so after <= before means the priority was never
    // lowered.
    EXPECT_LE(after, before);
    RaiseProcessPriority();
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), after) << "a second raise changed the priority";
}

}  // namespace
