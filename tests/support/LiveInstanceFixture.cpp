// LiveInstanceFixture: instance, host core and simulated board per test (see the header).
#include "tests/support/LiveInstanceFixture.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "config/ConfigurationRecord.h"
#include "platform/Process.h"
#include "platform/UdpSocket.h"
#include "runtime/DebugConsole.h"
#include "tests/support/FileText.h"

namespace livetest {

namespace {

// A function-local static gives one path per process, shared by every fixture. It stays empty
// until the first Traces::Open.
std::string& TracePath() {
    static std::string path;
    return path;
}

}  // namespace

KcInstanceState Host(int hostInstance) {
    KcInstanceState state{};
    // EXPECT rather than ASSERT: a failed call records a failure and still returns the
    // zero-initialised state.
    EXPECT_EQ(kcGetInstanceState(hostInstance, &state), KO_OK);
    return state;
}

const ShortWaits& ShortWaits::Get() {
    // A single instance is shared by reference with every instance BuildInstance makes, and it
    // lives until the program exits.
    static const ShortWaits shortWaits;
    return shortWaits;
}

void Traces::Open(const std::string& name) {
    // Only the first Open in a process picks the file. Later calls, even with another name, keep
    // writing to the first one.
    if (!TracePath().empty()) return;
    TracePath() =
        ::testing::TempDir() + "ostrel-" + name + "-traces-" + std::to_string(getpid()) + ".txt";
    std::remove(TracePath().c_str());
    setenv("OSTREL_CONSOLE_FILE", TracePath().c_str(), 1);
    DebugConsole::SetEnabled(true);
    DebugConsole::Create();
}

std::string Traces::All() { return testsupport::ReadFile(TracePath()); }

size_t Traces::Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    // Each search restarts one character past the previous hit, so overlaps count: "aa" occurs
    // twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

LiveInstanceFixture::LiveInstanceFixture(std::string prefix, std::string traceName)
    : prefix_(std::move(prefix)), traceName_(std::move(traceName)) {}

void LiveInstanceFixture::SetUp() {
    // The bin folder becomes the working directory because the host binding loads the core from
    // there.
    ASSERT_TRUE(platform::SetWorkingDirectory(OSTREL_TEST_BIN_DIR));
    Traces::Open(traceName_);
    // kcReset clears whatever an earlier test left in the substitute core before core_start runs.
    kcReset();
    // The plug-in's own disables are not echoed back as enable messages: each test delivers
    // the messages it means.
    kcSetEnableEcho(0);
    ASSERT_EQ(core_start(), KO_OK);
}

void LiveInstanceFixture::TearDown() {
    // The instance is stopped and destroyed before the simulator, and the adapter override is
    // removed, so the next test starts with none of them.
    if (instance) instance->Stop();
    instance.reset();
    simulator.reset();
    unsetenv("OSTREL_ADAPTERS");
    kcReset();
}

std::string LiveInstanceFixture::Network(int network) const {
    return prefix_ + "." + std::to_string(network) + ".";
}

sim::Simulator& LiveInstanceFixture::Simulate(int network) {
    sim::SimulatorOptions options;
    // For prefix "127.60" and network 3, the subnet is 127.60.3.0. With firstHost 2, the single
    // board answers at 127.60.3.2.
    options.subnet = Ip(Network(network) + "0");
    options.boardCount = 1;
    options.firstHost = 2;
    options.firstSerial = 0x1000;
    simulator = StartSimulator(options);
    return *simulator;
}

void LiveInstanceFixture::Adapter(int network) {
    // Overwrite is 1, so any earlier value of the variable is replaced.
    setenv("OSTREL_ADAPTERS", (Network(network) + "1/24").c_str(), 1);
}

std::unique_ptr<sim::Simulator> LiveInstanceFixture::StartSimulator(
    const sim::SimulatorOptions& options) {
    auto simulator = std::make_unique<sim::Simulator>();
    std::string error;
    // EXPECT rather than ASSERT, since ASSERT cannot return a value. The simulator is returned
    // even if Start failed, with the error attached to the failure.
    EXPECT_TRUE(simulator->Start(options, &error)) << error;
    return simulator;
}

std::unique_ptr<ControllerInstance> LiveInstanceFixture::BuildInstance(int hostInstance) {
    auto built = std::make_unique<ControllerInstance>(hostInstance, 0);
    built->UseWaits(ShortWaits::Get());
    // The console switch is turned on again after construction, because loading the profile sets
    // it from the profile.
    DebugConsole::SetEnabled(true);
    return built;
}

ControllerInstance& LiveInstanceFixture::CreateInstance(int hostInstance) {
    instance = BuildInstance(hostInstance);
    return *instance;
}

bool LiveInstanceFixture::WaitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs) {
    // The deadline uses steady_clock, so changes to the wall clock do not stretch or cut it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    // done is checked once more after the deadline, so a condition that became true during the
    // last sleep still counts as met.
    return done();
}

}  // namespace livetest
