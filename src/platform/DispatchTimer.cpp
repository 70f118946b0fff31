/*
 * Drives RepeatingTimer: schedule() creates it and posts the first arm() to the timer's own
 * strand. Each arm() moves next_ forward one interval and waits. Each expiry posts at most one job
 * to the target queue, then re-arms. Handlers hold only weak pointers, so dropping the last
 * reference ends the chain.
 */
#include "platform/DispatchTimer.h"

#include <asio/post.hpp>

#include "platform/Dispatch.h"

namespace ratemark::dispatch {

RepeatingTimer::RepeatingTimer(Private, std::chrono::steady_clock::duration interval,
                               QueuePtr queue, Job job)
    : interval_(interval > std::chrono::steady_clock::duration::zero()
                    ? interval
                    : std::chrono::milliseconds(1)),
      queue_(std::move(queue)),
      job_(std::move(job)),
      timer_(asio::make_strand(ioContext())),
      next_(std::chrono::steady_clock::now()) {}

std::shared_ptr<RepeatingTimer> RepeatingTimer::schedule(std::chrono::steady_clock::duration interval,
                                                         QueuePtr queue, Job job) {
    auto timer = std::make_shared<RepeatingTimer>(Private{}, interval, std::move(queue), std::move(job));
    // Without a queue or job, the timer comes back already invalid and is never armed.
    if (!timer->queue_ || !timer->job_) {
        timer->valid_ = false;
        return timer;
    }
    // The asio timer is touched only on its own strand.
    std::weak_ptr<RepeatingTimer> weak = timer;
    asio::post(timer->timer_.get_executor(), [weak] {
        if (auto self = weak.lock()) self->arm();
    });
    return timer;
}

RepeatingTimer::~RepeatingTimer() { valid_ = false; }

void RepeatingTimer::invalidate() {
    if (!valid_.exchange(false)) return;
    std::weak_ptr<RepeatingTimer> weak = weak_from_this();
    asio::post(timer_.get_executor(), [weak] {
        if (auto self = weak.lock()) self->timer_.cancel();
    });
}

void RepeatingTimer::arm() {
    if (!valid_) return;
    auto now = std::chrono::steady_clock::now();
    next_ += interval_;
    if (next_ < now) {
        // Fell behind (a suspended process, a long stall): resume the rate from now.
        auto behind = (now - next_) / interval_ + 1;
        next_ += behind * interval_;
    }
    timer_.expires_at(next_);
    std::weak_ptr<RepeatingTimer> weak = weak_from_this();
    timer_.async_wait([weak](const std::error_code& ec) {
        if (ec) return;
        auto self = weak.lock();
        if (!self || !self->valid_) return;
        // Skips this tick while the previous one is still queued; the job clears the flag before
        // it runs.
        if (!self->tickPending_.exchange(true)) {
            self->queue_->async([weak] {
                auto timer = weak.lock();
                if (!timer) return;
                timer->tickPending_ = false;
                if (timer->valid_) timer->job_();
            });
        }
        self->arm();
    });
}

}  // namespace ratemark::dispatch
