/*
 * Tests SocketEventOutbox batching: add reports whether a post is needed, and a single job drains
 * the batch in order. When the delegate queue changes, the job hands the rest of the batch to the
 * new queue with a fresh job. ManualQueue holds jobs until runAll, so the tests can count pending
 * jobs and decide when delivery happens; a refusing ManualQueue drops jobs. The cases cover
 * ordering across a queue switch, a fresh job after a drain, and later events surviving a dropped
 * job.
 */
#include "net/SocketEventOutbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ratemark {
namespace {

// A queue run by hand; a refusing one drops every job, as a shut-down queue does.
class ManualQueue final : public dispatch::Queue {
public:
    explicit ManualQueue(bool refusing = false) : Queue("manual"), refusing_(refusing) {}
    void async(dispatch::Job job) override {
        // A refused job is discarded, so the events it carried never reach the delegate.
        if (!refusing_) jobs_.push_back(std::move(job));
    }
    // Always false, so the outbox never treats delivery as already being on this queue.
    bool isCurrent() const override { return false; }
    std::size_t pending() const { return jobs_.size(); }
    void runAll() {
        // Swapping first keeps jobs posted during this pass for the next runAll; the second/first
        // runAll sequence below depends on this.
        std::vector<dispatch::Job> jobs;
        jobs.swap(jobs_);
        for (auto& job : jobs) job();
    }

private:
    bool refusing_;
    std::vector<dispatch::Job> jobs_;
};

struct Listener final : AsyncSocketDelegate {
    std::vector<std::string> heard;
    void didReadData(AsyncSocket*, std::span<const std::uint8_t> data, std::int64_t tag) override {
        heard.push_back("read " + std::to_string(tag) + ":" + std::string(data.begin(), data.end()));
    }
};

class SocketEventOutboxTest : public ::testing::Test {
protected:
    // The call ignores its delegate argument and only appends name, so these events check ordering
    // alone.
    SocketEventOutbox::Event named(const std::shared_ptr<dispatch::Queue>& queue, std::string name) {
        SocketEventOutbox::Event event;
        event.queue = queue;
        event.delegate = listener;
        event.call = [this, name](AsyncSocketDelegate&, AsyncSocket*) { listener->heard.push_back(name); };
        return event;
    }
    void add(SocketEventOutbox::Event event) {
        // Posting only when add returns true is what lets pending() show one job per batch.
        if (outbox->add(std::move(event))) outbox->post();
    }

    std::shared_ptr<SocketEventOutbox> outbox = std::make_shared<SocketEventOutbox>();
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};

TEST_F(SocketEventOutboxTest, OneJobPerBatchInOrderAndAcrossAQueueChange) {
    auto first = std::make_shared<ManualQueue>(), second = std::make_shared<ManualQueue>();
    add(named(first, "a"));
    SocketReadBuffer bytes;
    // The bytes go through prepare, commit and take, so the event carries a real buffer slice.
    auto room = bytes.prepare(2);
    room[0] = 'h';
    room[1] = 'i';
    bytes.commit(2);
    SocketEventOutbox::Event read;
    read.queue = first;
    read.delegate = listener;
    read.data = bytes.take(2);
    read.tag = 9;
    add(std::move(read));
    add(named(second, "c"));  // the delegate queue changed
    add(named(first, "d"));   // and back: must still come after "c"
    // Four adds produce one job: later events join the pending batch, and the switch to second
    // posts nothing yet.
    EXPECT_EQ(first->pending(), 1u);
    EXPECT_EQ(second->pending(), 0u);

    first->runAll();
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"a", "read 9:hi"}));
    // First's job delivered "a" and the read, then stopped at "c" and posted to second; "d" waits
    // behind "c".
    ASSERT_EQ(second->pending(), 1u);
    second->runAll();
    first->runAll();
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"a", "read 9:hi", "c", "d"}));

    // Nothing pending: the next event needs a job of its own.
    add(named(first, "e"));
    EXPECT_EQ(first->pending(), 1u);
    first->runAll();
    EXPECT_EQ(listener->heard.back(), "e");
}

TEST_F(SocketEventOutboxTest, RefusedJobDropsItsEventsWithoutStallingLaterOnes) {
    auto dead = std::make_shared<ManualQueue>(true), live = std::make_shared<ManualQueue>();
    // The job for "lost" is refused.
    add(named(dead, "lost"));
    add(named(live, "kept"));
    // The outbox still posts for "kept" at once, instead of waiting on the refused job.
    ASSERT_EQ(live->pending(), 1u);
    live->runAll();
    // "later" gets a job of its own, so the refused job left no batch marked pending.
    add(named(live, "later"));
    live->runAll();
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"kept", "later"}));
}

}  // namespace
}  // namespace ratemark
