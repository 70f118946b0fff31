/*
 * Builds the blocking sync call on top of each queue's async.
 */
#include "platform/DispatchQueue.h"

#include <condition_variable>
#include <mutex>

namespace ratemark::dispatch {

void Queue::sync(const Job& job) {
    if (isCurrent() || !acceptsJobs()) {
        job();
        return;
    }
    if (runInsteadOfWaiting(job)) return;
    struct Waiter {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    // Shared so the waiter outlives whichever side finishes last.
    auto waiter = std::make_shared<Waiter>();
    // The marker runs whether or not the job is dropped, so the caller always wakes.
    struct Signal {
        std::shared_ptr<Waiter> waiter;
        ~Signal() {
            if (!waiter) return;
            std::lock_guard lock(waiter->mutex);
            waiter->finished = true;
            waiter->done.notify_all();
        }
    };
    auto signal = std::make_shared<Signal>();
    signal->waiter = waiter;
    // Capturing job by reference holds because sync doesn't return before the marker fires.
    async([&job, signal]() mutable {
        job();
        signal.reset();
    });
    // The caller drops its own reference so only the queued copy keeps Signal alive; otherwise its
    // destructor could not run while the caller waits.
    signal.reset();
    std::unique_lock lock(waiter->mutex);
    waiter->done.wait(lock, [&] { return waiter->finished; });
}

}  // namespace ratemark::dispatch
