// The instance's one running sequence: installing replaces (and destroys) what was held, the
// poll destroys a sequence that is over, a kind filter keeps a trigger away from the wrong
// cycle, and host threads installing and aborting race with the tick's poll without harm.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "cycles/ActiveSequence.h"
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
