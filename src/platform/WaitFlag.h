#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>

namespace ratemark::dispatch {

// A flag that threads can wait on: a wait ends at its deadline or as soon as
// the flag (or any of the flags waited on together) is raised. Reads are a
// plain atomic load, so hot loops may test it freely.
//
// Every flag shares one condition: flags change rarely, and a waiter may then
// watch flags of different owners at once, or any condition over them.
class WaitFlag {
public:
    using Clock = std::chrono::steady_clock;

    explicit WaitFlag(bool value = false) : value_(value) {}
    WaitFlag(const WaitFlag&) = delete;
    WaitFlag& operator=(const WaitFlag&) = delete;

    // Wakes the waiters when the value changes.
    void store(bool value);
    bool load() const { return value_.load(); }
    WaitFlag& operator=(bool value) {
        store(value);
        return *this;
    }
    operator bool() const { return load(); }

    // Only the atomic store, for a signal handler, where waking is not allowed;
    // waiters see it at their deadline or at the next wake().
    void storeFromSignal() { value_.store(true); }
    // Wakes every waiter to look at its condition again.
    static void wake();

    // True when the flag is raised; false when `deadline` came first.
    bool waitUntil(Clock::time_point deadline) const { return waitAnyUntil({this}, deadline); }
    bool waitFor(Clock::duration timeout) const { return waitUntil(Clock::now() + timeout); }

    // True when one of `flags` is raised; false when `deadline` came first.
    static bool waitAnyUntil(std::initializer_list<const WaitFlag*> flags, Clock::time_point deadline);

    // Waits until `done()` holds, looked at again whenever any flag changes;
    // false when `deadline` came first. `done` runs under the flags' lock: it
    // may read flags but must not store one.
    template <class Done>
    static bool waitUntil(Clock::time_point deadline, Done done) {
        if (done()) return true;
        std::unique_lock lock(mutex());
        return condition().wait_until(lock, deadline, done);
    }

    static_assert(std::atomic<bool>::is_always_lock_free, "raised from a signal handler");

private:
    static std::mutex& mutex();
    static std::condition_variable& condition();

    std::atomic<bool> value_;
};

}  // namespace ratemark::dispatch
