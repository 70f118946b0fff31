#include "probes/StreamWatchdog.h"

#include <algorithm>

#include "platform/Dispatch.h"

namespace ratemark {

StreamWatchdog::StreamWatchdog(std::function<bool()> shouldContinue,
                               std::chrono::milliseconds interval)
    : shouldContinue_(std::move(shouldContinue)), interval_(interval) {}

void StreamWatchdog::watch(std::weak_ptr<Watched> stream) {
    std::lock_guard lock(mutex_);
    streams_.push_back(std::move(stream));
    if (!timer_ || !timer_->isValid()) {
        stoppedLooks_ = 0;
        timer_ =
            dispatch::RepeatingTimer::schedule(interval_, dispatch::main(), [this] { tick(); });
    }
}

void StreamWatchdog::tick() {
    std::vector<std::shared_ptr<Watched>> running;
    bool endThem = false;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(streams_, [&](const std::weak_ptr<Watched>& weak) {
            auto stream = weak.lock();
            if (!stream || !stream->isRunning()) return true;
            running.push_back(std::move(stream));
            return false;
        });
        if (streams_.empty()) {
            // The timer's own job may drop it: the tick holds the timer while it runs.
            if (timer_) timer_->invalidate();
            timer_.reset();
            return;
        }
        stoppedLooks_ = shouldContinue_() ? 0 : stoppedLooks_ + 1;
        endThem = stoppedLooks_ >= 2;
    }
    // Outside the lock: ending a stream may release it, and a release may start a new watch.
    if (endThem)
        for (auto& stream : running) stream->endStream();
}

}  // namespace ratemark
