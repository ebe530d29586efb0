// HostFixture: reset core, per-test profile file, event log helpers (see the header).
#include "tests/config/HostFixture.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>

#include "platform/Process.h"
#include "runtime/DebugConsole.h"

namespace {

// Reads a JSON string starting just after its opening quote; handles the escapes the host's
// event log writes.
std::string JsonString(const char* p) {
    std::string out;
    while (*p != '\0' && *p != '"') {
        if (*p == '\\' && p[1] != '\0') {
            ++p;
            switch (*p) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    out +=
                        static_cast<char>(std::strtol(std::string(p + 1, 4).c_str(), nullptr, 16));
                    p += 4;
                    break;
                }
                default:
                    out += *p;
                    break;
            }
            ++p;
            continue;
        }
        out += *p++;
    }
    return out;
}

const char* FindMember(const KcEvent& event, const char* key) {
    const std::string pattern = std::string("\"") + key + "\":";
    const char* at = std::strstr(event.args, pattern.c_str());
    return at != nullptr ? at + pattern.size() : nullptr;
}

}  // namespace

void HostFixture::SetUp() {
    ASSERT_TRUE(platform::SetWorkingDirectory(OSTREL_TEST_BIN_DIR));
    kcReset();
    ASSERT_EQ(core_start(), KO_OK);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    profilePath = ::testing::TempDir() + "ostrel-config-" + info->test_suite_name() + "-" +
                  info->name() + ".ini";
    for (char& c : profilePath) {
        if (c == '/') continue;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
    }
    std::remove(profilePath.c_str());
    ASSERT_EQ(kcProfileSetPath(0, profilePath.c_str()), KO_OK);
}

void HostFixture::TearDown() {
    // The debug-console switch is process-wide and loaded from profiles: leave it off.
    DebugConsole::SetEnabled(false);
    kcFailOperation("koRegRegister", 0, 0);
    kcReset();
    std::remove(profilePath.c_str());
}

void HostFixture::WriteProfile(const std::string& text) {
    {
        std::ofstream file(profilePath, std::ios::binary | std::ios::trunc);
        file << text;
    }
    ReloadProfile();
}

void HostFixture::ReloadProfile() { ASSERT_EQ(kcProfileSetPath(0, profilePath.c_str()), KO_OK); }

std::unique_ptr<ControllerInstance> HostFixture::MakeInstance() {
    return std::make_unique<ControllerInstance>(0, 0);
}

std::string HostFixture::Stored(const char* section, const char* key) {
    char value[256] = {};
    if (kcProfileGet(0, section, key, value, sizeof value) != KO_OK) return "<missing>";
    return value;
}

double HostFixture::RegisterValue(const char* name) {
    KoHandle reg = KO_HANDLE_NONE;
    double value = std::numeric_limits<double>::quiet_NaN();
    if (kcRegFind(0, name, &reg) != KO_OK) return value;
    kcRegRead(reg, &value);
    return value;
}

std::vector<KcEvent> HostFixture::Events(const char* op) {
    std::vector<KcEvent> all(static_cast<size_t>(kcEventLastSeq()) + 1);
    const int n = kcEventRead(1, all.data(), static_cast<int>(all.size()));
    all.resize(static_cast<size_t>(n > 0 ? n : 0));
    if (op == nullptr) return all;
    std::vector<KcEvent> matching;
    for (const KcEvent& e : all) {
        if (std::strcmp(e.op, op) == 0) matching.push_back(e);
    }
    return matching;
}

std::string HostFixture::Arg(const KcEvent& event, const char* key) {
    const char* at = FindMember(event, key);
    if (at == nullptr || *at != '"') return "";
    return JsonString(at + 1);
}

double HostFixture::NumArg(const KcEvent& event, const char* key) {
    const char* at = FindMember(event, key);
    if (at == nullptr) return std::numeric_limits<double>::quiet_NaN();
    return std::strtod(at, nullptr);
}
