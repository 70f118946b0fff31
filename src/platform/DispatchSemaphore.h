#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ratemark::dispatch {

// A counting semaphore: background work waits on it for a main-queue job.
class Semaphore {
public:
    explicit Semaphore(long initial = 0) : count_(initial) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void signal();
    void wait();
    // False when `timeout` passed without a signal (the count is then unchanged).
    bool wait(std::chrono::steady_clock::duration timeout);

private:
    std::mutex mutex_;
    std::condition_variable available_;
    long count_;
};

}  // namespace ratemark::dispatch
