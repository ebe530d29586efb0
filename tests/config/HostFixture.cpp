// HostFixture: reset core, per-test profile file, event log helpers (see the header).
#include "tests/config/HostFixture.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <limits>

#include "platform/Process.h"
#include "runtime/DebugConsole.h"
#include "tests/support/FileText.h"

// kcReset runs before core_start, so devices, registers, events and profiles left by an earlier
// test are gone before the core starts; a failing ASSERT here returns from SetUp early and leaves
// profilePath empty.
void HostFixture::SetUp() {
    ASSERT_TRUE(platform::SetWorkingDirectory(OSTREL_TEST_BIN_DIR));
    kcReset();
    ASSERT_EQ(core_start(), KO_OK);
    // The process id keeps two runs of the same test (two build trees at once) apart.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    profilePath = ::testing::TempDir() + "ostrel-config-" + info->test_suite_name() + "-" +
                  info->name() + "-" + std::to_string(getpid()) + ".ini";
    // Slashes are kept so the TempDir directory part stays intact; every other character that is
    // not alphanumeric, '.' or '-' becomes '_'. The unsigned char cast keeps std::isalnum defined
    // for negative char values.
    for (char& c : profilePath) {
        if (c == '/') continue;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
    }
    // Deleting any file already at this path means instance 0 starts with an empty profile unless
    // the test writes one through WriteProfile.
    std::remove(profilePath.c_str());
    ASSERT_EQ(kcProfileSetPath(0, profilePath.c_str()), KO_OK);
}

void HostFixture::TearDown() {
    // The debug-console switch is process-wide and loaded from profiles: leave it off.
    DebugConsole::SetEnabled(false);
    kcFailOperation("koRegRegister", 0, 0);
    kcReset();
    // This runs after kcReset, so the core no longer holds the profile binding when its file is
    // deleted.
    std::remove(profilePath.c_str());
}

void HostFixture::WriteProfile(const std::string& text) {
    // If the write fails, the path is printed and the ASSERT returns before ReloadProfile, so the
    // binding keeps its previous contents.
    ASSERT_TRUE(testsupport::WriteFile(profilePath, text)) << profilePath;
    ReloadProfile();
}

// This is the same binding call SetUp makes; binding again makes the host reread whatever is on
// disk now.
void HostFixture::ReloadProfile() { ASSERT_EQ(kcProfileSetPath(0, profilePath.c_str()), KO_OK); }

std::unique_ptr<ControllerInstance> HostFixture::MakeInstance() {
    return std::make_unique<ControllerInstance>(0, 0);
}

std::string HostFixture::Stored(const char* section, const char* key) {
    // Any status other than KO_OK gives "<missing>" instead of the buffer's contents.
    char value[256] = {};
    if (kcProfileGet(0, section, key, value, sizeof value) != KO_OK) return "<missing>";
    return value;
}

double HostFixture::RegisterValue(const char* name) {
    KoHandle reg = KO_HANDLE_NONE;
    // NaN is preset and kcRegRead's status is ignored, so a name that is not found returns NaN.
    double value = std::numeric_limits<double>::quiet_NaN();
    if (kcRegFind(0, name, &reg) != KO_OK) return value;
    kcRegRead(reg, &value);
    return value;
}

std::vector<testsupport::RecordedCall> HostFixture::Events(const char* op) {
    return testsupport::CoreCalls(op);
}
