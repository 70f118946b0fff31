/*
 * Runs each job on its own thread and tracks it in a list whose iterators survive insertions and
 * removals. A thread marks its entry done and decrements running_ under mutex_, then wakes
 * waitUntil() and join() through ended_. start() first joins finished threads via reapFinished().
 */
#include "platform/JobGroup.h"

#include <system_error>
#include <vector>

namespace ratemark::dispatch {

JobGroup::~JobGroup() { join(); }

bool JobGroup::start(std::function<void()> job) {
    reapFinished();
    std::lock_guard lock(mutex_);
    auto entry = entries_.emplace(entries_.end());
    try {
        // The thread may end before emplace returns; it finds its entry under the lock.
        entry->thread = std::thread([this, entry, job = std::move(job)]() mutable {
            job();
            job = nullptr;  // captured state dies before the owner may go on
            std::lock_guard ended(mutex_);
            entry->done = true;
            --running_;
            ended_.notify_all();
        });
    } catch (const std::system_error&) {
        // The thread failed to start, so its entry is dropped and running_ was never raised.
        entries_.erase(entry);
        return false;
    }
    // The lock is held from before the thread existed, so its decrement always follows this
    // increment.
    ++running_;
    return true;
}

bool JobGroup::waitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return ended_.wait_until(lock, deadline, [this] { return running_ == 0; });
}

void JobGroup::join() {
    std::list<Entry> all;
    {
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [this] { return running_ == 0; });
        all.swap(entries_);
    }
    for (auto& entry : all)
        if (entry.thread.joinable()) entry.thread.join();
}

std::size_t JobGroup::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void JobGroup::reapFinished() {
    std::list<Entry> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            auto next = std::next(it);
            if (it->done) finished.splice(finished.end(), entries_, it);
            it = next;
        }
    }
    for (auto& entry : finished) entry.thread.join();
}

}  // namespace ratemark::dispatch
