#include "platform/Dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "platform/DispatchMainLoop.h"
#include "platform/DispatchSemaphore.h"
#include "platform/DispatchTimer.h"

namespace ratemark::dispatch {
namespace {

using namespace std::chrono_literals;

// Posts from several threads at once; each poster's jobs must keep their
// order and no two jobs may overlap.
void expectSerialInOrder(Queue& queue) {
    constexpr int kPosters = 4, kJobs = 500;
    std::mutex mutex;
    std::vector<std::vector<int>> seen(kPosters);
    std::atomic<int> running{0}, overlaps{0}, done{0}, wrongThread{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kJobs; ++i) {
                queue.async([&, p, i] {
                    if (running.fetch_add(1) != 0) ++overlaps;
                    if (!queue.isCurrent()) ++wrongThread;
                    {
                        std::lock_guard lock(mutex);
                        seen[p].push_back(i);
                    }
                    running.fetch_sub(1);
                    ++done;
                });
            }
        });
    }
    for (auto& poster : posters) poster.join();
    ASSERT_TRUE(testing::waitFor([&] { return done == kPosters * kJobs; }));
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(wrongThread, 0);
    EXPECT_FALSE(queue.isCurrent());
    for (const auto& list : seen) {
        ASSERT_EQ(list.size(), static_cast<std::size_t>(kJobs));
        for (int i = 0; i < kJobs; ++i) ASSERT_EQ(list[i], i);
    }
}

TEST(DispatchTest, MainQueueIsSerialAndOrdered) { expectSerialInOrder(*main()); }

TEST(DispatchTest, SerialQueueIsSerialAndOrdered) {
    auto queue = makeSerialQueue("test");
    EXPECT_EQ(queue->label(), "test");
    expectSerialInOrder(*queue);
}

TEST(DispatchTest, SyncRunsInlineOnItsOwnQueueAndWaitsElsewhere) {
    auto queue = makeSerialQueue("sync");
    int value = 0;
    queue->sync([&] {
        EXPECT_TRUE(queue->isCurrent());
        queue->sync([&] { value = 1; });  // would deadlock if it posted
        value += 1;
    });
    EXPECT_EQ(value, 2);
    // From the main queue to a serial queue and back is fine as long as the
    // serial job does not wait for main.
    main()->sync([&] { queue->sync([&] { value = 3; }); });
    EXPECT_EQ(value, 3);
}

TEST(DispatchTest, SerialQueuesStayOnOneIoThreadAndSpreadOverAll) {
    const unsigned threads = ioThreadCount();
    std::vector<std::shared_ptr<SerialQueue>> queues;
    for (unsigned i = 0; i < 2 * threads; ++i) queues.push_back(makeSerialQueue("spread"));
    std::mutex mutex;
    std::vector<std::vector<std::thread::id>> seen(queues.size());
    std::atomic<int> done{0};
    for (int round = 0; round < 50; ++round) {
        for (std::size_t q = 0; q < queues.size(); ++q) {
            queues[q]->async([&, q] {
                std::lock_guard lock(mutex);
                seen[q].push_back(std::this_thread::get_id());
                ++done;
            });
        }
    }
    ASSERT_TRUE(testing::waitFor([&] { return done == 50 * static_cast<int>(queues.size()); }));
    std::vector<std::thread::id> distinct;
    for (const auto& ids : seen) {
        for (auto id : ids) EXPECT_EQ(id, ids.front());
        if (std::find(distinct.begin(), distinct.end(), ids.front()) == distinct.end()) distinct.push_back(ids.front());
    }
    EXPECT_EQ(distinct.size(), threads);
}

TEST(DispatchTest, SerialQueueJobCanSyncIntoAQueueOnItsOwnThread) {
    // One queue more than threads: the last shares the first one's thread, and a
    // job of the first waiting for it there would wait for ever.
    std::vector<std::shared_ptr<SerialQueue>> queues;
    for (unsigned i = 0; i <= ioThreadCount(); ++i) queues.push_back(makeSerialQueue("pair"));
    std::atomic<int> ran{0}, wrongQueue{0};
    global()->async([&] {
        queues.front()->sync([&] {
            for (std::size_t q = 1; q < queues.size(); ++q) {
                queues[q]->sync([&, q] {
                    if (!queues[q]->isCurrent()) ++wrongQueue;
                    ++ran;
                });
            }
        });
    });
    ASSERT_TRUE(testing::waitFor([&] { return ran == static_cast<int>(queues.size()) - 1; }));
    EXPECT_EQ(wrongQueue, 0);
}

TEST(DispatchTest, GlobalPoolGrowsForBlockingJobs) {
    // Every job blocks until all have started: a fixed small pool would hang.
    constexpr int kJobs = 24;
    std::atomic<int> started{0}, finished{0};
    for (int i = 0; i < kJobs; ++i) {
        global()->async([&] {
            ++started;
            testing::waitFor([&] { return started == kJobs; }, 10s);
            ++finished;
        });
    }
    EXPECT_TRUE(testing::waitFor([&] { return finished == kJobs; }, 15s));
}

TEST(DispatchTest, AfterRunsOnTheGivenQueueNoEarlierThanTheDelay) {
    auto queue = makeSerialQueue("after");
    Semaphore done;
    bool onQueue = false;
    auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration elapsed{};
    after(50ms, queue, [&] {
        elapsed = std::chrono::steady_clock::now() - start;
        onQueue = queue->isCurrent();
        done.signal();
    });
    ASSERT_TRUE(done.wait(5s));
    EXPECT_TRUE(onQueue);
    EXPECT_GE(elapsed, 50ms);
}

TEST(DispatchTest, RepeatingTimerStopsWhenInvalidatedOnItsQueue) {
    std::atomic<int> ticks{0};
    std::shared_ptr<RepeatingTimer> timer;
    // Assigned on the main queue, so no tick can read it before it is set.
    main()->sync([&] {
        timer = RepeatingTimer::schedule(5ms, main(), [&] {
            if (++ticks == 3) timer->invalidate();
        });
    });
    ASSERT_TRUE(testing::waitFor([&] { return ticks >= 3; }));
    std::this_thread::sleep_for(50ms);
    main()->sync([] {});
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer->isValid());
}

TEST(DispatchTest, DroppedRepeatingTimerStops) {
    std::atomic<int> ticks{0};
    auto timer = RepeatingTimer::schedule(2ms, global(), [&] { ++ticks; });
    ASSERT_TRUE(testing::waitFor([&] { return ticks >= 2; }));
    timer.reset();
    std::this_thread::sleep_for(20ms);
    int settled = ticks;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ticks, settled);
}

TEST(DispatchTest, SemaphoreCountsAndTimesOut) {
    Semaphore semaphore;
    EXPECT_FALSE(semaphore.wait(10ms));
    semaphore.signal();
    semaphore.signal();
    EXPECT_TRUE(semaphore.wait(0ms));
    EXPECT_TRUE(semaphore.wait(0ms));
    EXPECT_FALSE(semaphore.wait(0ms));
    std::thread signaller([&] {
        std::this_thread::sleep_for(10ms);
        semaphore.signal();
    });
    semaphore.wait();
    signaller.join();
}

TEST(DispatchTest, MainLoopStopDrainsQueuedWorkAndRefusesOutsiders) {
    MainLoop loop;
    loop.start();
    std::vector<int> order;
    Semaphore gate;
    loop.post([&] { gate.wait(); });  // hold the loop while we queue more
    for (int i = 0; i < 3; ++i) {
        loop.post([&, i] {
            order.push_back(i);
            if (i == 2) loop.post([&] { order.push_back(99); });  // a job's own follow-up still runs
        });
    }
    std::thread stopper([&] { loop.stop(5s); });
    ASSERT_TRUE(testing::waitFor([&] { return !loop.isRunning(); }));
    loop.post([&] { order.push_back(-1); });  // refused: the loop is stopping
    gate.signal();
    stopper.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 99}));
    loop.post([&] { order.push_back(-2); });
    EXPECT_EQ(order.size(), 4u);
}

TEST(DispatchTest, MainLoopWakesForEachPostWhileIdleOrBusy) {
    // Ping-pong: the loop falls asleep before nearly every post, and a wake-up
    // lost to the sleeping/awake bookkeeping would stall here for good.
    MainLoop loop;
    loop.start();
    Semaphore ran;
    for (int i = 0; i < 2000; ++i) {
        loop.post([&] { ran.signal(); });
        ASSERT_TRUE(ran.wait(5s)) << "post " << i << " never ran";
    }
    // Posts from outside while the loop is busy with its own follow-ups.
    std::atomic<int> count{0};
    std::function<void(int)> chain = [&](int left) {
        ++count;
        if (left > 0) loop.post([&, left] { chain(left - 1); });
    };
    loop.post([&] { chain(500); });
    for (int i = 0; i < 500; ++i) loop.post([&] { ++count; });
    ASSERT_TRUE(testing::waitFor([&] { return count == 1001; }));
    loop.stop();
}

TEST(DispatchTest, DroppedJobMayPostFromItsCaptures) {
    // A dropped job's captures die inside stop(); one that posts on its way
    // out (a socket closing as its last handle goes) must not hang there.
    struct PostsWhenDropped {
        MainLoop* loop;
        ~PostsWhenDropped() { loop->post([] {}); }
    };
    auto* loop = new MainLoop;  // never started: stop() drops what was posted
    auto capture = std::make_shared<PostsWhenDropped>(PostsWhenDropped{loop});
    loop->post([capture] {});
    capture.reset();
    std::atomic<bool> returned{false};
    std::thread stopper([&] {
        loop->stop();
        returned = true;
    });
    const bool ok = testing::waitFor([&] { return returned.load(); });
    if (!ok) {
        stopper.detach();  // stuck for good; the loop is left to it
        FAIL() << "stop() hangs on a dropped job that posts";
    }
    stopper.join();
    delete loop;
}

TEST(DispatchTest, ReplacingTheMainLoopWhileItsJobPostsDoesNotHang) {
    // The replaced loop finishes its job as it goes, and the job posts to the
    // main queue: installing must not hold the queue's lock meanwhile.
    struct Recorder final : MainQueueBackend {
        std::atomic<int> posts{0};
        void post(Job) override { ++posts; }
        bool isCurrent() const override { return false; }
        bool isRunning() const override { return true; }
    };
    Semaphore started;
    useOwnMainLoop();
    main()->async([&] {
        started.signal();
        std::this_thread::sleep_for(50ms);
        main()->async([] {});
    });
    ASSERT_TRUE(started.wait(5s));
    auto recorder = std::make_shared<Recorder>();
    std::atomic<bool> installed{false};
    std::thread installer([&] {
        setMainBackend(recorder);  // drops the last reference to the running loop
        installed = true;
    });
    const bool ok = testing::waitFor([&] { return installed.load(); });
    if (!ok) {
        installer.detach();
        FAIL() << "installing a backend hangs";
    }
    installer.join();
    EXPECT_EQ(recorder->posts, 1);
    ASSERT_TRUE(useOwnMainLoop()->isRunning());  // back to our own thread for the other tests
}

TEST(DispatchTest, ReplacementBackendReceivesMainQueueJobs) {
    // A stand-in for the desktop event loop: records instead of running.
    struct Recorder final : MainQueueBackend {
        std::vector<Job> jobs;
        void post(Job job) override { jobs.push_back(std::move(job)); }
        bool isCurrent() const override { return false; }
        bool isRunning() const override { return true; }
    };
    auto recorder = std::make_shared<Recorder>();
    setMainBackend(recorder);
    int ran = 0;
    main()->async([&] { ++ran; });
    ASSERT_EQ(recorder->jobs.size(), 1u);
    recorder->jobs.front()();
    EXPECT_EQ(ran, 1);
    auto own = useOwnMainLoop();  // back to our own thread for the other tests
    ASSERT_TRUE(own->isRunning());
    main()->sync([&] { ++ran; });
    EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace ratemark::dispatch
