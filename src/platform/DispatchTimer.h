#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include <asio/steady_timer.hpp>

#include "platform/DispatchQueue.h"

namespace ratemark::dispatch {

// A timer that runs a job on a queue every `interval` until invalidated.
// Ticks keep a fixed rate; a tick whose previous job is still waiting on a busy
// queue is skipped rather than piled up.
class RepeatingTimer : public std::enable_shared_from_this<RepeatingTimer> {
public:
    // Starts at once; the first job runs one interval from now.
    static std::shared_ptr<RepeatingTimer> schedule(std::chrono::steady_clock::duration interval,
                                                    QueuePtr queue, Job job);

    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    // No job starts after this returns (a tick already posted is skipped), except
    // one that another thread had already begun. Dropping the last reference to
    // the timer stops it as well.
    void invalidate();
    bool isValid() const { return valid_.load(); }

private:
    struct Private {};

public:
    RepeatingTimer(Private, std::chrono::steady_clock::duration interval, QueuePtr queue, Job job);

private:
    void arm();

    const std::chrono::steady_clock::duration interval_;
    const QueuePtr queue_;
    const Job job_;
    asio::steady_timer timer_;
    std::chrono::steady_clock::time_point next_;
    std::atomic<bool> valid_{true};
    std::atomic<bool> tickPending_{false};  // a tick is posted and has not run yet
};

}  // namespace ratemark::dispatch
