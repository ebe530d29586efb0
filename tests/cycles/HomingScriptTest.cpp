// Homing end to end: the host program with the embedded simulator runs each script of
// tests/cycles/homing/ on the example mill profile, on a loopback network of its own
// (127.92.N.0/24). A run passes when every expect and wait held and the board saw no protocol
// violation.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/FileText.h"

namespace {

using testsupport::ReadFile;

struct Script {
    const char* file;
    int network;  // 127.92.N.0/24
};

class HomingScript : public ::testing::TestWithParam<Script> {};

TEST_P(HomingScript, EveryCheckHoldsOnBothSides) {
    const Script script = GetParam();
    char pattern[] = "/tmp/ostrel-homing-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // The plug-in saves its settings into the profile: it gets a copy.
    ASSERT_EQ(std::system(("cp '" OSTREL_SOURCE_DIR "/examples/mill3.ini' '" + dir + "/'").c_str()),
              0);
    const std::string subnet = "127.92." + std::to_string(script.network);
    const std::string command = "cd '" + dir + "' && OSTREL_ADAPTERS=" + subnet +
                                ".1/24 timeout 120 '" + KORVO_HOST_EXE + "' --sim " + subnet +
                                ".0 --profile mill3.ini --script '" + OSTREL_SOURCE_DIR +
                                "/tests/cycles/homing/" + script.file + "' > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    const std::string out = ReadFile(dir + "/out.txt");
    const std::string err = ReadFile(dir + "/err.txt");
    std::system(("rm -rf '" + dir + "'").c_str());

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << out << err;
    EXPECT_EQ(err.find("FAIL"), std::string::npos) << err;
    EXPECT_EQ(err.find("ERROR "), std::string::npos) << err;
    EXPECT_EQ(err.find("violation"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Scripts, HomingScript,
                         ::testing::Values(Script{"home-all.kscript", 1},
                                           Script{"home-faults.kscript", 2}),
                         [](const ::testing::TestParamInfo<Script>& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
