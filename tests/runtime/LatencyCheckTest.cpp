// The latency check: its recommendation follows the configuration check's buffer rule for the
// measured delay (a table of figures, no timer), a short run against a simulated board times
// the board's answers, and the host program's --latency-check prints the figures and refuses a
// board outside the adapters it may use (loopback 127.58.N in this process and the child).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/ConfigurationCheck.h"
#include "platform/UdpSocket.h"
#include "runtime/LatencyCheck.h"
#include "sim/Simulator.h"

namespace {

latency::TimerFigures Timer(int periodMs, double p99Us, double maxUs) {
    latency::TimerFigures t;
    t.periodMs = periodMs;
    t.ran = true;
    t.wakeUps = 1000;
    t.p99Us = p99Us;
    t.maxUs = maxUs;
    return t;
}

TEST(LatencyCheck, RecommendsTheRateTheUsualDelayAllowsAndTheBufferTheWorstNeeds) {
    struct Case {
        double p99Us, maxUs, roundTripP99Us;
        bool roundTrip;
        int frequency;
        double usualMs, worstMs;
    };
    const Case cases[] = {
        // A quiet PC: 250 Hz (4 ms) covers 0.1 ms.
        {100, 300, 0, false, 250, 0.1, 0.3},
        // The round trip adds to both: 0.5 + 4.0 = 4.5 ms needs 5 ms, 200 Hz.
        {500, 3500, 4000, true, 200, 4.5, 7.5},
        // Exactly one period late still keeps 250 Hz.
        {4000, 4000, 0, false, 250, 4.0, 4.0},
        // A rare 41 ms stall does not lower the rate; the buffer takes it.
        {94, 41443, 4307, true, 200, 4.401, 45.75},
        // Worse than any period but the slowest: the slowest.
        {600000, 900000, 0, false, 2, 600.0, 900.0},
    };
    for (const Case& c : cases) {
        latency::RoundTripFigures rt;
        rt.measured = c.roundTrip;
        rt.answered = c.roundTrip ? 10 : 0;
        rt.p99Us = c.roundTripP99Us;
        const auto r = latency::Recommend(Timer(1, 50, 100), Timer(4, c.p99Us, c.maxUs), rt);
        EXPECT_EQ(r.pollFrequency, c.frequency) << c.maxUs;
        EXPECT_NEAR(r.usualDelayMs, c.usualMs, 1e-9) << c.maxUs;
        EXPECT_NEAR(r.worstDelayMs, c.worstMs, 1e-9) << c.maxUs;
        // The buffer is the configuration check's own minimum with the worst delay on top, so
        // the check finds nothing to warn about at the recommended settings.
        EXPECT_EQ(r.maxBufferLevel,
                  configcheck::MinimumBufferLevel(r.pollFrequency, r.worstDelayMs));
        EXPECT_GE(r.maxBufferLevel,
                  configcheck::MinimumBufferLevel(r.pollFrequency) + static_cast<int>(c.worstMs));
        configcheck::CheckInput input;
        input.pollFrequency = r.pollFrequency;
        input.maxBufferLevel = r.maxBufferLevel;
        for (const auto& finding : configcheck::CheckConfiguration(input)) {
            EXPECT_EQ(finding.text.find("MaxBufferLevel"), std::string::npos) << finding.text;
        }
    }
    // Without the 4 ms run the 1 ms figures stand in; with no timer nothing is recommended.
    EXPECT_EQ(latency::Recommend(Timer(1, 50, 100), {}, {}).pollFrequency, 250);
    EXPECT_EQ(latency::Recommend({}, {}, {}).pollFrequency, 0);
}

TEST(LatencyCheck, TimesABoardsAnswersBesideTheTimers) {
    sim::Simulator simulator;
    sim::SimulatorOptions options;
    ASSERT_TRUE(sim::Simulator::ParseSubnet("127.58.1.0", &options.subnet));
    std::string error;
    ASSERT_TRUE(simulator.Start(options, &error)) << error;
    latency::Options check;
    check.seconds = 0.5;
    check.boardAddress = simulator.BoardAddress(0);
    const latency::Report report = latency::Run(check);
    EXPECT_TRUE(report.fast.ran);
    EXPECT_TRUE(report.slow.ran);
    EXPECT_GT(report.fast.wakeUps, 0);
    EXPECT_GT(report.slow.wakeUps, 0);
    EXPECT_TRUE(report.roundTrip.measured);
    EXPECT_GT(report.roundTrip.answered, 0);
    EXPECT_LE(report.roundTrip.p50Us, report.roundTrip.p99Us);
    EXPECT_GT(report.recommendation.pollFrequency, 0);
    const std::string text = latency::Format(report);
    EXPECT_NE(text.find("timer 1 ms: "), std::string::npos) << text;
    EXPECT_NE(text.find("timer 4 ms: "), std::string::npos) << text;
    EXPECT_NE(text.find("round trip: "), std::string::npos) << text;
    EXPECT_NE(text.find("recommended: PollFrequency="), std::string::npos) << text;
}

std::string RunHost(const std::string& arguments, int* status) {
    const std::string command =
        "OSTREL_ADAPTERS=127.58.2.1/24 '" KORVO_HOST_EXE "' " + arguments + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

TEST(LatencyCheck, TheHostProgramPrintsTheFiguresAndSendsOnlyToAllowedBoards) {
    int status = -1;
    std::string out = RunHost("--latency-check --seconds 0.5 --sim 127.58.2.0", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("round trip to the board at 127.58.2.2"), std::string::npos) << out;
    EXPECT_NE(out.find("catch-up ticks"), std::string::npos) << out;
    EXPECT_NE(out.find("round trip: "), std::string::npos) << out;
    EXPECT_NE(out.find("recommended: PollFrequency="), std::string::npos) << out;

    // A board outside the allowed adapters (here: anything outside 127.58.2.0/24) is refused
    // before a socket is opened. Only a loopback address is handed to the program: were the
    // refusal broken, nothing may leave the machine (private-range addresses are checked on the
    // rule alone, below).
    out = RunHost("--latency-check --seconds 0.5 --board 127.58.3.2", &status);
    EXPECT_EQ(status, 2) << out;
    EXPECT_NE(out.find("outside the adapters"), std::string::npos) << out;
    out = RunHost("--latency-check --board not-an-address", &status);
    EXPECT_EQ(status, 2) << out;
    EXPECT_NE(out.find("is not an IPv4 address"), std::string::npos) << out;
}

// The rule the refusal applies, on addresses alone (nothing is sent): a board is allowed only
// inside a subnet OSTREL_ADAPTERS names, and anywhere when it names none.
TEST(LatencyCheck, ABoardIsAllowedOnlyInsideTheAdaptersSubnets) {
    const char* saved = std::getenv("OSTREL_ADAPTERS");
    const std::string before = saved != nullptr ? saved : "";
    setenv("OSTREL_ADAPTERS", "127.58.2.1/24", 1);
    struct Case {
        const char* board;
        bool allowed;
    } cases[] = {{"127.58.2.2", true},    {"127.58.2.254", true}, {"127.58.3.2", false},
                 {"192.168.1.10", false}, {"10.0.0.2", false},    {"172.16.0.9", false}};
    for (const Case& c : cases) {
        uint32_t address = 0;
        ASSERT_TRUE(platform::ParseIPv4(c.board, &address)) << c.board;
        std::string why;
        EXPECT_EQ(latency::BoardAllowed(address, &why), c.allowed) << c.board;
        EXPECT_EQ(why.empty(), c.allowed) << c.board << ": " << why;
    }
    unsetenv("OSTREL_ADAPTERS");
    uint32_t anywhere = 0;
    ASSERT_TRUE(platform::ParseIPv4("10.0.0.2", &anywhere));
    EXPECT_TRUE(latency::BoardAllowed(anywhere, nullptr));
    if (saved != nullptr) setenv("OSTREL_ADAPTERS", before.c_str(), 1);
}

}  // namespace
