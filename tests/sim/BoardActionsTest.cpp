// The table of board actions: how a row reads its words (the script's and, joined with colons,
// the command line's) into numbers, and what the numbers change in the machine settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sim/BoardActions.h"
#include "sim/DelayQueue.h"

namespace {

bool Number(const std::string& word, double* value) {
    char* end = nullptr;
    *value = std::strtod(word.c_str(), &end);
    return !word.empty() && *end == '\0';
}

TEST(BoardActions, WordsReadIntoTheNumbersOfTheirRowOrNameTheirFault) {
    struct Case {
        const char* action;
        std::vector<std::string> words;
        sim::ActionWords result;
        sim::ActionArgs args;
    } cases[] = {
        {"input", {"5", "1"}, sim::ActionWords::Fit, {5, 1}},
        {"input", {"5"}, sim::ActionWords::Shape, {}},
        {"input", {"5", "on"}, sim::ActionWords::Number, {}},
        // Keywords read as their place in the row's list, whatever order the usage shows.
        {"homing-fault", {"2", "none"}, sim::ActionWords::Fit, {2, 0}},
        {"homing-fault", {"2", "hang"}, sim::ActionWords::Fit, {2, 1}},
        {"homing-fault", {"2", "fail"}, sim::ActionWords::Fit, {2, 2}},
        {"homing-fault", {"2", "later"}, sim::ActionWords::Shape, {}},
        {"servo", {"1", "pid"}, sim::ActionWords::Fit, {1, 1}},
        {"servo", {"1", "lag"}, sim::ActionWords::Fit, {1, 0}},
        {"servo", {"1", "exact"}, sim::ActionWords::Fit, {1, 2}},
        {"macro", {"on"}, sim::ActionWords::Fit, {1}},
        {"macro", {"off"}, sim::ActionWords::Fit, {0}},
        // An optional number takes its default; an optional flag reads 1 only when given.
        {"refuse", {"53268", "504"}, sim::ActionWords::Fit, {53268, 504, 1}},
        {"refuse", {"53268", "504", "-1"}, sim::ActionWords::Fit, {53268, 504, -1}},
        {"refuse", {"53268", "504", "3", "4"}, sim::ActionWords::Shape, {}},
        {"probe", {"3", "2", "-100"}, sim::ActionWords::Fit, {3, 2, -100, 0}},
        {"probe", {"3", "2", "-100", "low"}, sim::ActionWords::Fit, {3, 2, -100, 1}},
        {"probe", {"3", "2", "-100", "high"}, sim::ActionWords::Shape, {}},
        // The second form: "off" carries no numbers.
        {"probe", {"off"}, sim::ActionWords::Fit, {}},
        {"probe", {"3", "off"}, sim::ActionWords::Shape, {}},
        // The faults of the network and the board.
        {"motion-fault", {"refuse", "2", "85"}, sim::ActionWords::Fit, {1, 2, 85}},
        {"motion-fault", {"overflow"}, sim::ActionWords::Fit, {2, 1, 0}},
        {"motion-fault", {"late"}, sim::ActionWords::Shape, {}},
        {"delay", {"1"}, sim::ActionWords::Fit, {1, 20}},
        {"delay", {"0.5", "200"}, sim::ActionWords::Fit, {0.5, 200}},
        {"reboot", {}, sim::ActionWords::Fit, {1000}},
        {"drive-fault", {}, sim::ActionWords::Fit, {}},
        {"drive-fault", {"1"}, sim::ActionWords::Shape, {}},
        {"estop", {"on"}, sim::ActionWords::Fit, {1}},
    };
    for (const Case& c : cases) {
        const sim::BoardAction* action = sim::FindBoardAction(c.action);
        ASSERT_NE(action, nullptr) << c.action;
        sim::ActionArgs args;
        std::string bad;
        EXPECT_EQ(sim::ReadActionWords(*action, c.words, &Number, &args, &bad), c.result)
            << c.action << " " << c.words.size();
        if (c.result == sim::ActionWords::Fit) {
            EXPECT_EQ(args, c.args) << c.action;
        }
        if (c.result == sim::ActionWords::Number) {
            EXPECT_EQ(bad, "on");
        }
    }
}

TEST(BoardActions, MachineActionsCheckTheirNumbersBeforeTheyChangeTheSettings) {
    sim::MachineSettings machine;
    std::string error;
    const sim::BoardAction& home = *sim::FindBoardAction("home");
    EXPECT_FALSE(sim::ApplyAction(home, machine, {8, 500, 3}, &error));
    EXPECT_EQ(error, "motor 0..7");
    EXPECT_FALSE(sim::ApplyAction(home, machine, {1, 500, 64}, &error));
    EXPECT_EQ(error, "input -1..63");
    EXPECT_FALSE(machine.motors[1].homeSwitchEnabled);
    ASSERT_TRUE(sim::ApplyAction(home, machine, {1, 500, 3}, &error));
    EXPECT_TRUE(machine.motors[1].homeSwitchEnabled);
    EXPECT_EQ(machine.motors[1].homeSwitchPosition, 500);
    EXPECT_EQ(machine.motors[1].homeInput, 3);

    const sim::BoardAction& probe = *sim::FindBoardAction("probe");
    ASSERT_TRUE(sim::ApplyAction(probe, machine, {4, 2, -100, 1}, &error));
    EXPECT_TRUE(machine.probeSurfaceEnabled);
    EXPECT_TRUE(machine.probeActiveLow);
    ASSERT_TRUE(sim::ApplyAction(probe, machine, {}, &error));
    EXPECT_FALSE(machine.probeSurfaceEnabled);

    // "exact" takes the drive's lag away, "lag" brings the default back, "pid" the PID loop.
    const sim::BoardAction& servo = *sim::FindBoardAction("servo");
    const double lag = machine.motors[2].servoTimeConstantMs;
    ASSERT_GT(lag, 0.0);
    ASSERT_TRUE(sim::ApplyAction(servo, machine, {2, 2}, &error));
    EXPECT_EQ(machine.motors[2].servoTimeConstantMs, 0.0);
    EXPECT_FALSE(machine.motors[2].pidServo);
    ASSERT_TRUE(sim::ApplyAction(servo, machine, {2, 0}, &error));
    EXPECT_EQ(machine.motors[2].servoTimeConstantMs, lag);
    ASSERT_TRUE(sim::ApplyAction(servo, machine, {2, 1}, &error));
    EXPECT_TRUE(machine.motors[2].pidServo);

    // An action on the running board has nothing to set before the start.
    EXPECT_FALSE(sim::ApplyAction(*sim::FindBoardAction("input"), machine, {1, 1}, &error));
}

// The network faults' numbers are checked by their rows before anything changes.
TEST(BoardActions, NetworkFaultsCheckTheirShares) {
    std::string error;
    sim::MachineSettings machine;
    for (const char* name : {"duplicate", "reorder", "truncate", "foreign", "delay"}) {
        const sim::BoardAction& a = *sim::FindBoardAction(name);
        EXPECT_FALSE(a.check({1.5, 20}, &error)) << name;
        EXPECT_EQ(error.rfind("a share 0..1", 0), 0u) << name << ": " << error;
        // They act on a running board only.
        EXPECT_FALSE(sim::ApplyAction(a, machine, {0.1, 20}, &error)) << name;
    }
    EXPECT_FALSE(sim::FindBoardAction("silent")->check({86400001}, &error));
    EXPECT_FALSE(sim::FindBoardAction("stall")->check({8}, &error));
}

// Datagrams held back together leave in the order they came: a drain of the socket stamps
// several with the same time, and a network that delays them all keeps their order.
TEST(DelayQueue, DatagramsDueTogetherLeaveInTheOrderTheyCame) {
    sim::DelayQueue queue(8);
    for (uint8_t i = 0; i < 6; ++i) {
        const uint8_t data[1] = {i};
        ASSERT_TRUE(queue.Push(i < 3 ? 100 : 50, 1, 2, 3, data, 1));
    }
    sim::DelayQueue::Entry out;
    std::vector<int> order;
    while (queue.PopDue(100, out)) order.push_back(out.data[0]);
    EXPECT_EQ(order, (std::vector<int>{3, 4, 5, 0, 1, 2}));
}

}  // namespace
