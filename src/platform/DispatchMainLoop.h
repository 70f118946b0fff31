#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/DispatchMainBackend.h"

namespace ratemark::dispatch {

// The main queue on a thread of our own.
class MainLoop final : public MainQueueBackend {
public:
    MainLoop() = default;
    ~MainLoop() override;  // stop() with the default deadline
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    void start();

    // Refuses new jobs, runs what is queued (jobs those jobs post included)
    // until the queue is empty or `drainFor` has passed, then joins the thread.
    // Jobs left after the deadline are dropped. Called on the loop's own thread
    // it only marks the loop to stop after the current job.
    void stop(std::chrono::milliseconds drainFor = std::chrono::seconds(2));

    void post(Job job) override;
    bool isCurrent() const override;
    bool isRunning() const override;

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::thread thread_;
    std::atomic<std::thread::id> threadId_{};
    bool started_ = false;
    bool stopping_ = false;          // no new jobs from outside the loop
    bool stopped_ = false;           // the loop has ended
    bool sleeping_ = false;          // the loop waits on wake_ and needs a signal
    std::chrono::steady_clock::time_point drainUntil_{};
};

}  // namespace ratemark::dispatch
