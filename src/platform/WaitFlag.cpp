#include "platform/WaitFlag.h"

#include <algorithm>

namespace ratemark::dispatch {

namespace {

struct Waiters {
    std::mutex mutex;
    std::condition_variable changed;
};

Waiters& waiters() {
    static auto* instance = new Waiters();  // outlives late waiters at exit
    return *instance;
}

}  // namespace

std::mutex& WaitFlag::mutex() { return waiters().mutex; }
std::condition_variable& WaitFlag::condition() { return waiters().changed; }

void WaitFlag::store(bool value) {
    bool changed = false;
    {
        // Under the lock, so a waiter between its check and its wait cannot miss it.
        std::lock_guard lock(mutex());
        changed = value_.exchange(value) != value;
    }
    if (changed) condition().notify_all();
}

void WaitFlag::wake() {
    { std::lock_guard lock(mutex()); }
    condition().notify_all();
}

bool WaitFlag::waitAnyUntil(std::initializer_list<const WaitFlag*> flags, Clock::time_point deadline) {
    return waitUntil(deadline, [&] {
        return std::any_of(flags.begin(), flags.end(), [](const WaitFlag* f) { return f && f->load(); });
    });
}

}  // namespace ratemark::dispatch
