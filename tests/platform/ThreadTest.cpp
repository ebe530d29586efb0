// Auto-reset events and threads with a timed join: the GUI thread's start-up handshake and the
// unload that waits at most 500 ms and must then leave a still-running thread unharmed.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/Clock.h"
#include "platform/Thread.h"

namespace {

using platform::AutoResetEvent;
using platform::MonotonicNanoseconds;
using platform::SleepMs;
using platform::Thread;

constexpr int64_t kMs = 1000000;
constexpr uint32_t kGenerousWaitMs = 10000;

TEST(AutoResetEvent, OneSetReleasesOneWaitAndResets) {
    AutoResetEvent event;
    EXPECT_FALSE(event.Wait(0)) << "a new event starts unsignalled";
    event.Set();
    event.Set();  // not a counter: two sets before a wait are one
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0)) << "the successful wait resets the event";
}

TEST(AutoResetEvent, TimedWaitNeverReturnsEarly) {
    AutoResetEvent event;
    int64_t before = MonotonicNanoseconds();
    EXPECT_FALSE(event.Wait(50));
    EXPECT_GE(MonotonicNanoseconds() - before, 50 * kMs);
}

TEST(AutoResetEvent, SetFromAnotherThreadWakesAnInfiniteWait) {
    AutoResetEvent event;
    std::thread setter([&event] {
        SleepMs(20);
        event.Set();
    });
    EXPECT_TRUE(event.Wait(AutoResetEvent::kInfinite));
    setter.join();
}

TEST(AutoResetEvent, OneSetWakesExactlyOneOfTwoWaiters) {
    AutoResetEvent event;
    std::atomic<int> woken{0};
    auto waiter = [&] {
        if (event.Wait(300)) woken.fetch_add(1);
    };
    std::thread a(waiter), b(waiter);
    SleepMs(50);
    event.Set();
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 1);
}

TEST(AutoResetEvent, WaiterMayDestroyTheEventAsSoonAsItIsSet) {
    // The start-up handshake: the waiter closes the event the moment its wait returns, while the
    // setter may still be inside Set. Under the sanitizers this catches a notify after unlock.
    for (int round = 0; round < 200; ++round) {
        auto event = std::make_unique<AutoResetEvent>();
        AutoResetEvent* raw = event.get();
        std::thread setter([raw] { raw->Set(); });
        EXPECT_TRUE(event->Wait(kGenerousWaitMs));
        event.reset();
        setter.join();
    }
}

TEST(Thread, JoinReturnsTrueOnceTheBodyHasReturned) {
    Thread thread;
    std::atomic<bool> ran{false};
    ASSERT_TRUE(thread.Start([&ran] { ran.store(true); }));
    EXPECT_TRUE(thread.Join(kGenerousWaitMs));
    EXPECT_TRUE(ran.load());
    EXPECT_FALSE(thread.Running());
    EXPECT_TRUE(thread.Join(0)) << "joining a joined thread is harmless";
}

TEST(Thread, JoinTimesOutWhileTheBodyRunsAndSucceedsLater) {
    Thread thread;
    AutoResetEvent release;
    ASSERT_TRUE(thread.Start([&release] { release.Wait(AutoResetEvent::kInfinite); }));
    int64_t before = MonotonicNanoseconds();
    EXPECT_FALSE(thread.Join(50));
    EXPECT_GE(MonotonicNanoseconds() - before, 50 * kMs);
    EXPECT_TRUE(thread.Running());
    EXPECT_FALSE(thread.Start([] {})) << "one thread at a time per object";

    release.Set();
    EXPECT_TRUE(thread.Join(AutoResetEvent::kInfinite));
    EXPECT_FALSE(thread.Running());
    EXPECT_TRUE(thread.Start([] {})) << "a joined object can start again";
    EXPECT_TRUE(thread.Join(kGenerousWaitMs));
}

// What unload does when the GUI thread does not end in time: give up on it. The body must run
// to its end afterwards without touching the abandoned object.
TEST(Thread, AThreadGivenUpAfterATimedOutJoinEndsSafelyLater) {
    auto release = std::make_shared<AutoResetEvent>();
    auto ended = std::make_shared<AutoResetEvent>();
    {
        auto thread = std::make_unique<Thread>();
        ASSERT_TRUE(thread->Start([release, ended] {
            release->Wait(AutoResetEvent::kInfinite);
            SleepMs(10);
            ended->Set();
        }));
        EXPECT_FALSE(thread->Join(20));
        int64_t before = MonotonicNanoseconds();
        thread.reset();  // never blocks on a running body
        EXPECT_LT(MonotonicNanoseconds() - before, 1000 * kMs);
    }
    release->Set();
    EXPECT_TRUE(ended->Wait(kGenerousWaitMs));
    SleepMs(20);  // let the thread finish releasing its state under the sanitizers' eyes
}

TEST(Thread, DetachLetsTheBodyRunOnAndJoinStillReportsItsEnd) {
    Thread thread;
    AutoResetEvent release;
    ASSERT_TRUE(thread.Start([&release] { release.Wait(AutoResetEvent::kInfinite); }));
    thread.Detach();
    EXPECT_TRUE(thread.Running());
    release.Set();
    EXPECT_TRUE(thread.Join(kGenerousWaitMs));
    EXPECT_FALSE(thread.Running());
}

TEST(Thread, JoinFromTheThreadItselfIsRefused) {
    Thread thread;
    std::atomic<int> selfJoin{-1};
    AutoResetEvent started;
    ASSERT_TRUE(thread.Start([&] {
        started.Wait(AutoResetEvent::kInfinite);
        selfJoin.store(thread.Join(0) ? 1 : 0);
    }));
    started.Set();
    EXPECT_TRUE(thread.Join(kGenerousWaitMs));
    EXPECT_EQ(selfJoin.load(), 0);
}

TEST(Thread, AnExceptionInTheBodyEndsOnlyThatThread) {
    Thread thread;
    ASSERT_TRUE(thread.Start([] { throw std::runtime_error("body failed"); }));
    EXPECT_TRUE(thread.Join(kGenerousWaitMs));
    EXPECT_FALSE(thread.Running());
}

TEST(Thread, CurrentIdDiffersBetweenThreadsAndIsStableWithinOne) {
    uint64_t mine = Thread::CurrentId();
    EXPECT_EQ(mine, Thread::CurrentId());
    std::atomic<uint64_t> theirs{0};
    Thread thread;
    ASSERT_TRUE(thread.Start([&theirs] { theirs.store(Thread::CurrentId()); }));
    ASSERT_TRUE(thread.Join(kGenerousWaitMs));
    EXPECT_NE(theirs.load(), 0u);
    EXPECT_NE(theirs.load(), mine);
}

TEST(Thread, StartRefusesAnEmptyBody) {
    Thread thread;
    EXPECT_FALSE(thread.Start(std::function<void()>()));
    EXPECT_FALSE(thread.Running());
}

}  // namespace
