/*
 * A counting semaphore over a mutex and condition variable: signal adds one permit and wakes one
 * waiter, and each successful wait takes one.
 */
#include "platform/DispatchSemaphore.h"

namespace ratemark::dispatch {

void Semaphore::signal() {
    std::lock_guard lock(mutex_);
    ++count_;
    available_.notify_one();
}

void Semaphore::wait() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [&] { return count_ > 0; });
    --count_;
}

bool Semaphore::wait(std::chrono::steady_clock::duration timeout) {
    std::unique_lock lock(mutex_);
    // On timeout no permit is taken and false is returned.
    if (!available_.wait_for(lock, timeout, [&] { return count_ > 0; })) return false;
    --count_;
    return true;
}

}  // namespace ratemark::dispatch
