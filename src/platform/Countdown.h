#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace ratemark::dispatch {

// Counts outstanding jobs down to zero; the owner waits for zero with a deadline.
class Countdown {
public:
    explicit Countdown(std::size_t count) : count_(count) {}
    Countdown(const Countdown&) = delete;
    Countdown& operator=(const Countdown&) = delete;

    // One job has ended; below zero it stays at zero.
    void countDown() {
        std::lock_guard lock(mutex_);
        if (count_ > 0 && --count_ == 0) reachedZero_.notify_all();
    }
    // True once the count is zero; false when `deadline` came first.
    bool waitUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return reachedZero_.wait_until(lock, deadline, [this] { return count_ == 0; });
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable reachedZero_;
    std::size_t count_;
};

}  // namespace ratemark::dispatch
