#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace ratemark::dispatch {

// Threads with an owner: each job runs on a thread of its own, the owner waits
// for them with a deadline and joins them at the latest when it is destroyed.
// Finished threads are joined as new jobs start, so a long-lived group does not
// collect them. Never destroy a group from one of its own jobs.
class JobGroup {
public:
    JobGroup() = default;
    ~JobGroup();  // join()
    JobGroup(const JobGroup&) = delete;
    JobGroup& operator=(const JobGroup&) = delete;

    // Runs `job` on a new thread; false (nothing runs) when no thread could start.
    bool start(std::function<void()> job);

    // True once every job has ended; false when `deadline` came first.
    bool waitUntil(std::chrono::steady_clock::time_point deadline);
    bool waitFor(std::chrono::steady_clock::duration timeout) {
        return waitUntil(std::chrono::steady_clock::now() + timeout);
    }

    // Waits for every job, however long it takes, and joins its thread.
    void join();

    std::size_t running() const;

private:
    struct Entry {
        std::thread thread;
        bool done = false;  // the job has returned; the thread only has to be joined
    };
    void reapFinished();

    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::list<Entry> entries_;
    std::size_t running_ = 0;
};

}  // namespace ratemark::dispatch
