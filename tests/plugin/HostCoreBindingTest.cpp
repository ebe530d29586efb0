// The plug-in's binding to the host core: where it looks for the library, and what each
// operation answers when the library or one of its names is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/Process.h"
#include "plugin/HostCore.h"

namespace fs = std::filesystem;

namespace {

// Runs a test from a folder of its own and restores the working directory afterwards.
class HostCoreBinding : public ::testing::Test {
protected:
    void SetUp() override {
        original = fs::current_path();
        HostCore::Unbind();
    }
    void TearDown() override {
        fs::current_path(original);
        HostCore::Unbind();
    }
    fs::path original;
};

TEST_F(HostCoreBinding, NoLibraryInTheFolderOrItsParentGivesMinus17) {
    fs::path dir =
        fs::temp_directory_path() / ("ostrel-nocore-" + std::to_string(getpid())) / "sub";
    fs::create_directories(dir);
    fs::current_path(dir);
    EXPECT_EQ(HostCore::koCntlEnable(0, 1), HostCore::kNotLoadable);
    EXPECT_EQ(HostCore::koAxisDerefAll(0), HostCore::kNotLoadable);
    fs::remove_all(dir.parent_path());
}

TEST_F(HostCoreBinding, MissingOperationGivesMinus13AndPresentOnesAnswer) {
    fs::current_path(OSTREL_PARTIAL_CORE_DIR);
    EXPECT_EQ(HostCore::koCntlEnable(2, 1), 1021);
    EXPECT_EQ(HostCore::koAxisDerefAll(0), HostCore::kMissing);
    EXPECT_EQ(HostCore::koMotionSync(0), HostCore::kMissing);
}

TEST_F(HostCoreBinding, LibraryWithoutCoreStartIsNotLoaded) {
    fs::current_path(OSTREL_NOSTART_CORE_DIR);
    EXPECT_EQ(HostCore::koCntlEnable(0, 1), HostCore::kNotLoadable);
}

TEST_F(HostCoreBinding, ParentFolderIsTriedAndBecomesTheWorkingDirectory) {
    fs::path child = fs::path(OSTREL_PARTIAL_CORE_DIR) / "child";
    fs::create_directories(child);
    fs::current_path(child);
    EXPECT_EQ(HostCore::koCntlEnable(0, 0), 1000);
    EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(OSTREL_PARTIAL_CORE_DIR));
}

// Repeated calls from a folder four deep (a/b/c/d) with the core placed in one folder of the
// tree: a failed call must leave the working directory where it was, so the fifth call looks in
// the same two folders as the first and a core two folders up is never reached.
TEST_F(HostCoreBinding, FailedLoadsLeaveTheWorkingDirectoryAndNeverClimbFurther) {
    struct Case {
        const char* coreIn;  // "" for no core anywhere
        int expected;
        const char* endsIn;
    };
    const Case cases[] = {
        {"", HostCore::kNotLoadable, "a/b/c/d"},
        {"a/b/c/d", 1000, "a/b/c/d"},
        {"a/b/c", 1000, "a/b/c"},
        {"a/b", HostCore::kNotLoadable, "a/b/c/d"},
        {"a", HostCore::kNotLoadable, "a/b/c/d"},
    };
    const fs::path library = fs::path(OSTREL_PARTIAL_CORE_DIR) / platform::HostCoreLibraryName();
    ASSERT_TRUE(fs::exists(library));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("core in '") + c.coreIn + "'");
        const fs::path root =
            fs::temp_directory_path() /
            ("ostrel-climb-" + std::to_string(getpid()) + "-" + std::to_string(n++));
        fs::remove_all(root);
        fs::create_directories(root / "a/b/c/d");
        if (*c.coreIn != '\0') fs::copy_file(library, root / c.coreIn / library.filename());
        fs::current_path(root / "a/b/c/d");
        HostCore::Unbind();
        for (int call = 0; call < 5; ++call) {
            EXPECT_EQ(HostCore::koCntlEnable(0, 0), c.expected) << "call " << call;
        }
        EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(root / c.endsIn));
        fs::current_path(original);
        HostCore::Unbind();
        fs::remove_all(root);
    }
}

}  // namespace
