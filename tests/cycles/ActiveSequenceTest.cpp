// The instance's one running sequence: installing replaces (and destroys) what was held, the
// poll destroys a sequence that is over, a kind filter keeps a trigger away from the wrong
// cycle, and host threads installing and aborting race with the tick's poll without harm.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "cycles/ActiveSequence.h"
#include "cycles/SequenceHold.h"
#include "cycles/TorchHeightInstance.h"
#include "runtime/ControllerInstance.h"

namespace {

struct Counters {
    std::atomic<int> alive{0};
    std::atomic<int> polls{0};
};

class FakeSequence : public OLTMotionSequence {
public:
    FakeSequence(ControllerInstance& instance, uint16_t kind, Counters& counters, bool keepRunning)
        : OLTMotionSequence(instance, kind), c(counters), running(keepRunning) {
        ++c.alive;
        done.store(false);
    }
    ~FakeSequence() override { --c.alive; }
    bool Start() override { return true; }
    bool Poll() override {
        ++c.polls;
        return running;
    }

private:
    Counters& c;
    bool running;
};

TEST(SequenceHoldTest, EachHolderGivesBackOnlyItsOwnClaimAndOnlyOnce) {
    SequenceHold hold;
    SequenceHold::Claim tap, torch;
    EXPECT_FALSE(hold.Held());
    EXPECT_TRUE(tap.Take(hold));
    EXPECT_FALSE(tap.Take(hold)) << "a claim taken twice counts once";
    EXPECT_TRUE(torch.Take(hold));
    EXPECT_EQ(hold.Holders(), 2);
    EXPECT_TRUE(torch.Give(hold));
    EXPECT_FALSE(torch.Give(hold)) << "a claim given back twice counts once";
    EXPECT_TRUE(hold.Held()) << "the tap still holds the motion";
    EXPECT_TRUE(tap.Give(hold));
    EXPECT_FALSE(hold.Held());
}

TEST(SequenceHoldTest, ATorchSetUpThatFailsReleasesNoHoldItDidNotTake) {
    // A rigid tap holds the motion; the torch signal comes on meanwhile and its set-up fails
    // (torch height mode off, or no Z motor of this board): the discarded set-up must not
    // release the tap's hold.
    for (const bool thcMode : {false, true}) {
        SCOPED_TRACE(thcMode);
        ControllerInstance instance(0, 1);
        instance.thcModeEnabled.store(thcMode);
        SequenceHold::Claim tap;
        tap.Take(instance.sequenceHold);
        SwitchTorchHeightControl(instance, true);
        EXPECT_FALSE(instance.activeSequence.Held());
        EXPECT_TRUE(instance.sequenceHold.Held());
        tap.Give(instance.sequenceHold);
        EXPECT_FALSE(instance.sequenceHold.Held());
    }
}

TEST(ActiveSequenceTest, InstallReplacesAndThePollDestroysWhatIsOver) {
    ControllerInstance instance(0, 1);
    Counters c;
    instance.activeSequence.Install(
        std::make_unique<FakeSequence>(instance, OLTMotionSequence::kProbe, c, true));
    EXPECT_EQ(instance.activeSequence.Kind(), OLTMotionSequence::kProbe);
    instance.activeSequence.Install(
        std::make_unique<FakeSequence>(instance, OLTMotionSequence::kRigidTap, c, false));
    EXPECT_EQ(c.alive.load(), 1) << "the replaced sequence must be destroyed";

    // A probe trigger finds no probe while a rigid tap runs.
    bool called = false;
    EXPECT_FALSE(instance.activeSequence.With(OLTMotionSequence::kProbe, [&](OLTMotionSequence&) {
        called = true;
        return false;
    }));
    EXPECT_FALSE(called);

    // Not pollable (board not armed or hold-off running): neither polled nor destroyed.
    ServiceActiveSequence(instance, false);
    EXPECT_EQ(c.polls.load(), 0);
    EXPECT_TRUE(instance.activeSequence.Held());

    ServiceActiveSequence(instance, true);
    EXPECT_EQ(c.polls.load(), 1);
    EXPECT_FALSE(instance.activeSequence.Held());
    EXPECT_EQ(c.alive.load(), 0);
}

TEST(ActiveSequenceTest, ADoneSequenceGoesAtTheNextPollEvenWhenItsPollSaysRunning) {
    ControllerInstance instance(0, 1);
    Counters c;
    auto sequence = std::make_unique<FakeSequence>(instance, OLTMotionSequence::kProbe, c, true);
    sequence->Finish();
    instance.activeSequence.Install(std::move(sequence));
    ServiceActiveSequence(instance, true);
    EXPECT_FALSE(instance.activeSequence.Held());
    EXPECT_EQ(c.alive.load(), 0);
}

TEST(ActiveSequenceTest, HostThreadsInstallAndAbortWhileTheTickPolls) {
    ControllerInstance instance(0, 1);
    Counters c;
    std::atomic<bool> stop{false};
    std::thread tick([&] {
        while (!stop.load()) ServiceActiveSequence(instance, true);
    });
    for (int i = 0; i < 2000; ++i) {
        instance.activeSequence.Install(std::make_unique<FakeSequence>(
            instance, OLTMotionSequence::kTorchSetup, c, (i % 2) == 0));
        if (i % 3 == 0) instance.activeSequence.Destroy();
    }
    stop.store(true);
    tick.join();
    instance.activeSequence.Destroy();
    EXPECT_EQ(c.alive.load(), 0);
}

}  // namespace
