#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ratemark::dispatch {

using Job = std::function<void()>;

// A place where jobs run: the main queue, a serial queue or the global pool.
// Every queue accepts jobs from any thread.
class Queue {
public:
    explicit Queue(std::string label) : label_(std::move(label)) {}
    virtual ~Queue() = default;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    const std::string& label() const { return label_; }

    // Runs `job` later on this queue; never inline. A queue that has been shut
    // down drops the job.
    virtual void async(Job job) = 0;

    // True on a thread that is running a job of this queue right now.
    virtual bool isCurrent() const = 0;

    // Runs `job` on this queue and waits for it; runs it directly when already
    // on the queue, when waiting would hold up the very thread the queue needs
    // (see runInsteadOfWaiting), or when the queue can no longer run anything
    // (process end), so that a waiter is never left hanging.
    void sync(const Job& job);

protected:
    // False once the queue's threads are gone; sync() then runs inline.
    virtual bool acceptsJobs() const { return true; }
    // Called by sync() off the queue. When the calling thread is the only one
    // that could run this queue's jobs, waiting would last for ever: run `job`
    // here and return true.
    virtual bool runInsteadOfWaiting(const Job& /*job*/) { return false; }

private:
    std::string label_;
};

using QueuePtr = std::shared_ptr<Queue>;

}  // namespace ratemark::dispatch
