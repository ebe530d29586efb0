// LiveInstanceFixture: the common set-up of the suites that run a real ControllerInstance in
// this process against the board simulator and the substitute host core.
//
// Each suite owns a loopback range and passes its prefix ("127.60" for instance); a test names
// a network N within it, so tests run in parallel: the board answers at <prefix>.N.2 and the
// adapter is <prefix>.N.1/24, named to the instance through the OSTREL_ADAPTERS override, so
// nothing leaves loopback. The test moves to the bin folder, from which the host binding loads
// the core. The debug console writes into a file of this process (Traces), which tests read.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/KorvoCoreControl.h"
#include "platform/Waits.h"
#include "runtime/ControllerInstance.h"
#include "sim/Simulator.h"
#include "tests/support/Ipv4.h"

namespace livetest {

// The fixed pauses of the instances the fixture builds: each at most kShortPauseMs, so a test
// does not sit through the second before a start or the half-second margin of each timer
// replacement. Short polling pauses (discovery, session start) stay as they are.
class ShortWaits final : public platform::Waits {
public:
    static constexpr uint32_t kShortPauseMs = 10;
    void Pause(uint32_t ms) const override {
        platform::SleepMs(ms < kShortPauseMs ? ms : kShortPauseMs);
    }
    static const ShortWaits& Get();
};

// A dotted IPv4 text in network order; a test failure when it does not parse.
using testsupport::Ip;

// The host core's state of a host instance.
KcInstanceState Host(int hostInstance = 0);

// The debug console of this process, written to a file from the first test on.
class Traces {
public:
    // Opens "ostrel-<name>-traces-<pid>.txt" in the test's temporary folder once per process.
    static void Open(const std::string& name);
    // Everything written so far.
    static std::string All();
    // How often `what` stands in `text` (overlaps counted).
    static size_t Count(const std::string& text, const std::string& what);
};

class LiveInstanceFixture : public ::testing::Test {
protected:
    // prefix: the suite's first two octets ("127.50"); traceName: names the trace file.
    LiveInstanceFixture(std::string prefix, std::string traceName);

    void SetUp() override;
    void TearDown() override;

    // "<prefix>.N." for network N.
    std::string Network(int network) const;
    // Starts one board at <prefix>.N.2 (serial 0x1000) on <prefix>.N.0/24.
    sim::Simulator& Simulate(int network);
    // Restricts the instance's adapter list to <prefix>.N.1/24.
    void Adapter(int network);
    // A simulator started with these options (a test failure when it does not start).
    static std::unique_ptr<sim::Simulator> StartSimulator(const sim::SimulatorOptions& options);
    // A controller instance for a host instance, built as koPluginInit builds it, with the
    // console switch on again (loading the profile set it from the profile: tests read traces)
    // and short fixed pauses (ShortWaits); a test whose subject is a pause itself hands the
    // instance platform::RealWaits before it starts.
    static std::unique_ptr<ControllerInstance> BuildInstance(int hostInstance);
    // BuildInstance(hostInstance) kept as `instance`.
    ControllerInstance& CreateInstance(int hostInstance = 0);

    // Polls `done` every pollMs until it holds or timeoutMs passes.
    static bool WaitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs = 5);

    std::unique_ptr<sim::Simulator> simulator;
    std::unique_ptr<ControllerInstance> instance;

private:
    std::string prefix_;
    std::string traceName_;
};

}  // namespace livetest
