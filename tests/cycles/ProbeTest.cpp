// The probing cycle's decisions: which input the board is told, what each answer of the board
// leaves behind, what a trigger hands the host, how the probe ends with and without a trigger,
// and which triggers are not this probe's (a probe the board never started, a second trigger,
// a trigger while a rigid tap runs).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cycles/ActiveSequence.h"
#include "cycles/Probe.h"
#include "cycles/ProbeInstance.h"
#include "runtime/ControllerInstance.h"

namespace {

// What the probe did outside itself, one line per call.
struct Record {
    // Each entry is one target call written as text ("probepos m n", "pos m n", "clear",
    // "complete", "START_PROBE word", "END_PROBE"), kept in call order so a test can compare the
    // whole sequence at once.
    std::vector<std::string> calls;
    std::vector<std::string> errors;
    std::vector<std::string> traces;
    // Every signal number the probe looked up, in order; empty means no lookup happened at all.
    std::vector<int> signalsAsked;
    // The last value the probe passed to SetProbePending; stays false if it never called it.
    bool pending = false;
    // How many times the probe asked for motion to be held after a trigger.
    int holds = 0;

    // Counts exact matches only, so "END_PROBE" never also counts a "START_PROBE 5" entry.
    int Count(const std::string& call) const {
        int n = 0;
        for (const std::string& c : calls) n += c == call ? 1 : 0;
        return n;
    }
    // Exact comparison: the probe's trace texts end in a newline, so callers must ask for "Probe
    // Complete\n", not "Probe Complete".
    bool Traced(const std::string& text) const {
        for (const std::string& t : traces)
            if (t == text) return true;
        return false;
    }
};

// Answers every signal lookup with one fixed input and every StartProbe with one fixed board
// answer, and writes all other calls into the shared Record.
class FakeProbeTarget final : public ProbeTarget {
public:
    FakeProbeTarget(Record& record, int inputFound, CommandResult answer)
        : r(record), input(inputFound), startAnswer(answer) {}

    int InputForSignal(int signal) override {
        r.signalsAsked.push_back(signal);
        return input;
    }
    // The counts are truncated to int for the text, so a trigger value of -340 is recorded as
    // "probepos 2 -340".
    void SetProbePosition(int motor, double counts) override {
        r.calls.push_back("probepos " + std::to_string(motor) + " " +
                          std::to_string(static_cast<int>(counts)));
    }
    void SetPosition(int motor, double counts) override {
        r.calls.push_back("pos " + std::to_string(motor) + " " +
                          std::to_string(static_cast<int>(counts)));
    }
    void ClearPlanner() override { r.calls.push_back("clear"); }
    void ProbeComplete() override { r.calls.push_back("complete"); }
    void ReportError(const char* text) override { r.errors.push_back(text); }
    void Trace(const char* text) override { r.traces.push_back(text); }
    CommandResult StartProbe(uint32_t word) override {
        r.calls.push_back("START_PROBE " + std::to_string(word));
        return startAnswer;
    }
    void EndProbe() override { r.calls.push_back("END_PROBE"); }
    // Reported positions are 1000 + motor, which differs from every kTrigger value, so a test can
    // tell whether a "pos" call carried the board's report or the trigger packet.
    int32_t ReportedPosition(int motor) override { return 1000 + motor; }
    void SetProbePending(bool p) override { r.pending = p; }
    void HoldMotionAfterTrigger() override { ++r.holds; }

private:
    // Referenced, not owned: the Record must outlive this target, which the probe owns.
    Record& r;
    int input;
    CommandResult startAnswer;
};

constexpr CommandResult kAccepted{CommandOutcome::Accepted, 0};
// The refusal carries a nonzero status; these tests check only the error text the probe reports
// for it.
constexpr CommandResult kRefused{CommandOutcome::Refused, 5};
constexpr CommandResult kNoAnswer{CommandOutcome::NoAnswer, 0};

// The probe takes ownership of the fake target; the caller's Record must outlive the returned
// probe.
std::unique_ptr<OLTProbe> MakeProbe(ControllerInstance& instance, Record& r, int probe, int input,
                                    CommandResult answer = kAccepted) {
    return std::make_unique<OLTProbe>(instance, probe,
                                      std::make_unique<FakeProbeTarget>(r, input, answer));
}

// One trigger packet of eight motor positions, with negative and zero values; the "probepos" calls
// after a trigger must reproduce it motor by motor.
constexpr int32_t kTrigger[8] = {-5, 12, -340, 7, 0, 1, 2, 3};

TEST(ProbeTest, TheSelectedProbeDecidesTheInputTheBoardIsTold) {
    struct Case {
        int probe;
        int inputFound;       // what the host's signal lookup answers
        int signalAsked;      // -1: no lookup
        const char* sent;     // START_PROBE word, nullptr: nothing sent
        const char* message;  // trace after the answer, or the operator's error
        bool done;            // removed at the next poll without a Finish
    };
    // Probe 3's input carries bit 0x8000: the board word is sent unchanged (0x8000 | 12 = 32780)
    // while the trace splits it into input 12 and ActiveLow 1. Probes 4 and -1 are refused before
    // any lookup and are done from construction; probe 1's lookup answers -1, which is refused but
    // leaves the probe for the next poll.
    const Case cases[] = {
        {0, 5, 161, "START_PROBE 5", "Probing Message Sent: Input: 5, ActiveLow: 0\n", false},
        {3, 0x8000 | 12, 185, "START_PROBE 32780",
         "Probing Message Sent: Input: 12, ActiveLow: 1\n", false},
        {1, -1, 183, nullptr, "Invalid Digitize Signal Selected", false},
        {4, 5, -1, nullptr, "Invalid Digitize Signal Selected", true},
        {-1, 5, -1, nullptr, "Invalid Digitize Signal Selected", true},
    };
    // One instance serves all cases; each case gets a fresh Record and a fresh probe.
    ControllerInstance instance(0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE("probe " + std::to_string(c.probe));
        Record r;
        auto probe = MakeProbe(instance, r, c.probe, c.inputFound);
        EXPECT_EQ(probe->kind, OLTMotionSequence::kProbe);
        // done is decided by the constructor, before Start runs, for a probe number the probe
        // rejects.
        EXPECT_EQ(probe->done.load(), c.done);
        const bool started = probe->Start();
        EXPECT_EQ(started, c.sent != nullptr);
        if (c.signalAsked < 0) {
            EXPECT_TRUE(r.signalsAsked.empty());
        } else {
            EXPECT_EQ(r.signalsAsked, std::vector<int>{c.signalAsked});
        }
        if (c.sent != nullptr) {
            EXPECT_EQ(r.calls, std::vector<std::string>{c.sent});
            EXPECT_TRUE(r.Traced(c.message));
            EXPECT_TRUE(r.pending) << "stop acknowledgements wait for the trigger";
            EXPECT_TRUE(r.errors.empty());
        } else {
            EXPECT_TRUE(r.calls.empty()) << "no packet without a probe input";
            EXPECT_EQ(r.errors, std::vector<std::string>{c.message});
            EXPECT_FALSE(r.pending);
        }
    }
}

TEST(ProbeTest, ABoardThatRefusesOrIsSilentStopsTheProgramAndLeavesNothingPending) {
    ControllerInstance instance(0, 1);
    struct Case {
        CommandResult answer;
        const char* error;
    };
    for (const Case c :
         {Case{kRefused,
               "ERROR starting Probing Sequence. Check if Digitize "
               "Input is currently active."},
          Case{kNoAnswer, "ERROR starting Probing Sequence. No response from controller"}}) {
        Record r;
        // Input 9 is a valid lookup answer, so only the board's answer decides the outcome here.
        auto probe = MakeProbe(instance, r, 0, 9, c.answer);
        EXPECT_FALSE(probe->Start());
        EXPECT_FALSE(r.pending);
        // An input already active (the stylus touches) must not let the probing move drive on
        // into the part: the operator's error disables the host.
        EXPECT_EQ(r.errors, std::vector<std::string>{c.error});
        // It stays until the probing move ends, and is polled meanwhile.
        EXPECT_TRUE(probe->Poll());
        EXPECT_FALSE(probe->done.load());

        // A trigger arriving now belongs to no started probe.
        probe->Digitize(kTrigger);
        // Since the board never accepted the start, the trigger neither clears the planner nor
        // withdraws a probe.
        EXPECT_EQ(r.Count("clear"), 0);
        EXPECT_EQ(r.Count("END_PROBE"), 0);

        // Only Finish marks the refused probe done; Poll alone left it running.
        EXPECT_TRUE(probe->Finish());
        EXPECT_TRUE(probe->done.load());
        EXPECT_TRUE(r.Traced("Probe Stopped with no digitize\n"));
        EXPECT_EQ(r.Count("complete"), 0) << "the host is not told the probe completed";
        EXPECT_EQ(r.Count("END_PROBE"), 0) << "the board watches no input";
    }
}

TEST(ProbeTest, AProbeThatNeverFiredIsWithdrawnFromTheBoardWhenTheMoveEnds) {
    ControllerInstance instance(0, 1);
    Record r;
    auto probe = MakeProbe(instance, r, 0, 9);
    ASSERT_TRUE(probe->Start());
    // Finish with no trigger since Start: the board still watches the input, so the probe must be
    // withdrawn.
    probe->Finish();
    EXPECT_TRUE(r.Traced("Probe Stopped with no digitize\n"));
    EXPECT_EQ(r.Count("END_PROBE"), 1) << "a later contact must not fire a finished probe";
    EXPECT_EQ(r.Count("complete"), 0);
    EXPECT_FALSE(r.pending);
}

TEST(ProbeTest, ATriggerHandsTheHostThePacketAndReportPositionsAndTheFinishCompletesIt) {
    ControllerInstance instance(0, 1);
    Record r;
    auto probe = MakeProbe(instance, r, 2, 3);
    ASSERT_TRUE(probe->Start());
    // Drops the START_PROBE entry so only the trigger's own calls are compared.
    r.calls.clear();

    probe->Digitize(kTrigger);
    std::vector<std::string> expected;
    // For each motor in turn, the trigger position is stored as the probe position and then the
    // board's reported position as the current one; motor 2 gives "probepos 2 -340" then "pos 2
    // 1002".
    for (int m = 0; m < 8; ++m) {
        expected.push_back("probepos " + std::to_string(m) + " " + std::to_string(kTrigger[m]));
        expected.push_back("pos " + std::to_string(m) + " " + std::to_string(1000 + m));
    }
    // After all eight motors the planner is cleared and then the probe is withdrawn from the
    // board, in that order.
    expected.push_back("clear");
    expected.push_back("END_PROBE");
    EXPECT_EQ(r.calls, expected);
    EXPECT_EQ(r.holds, 1) << "stop counts dropped, motion paused until the buffer is empty";
    EXPECT_TRUE(probe->Digitized());
    EXPECT_TRUE(r.pending) << "acknowledgements still wait until the move ends";

    // A second trigger for the same probe changes nothing.
    probe->Digitize(kTrigger);
    // END_PROBE and clear stay at one each, showing the second packet was not processed.
    EXPECT_EQ(r.Count("END_PROBE"), 1);
    EXPECT_EQ(r.Count("clear"), 1);

    r.calls.clear();
    // Finish after a trigger clears the planner again, reloads all eight reported positions, then
    // tells the host the probe completed; it sends no END_PROBE because the trigger already did.
    probe->Finish();
    expected = {"clear"};
    for (int m = 0; m < 8; ++m)
        expected.push_back("pos " + std::to_string(m) + " " + std::to_string(1000 + m));
    expected.push_back("complete");
    EXPECT_EQ(r.calls, expected);
    EXPECT_TRUE(r.Traced("Probe Complete\n"));
    EXPECT_FALSE(r.pending);
    EXPECT_TRUE(probe->done.load());
}

// A stand-in for a running rigid tap.
class StandInRigidTap : public OLTMotionSequence {
public:
    // The constructor clears done so the sequence reads as running; the finishes counter lets the
    // test prove the probe path never ends it.
    StandInRigidTap(ControllerInstance& instance, int& finishes)
        : OLTMotionSequence(instance, kRigidTap), finished(finishes) {
        done.store(false);
    }
    bool Start() override { return true; }
    bool Poll() override { return true; }
    bool Finish() override {
        ++finished;
        // Counts first, then delegates to the base Finish so the sequence still ends normally if
        // anything does finish it.
        return OLTMotionSequence::Finish();
    }

private:
    int& finished;
};

TEST(ProbeTest, ATriggerOrTheEndOfAProbingMoveLeavesARunningRigidTapAlone) {
    ControllerInstance instance(0, 1);
    int finishes = 0;
    // The rigid tap is the installed sequence; ProbeTriggered and FinishProbeSequence act on the
    // instance as a whole rather than on a probe object.
    instance.activeSequence.Install(std::make_unique<StandInRigidTap>(instance, finishes));
    const int32_t positions[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ProbeTriggered(instance, positions);
    FinishProbeSequence(instance);
    // Both calls must leave the installed sequence in place and unfinished, and must not mark a
    // probe pending.
    EXPECT_EQ(instance.activeSequence.Kind(), OLTMotionSequence::kRigidTap);
    EXPECT_EQ(finishes, 0);
    EXPECT_FALSE(instance.probePending.load());
}

}  // namespace
