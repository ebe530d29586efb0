// The plug-in's binding to the host core: where it looks for the library, and what each
// operation answers when the library or one of its names is missing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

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
    fs::path dir = fs::temp_directory_path() / ("ostrel-nocore-" + std::to_string(getpid())) / "sub";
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

}  // namespace
