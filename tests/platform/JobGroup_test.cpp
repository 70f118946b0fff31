/*
 * Checks the dispatch primitives. JobGroup runs jobs on threads, counts them with running(), waits
 * with a deadline and joins on destruction; WaitFlag is a boolean whose raising or lowering wakes
 * waiters; Countdown wakes a waiter at zero; and GlobalPool joins its workers on destruction.
 * Timing checks give a wait the 30 s kLong deadline and require it to end within half of that, so
 * a pass means the waiter was woken rather than timed out. The 20 ms sleeps give a waiter time to
 * block before the flag changes.
 */
#include "platform/JobGroup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/Countdown.h"
#include "platform/DispatchGlobalPool.h"
#include "platform/WaitFlag.h"

namespace ratemark::dispatch {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Deadlines far beyond any wake-up: a wait that ends long before one was woken.
constexpr auto kLong = 30s;

TEST(JobGroupTest, WaitEndsAtTheDeadlineWhileAJobRunsAndAtOnceWhenItEnds) {
    JobGroup group;
    WaitFlag release;
    // The job blocks on release, which keeps running() at 1 until the flag is raised.
    ASSERT_TRUE(group.start([&] { release.waitFor(kLong); }));
    EXPECT_EQ(group.running(), 1u);
    EXPECT_FALSE(group.waitFor(20ms));

    // Assigning true raises the flag and must wake the job's wait.
    release = true;
    const auto before = Clock::now();
    EXPECT_TRUE(group.waitFor(kLong));
    EXPECT_LT(Clock::now() - before, kLong / 2);
    EXPECT_EQ(group.running(), 0u);
}

TEST(JobGroupTest, DestructionJoinsJobsThatStillRun) {
    // The job writes into state that dies right after the group: a job left
    // running would write into freed memory (AddressSanitizer) or be seen here.
    auto written = std::make_unique<std::atomic<int>>(0);
    {
        JobGroup group;
        // Jobs take a raw pointer to the counter, which lives past the group's scope; the result
        // of start is not checked here.
        for (int i = 0; i < 3; ++i)
            group.start([counter = written.get()] {
                std::this_thread::sleep_for(50ms);
                counter->fetch_add(1);
            });
    }
    // All three writes are done once the group's scope has closed.
    EXPECT_EQ(written->load(), 3);
}

TEST(JobGroupTest, ManyShortJobsLeaveNoThreadBehind) {
    JobGroup group;
    std::atomic<int> ran{0};
    // The jobs capture ran by reference, so waitFor must finish before ran goes out of scope.
    for (int i = 0; i < 200; ++i) group.start([&] { ran.fetch_add(1); });
    EXPECT_TRUE(group.waitFor(kLong));
    EXPECT_EQ(ran.load(), 200);
    EXPECT_EQ(group.running(), 0u);
}

TEST(WaitFlagTest, RaisingWakesAWaiterBeforeItsDeadline) {
    WaitFlag first, second;
    // Two rounds, raising first one flag and then the other, so waitAnyUntil must wake on either.
    for (WaitFlag* raised : {&first, &second}) {
        // Both flags are lowered again because the previous round left one raised.
        first = false;
        second = false;
        std::atomic<bool> woke{false};
        bool result = false;
        std::thread waiter([&] {
            result = WaitFlag::waitAnyUntil({&first, &second}, Clock::now() + kLong);
            woke = true;
        });
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(woke.load());
        const auto before = Clock::now();
        *raised = true;
        waiter.join();
        EXPECT_TRUE(result);
        EXPECT_LT(Clock::now() - before, kLong / 2);
    }
}

TEST(WaitFlagTest, DeadlineWithoutARaiseAndARaisedFlagReturnAtOnce) {
    WaitFlag flag;
    EXPECT_FALSE(flag.waitFor(10ms));
    flag = true;
    // A flag that is already raised returns true without waiting.
    EXPECT_TRUE(flag.waitFor(kLong));
    EXPECT_TRUE(flag);
}

TEST(WaitFlagTest, ConditionWaitSeesAFlagGoingDown) {
    // A stream's end lowers its flag; the phase waiting for all ends must wake.
    WaitFlag running{true};
    bool result = false;
    // waitUntil re-checks the predicate when a flag changes, so lowering running must end the
    // wait.
    std::thread waiter([&] { result = WaitFlag::waitUntil(Clock::now() + kLong, [&] { return !running.load(); }); });
    std::this_thread::sleep_for(20ms);
    const auto before = Clock::now();
    running = false;
    waiter.join();
    EXPECT_TRUE(result);
    EXPECT_LT(Clock::now() - before, kLong / 2);
}

TEST(WaitFlagTest, SignalStoreIsSeenAfterWake) {
    WaitFlag flag;
    bool result = false;
    std::thread waiter([&] { result = flag.waitFor(kLong); });
    std::this_thread::sleep_for(20ms);
    // The store and the wake are separate calls, and the waiter must still see true after wake().
    flag.storeFromSignal();
    WaitFlag::wake();
    waiter.join();
    EXPECT_TRUE(result);
}

TEST(CountdownTest, WaitEndsWhenTheLastJobCountsDown) {
    auto pending = std::make_shared<Countdown>(3);
    EXPECT_FALSE(pending->waitUntil(Clock::now() + 10ms));
    JobGroup jobs;
    for (int i = 0; i < 3; ++i) jobs.start([pending] { pending->countDown(); });
    EXPECT_TRUE(pending->waitUntil(Clock::now() + kLong));
    // count() stays at 0 rather than wrapping below it.
    pending->countDown();  // an extra one stays at zero
    EXPECT_EQ(pending->count(), 0u);
}

TEST(GlobalPoolTest, DestructionJoinsItsWorkers) {
    auto written = std::make_unique<std::atomic<int>>(0);
    {
        GlobalPool pool(4, 5s);
        // The pool is destroyed only after all four jobs have started, so the check covers jobs
        // that are running, not ones still queued.
        auto started = std::make_shared<Countdown>(4);
        for (int i = 0; i < 4; ++i)
            pool.async([counter = written.get(), started] {
                started->countDown();
                std::this_thread::sleep_for(50ms);
                counter->fetch_add(1);
            });
        ASSERT_TRUE(started->waitUntil(Clock::now() + kLong));
    }
    // Every running job has ended with the pool, not after it.
    EXPECT_EQ(written->load(), 4);
}

}  // namespace
}  // namespace ratemark::dispatch
