// ArmingFixture: instance, host core and simulated board per test (see ArmingFixture.h).
#include "tests/arming/ArmingFixture.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "config/ConfigurationRecord.h"
#include "platform/Process.h"
#include "platform/UdpSocket.h"
#include "runtime/DebugConsole.h"

namespace {

std::string& TracePath() {
    static std::string path;
    return path;
}

// The debug console of this process, a file from the first test on.
void OpenTraces() {
    if (!TracePath().empty()) return;
    TracePath() =
        ::testing::TempDir() + "ostrel-arming-traces-" + std::to_string(getpid()) + ".txt";
    std::remove(TracePath().c_str());
    setenv("OSTREL_CONSOLE_FILE", TracePath().c_str(), 1);
    DebugConsole::SetEnabled(true);
    DebugConsole::Create();
}

const char* FindMember(const KcEvent& event, const char* key) {
    const std::string pattern = std::string("\"") + key + "\":";
    const char* at = std::strstr(event.args, pattern.c_str());
    return at != nullptr ? at + pattern.size() : nullptr;
}

}  // namespace

void ArmingFixture::SetUp() {
    ASSERT_TRUE(platform::SetWorkingDirectory(OSTREL_TEST_BIN_DIR));
    OpenTraces();
    kcReset();
    // The plug-in's own disables are not echoed back as enable messages: each test delivers
    // the messages it means.
    kcSetEnableEcho(0);
    ASSERT_EQ(core_start(), KO_OK);
}

void ArmingFixture::TearDown() {
    if (instance) instance->Stop();
    instance.reset();
    if (simulator) simulator->Stop();
    simulator.reset();
    unsetenv("OSTREL_ADAPTERS");
    kcReset();
}

sim::Simulator& ArmingFixture::Simulate(int network) {
    const std::string prefix = "127.70." + std::to_string(network) + ".";
    sim::SimulatorOptions options;
    EXPECT_TRUE(platform::ParseIPv4((prefix + "0").c_str(), &options.subnet));
    options.boardCount = 1;
    simulator = std::make_unique<sim::Simulator>();
    std::string error;
    EXPECT_TRUE(simulator->Start(options, &error)) << error;
    setenv("OSTREL_ADAPTERS", (prefix + "1/24").c_str(), 1);
    return *simulator;
}

ControllerInstance& ArmingFixture::Instance() {
    instance = std::make_unique<ControllerInstance>(0, 0);
    // Loading the profile set the console switch from it: the tests read the traces.
    DebugConsole::SetEnabled(true);
    return *instance;
}

ControllerInstance& ArmingFixture::Connect(int network) {
    Simulate(network);
    ControllerInstance& ci = Instance();
    EXPECT_TRUE(ci.ConnectToBoard());
    EXPECT_TRUE(Board().WaitFor([](const sim::BoardSnapshot& s) { return s.sessionActive; }, 2000));
    // The first status reports reach the instance's tick.
    EXPECT_TRUE(WaitUntil([&] { return ci.lastReport.Load().sessionId == ci.sessionId.load(); },
                          2000));
    return ci;
}

std::vector<ostrel::ArmDrivesPacket> ArmingFixture::ArmPackets() const {
    std::vector<ostrel::ArmDrivesPacket> packets;
    for (const sim::ReceivedDatagram& d : simulator->Board(0).DatagramsWithCode(ostrel::ARM_DRIVES)) {
        EXPECT_EQ(d.bytes.size(), sizeof(ostrel::ArmDrivesPacket));
        if (d.bytes.size() != sizeof(ostrel::ArmDrivesPacket)) continue;
        ostrel::ArmDrivesPacket packet;
        std::memcpy(&packet, d.bytes.data(), sizeof packet);
        packets.push_back(packet);
    }
    return packets;
}

bool ArmingFixture::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

KcInstanceState ArmingFixture::Host() {
    KcInstanceState state{};
    EXPECT_EQ(kcGetInstanceState(0, &state), KO_OK);
    return state;
}

std::vector<KcEvent> ArmingFixture::EventsSinceMark(const char* op) const {
    const uint64_t last = kcEventLastSeq();
    std::vector<KcEvent> all(static_cast<size_t>(last - markSeq) + 1);
    const int n = kcEventRead(markSeq + 1, all.data(), static_cast<int>(all.size()));
    std::vector<KcEvent> matching;
    for (int i = 0; i < n; ++i) {
        if (std::strcmp(all[static_cast<size_t>(i)].op, op) == 0) {
            matching.push_back(all[static_cast<size_t>(i)]);
        }
    }
    return matching;
}

double ArmingFixture::NumArg(const KcEvent& event, const char* key) {
    const char* at = FindMember(event, key);
    if (at == nullptr) return std::numeric_limits<double>::quiet_NaN();
    return std::strtod(at, nullptr);
}

std::string ArmingFixture::TextArg(const KcEvent& event, const char* key) {
    const char* at = FindMember(event, key);
    if (at == nullptr || *at != '"') return "<missing>";
    std::string out;
    for (++at; *at != '\0' && *at != '"'; ++at) {
        if (*at == '\\' && at[1] != '\0') ++at;
        out += *at;
    }
    return out;
}

std::string ArmingFixture::Traces() {
    std::ifstream file(TracePath(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

size_t ArmingFixture::Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}
