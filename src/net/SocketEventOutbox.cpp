#include "net/SocketEventOutbox.h"

#include <iterator>

namespace ratemark {

// One delivery job. A queue that can no longer run jobs destroys it unrun; the
// outbox must then hear of it, or it would wait for that job for ever.
class SocketEventOutbox::Ticket {
public:
    Ticket(std::shared_ptr<SocketEventOutbox> outbox, dispatch::QueuePtr queue)
        : outbox_(std::move(outbox)), queue_(std::move(queue)) {}
    ~Ticket() {
        if (!ran_) outbox_->refused(queue_);
    }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

    void run() {
        ran_ = true;
        outbox_->deliver(queue_);
    }

private:
    std::shared_ptr<SocketEventOutbox> outbox_;
    dispatch::QueuePtr queue_;
    bool ran_ = false;
};

bool SocketEventOutbox::add(Event event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    if (posted_) return false;
    posted_ = true;
    return true;
}

void SocketEventOutbox::post() {
    dispatch::QueuePtr queue;
    {
        std::lock_guard lock(mutex_);
        if (events_.empty()) {
            posted_ = false;
            return;
        }
        queue = events_.front().queue;
    }
    auto ticket = std::make_shared<Ticket>(shared_from_this(), queue);
    queue->async([ticket] { ticket->run(); });
}

void SocketEventOutbox::deliver(const dispatch::QueuePtr& queue) {
    std::vector<Event> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(events_);
        events_.swap(spare_);
        // Events added from here on need a job of their own, which runs after this one.
        posted_ = false;
    }
    std::size_t next = 0;
    for (; next < batch.size(); ++next) {
        if (batch[next].queue != queue) break;  // the delegate queue changed: the rest goes there
        // Each event dies right after its call, as a job of its own would.
        Event event = std::move(batch[next]);
        if (auto listener = event.delegate.lock()) {
            if (event.call) event.call(*listener, event.owner.get());
            else listener->didReadData(event.owner.get(), event.data.bytes(), event.tag);
        }
    }
    bool again = false;
    {
        std::lock_guard lock(mutex_);
        if (next < batch.size()) {
            events_.insert(events_.begin(), std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(next)),
                           std::make_move_iterator(batch.end()));
            again = !posted_;
            posted_ = true;
        }
        batch.clear();
        if (spare_.capacity() < batch.capacity()) spare_.swap(batch);
    }
    if (again) post();
}

void SocketEventOutbox::refused(const dispatch::QueuePtr& queue) {
    std::vector<Event> dropped;
    bool again = false;
    {
        std::lock_guard lock(mutex_);
        posted_ = false;
        // That queue runs nothing any more: its events go the way of its jobs.
        std::size_t count = 0;
        while (count < events_.size() && events_[count].queue == queue) ++count;
        dropped.assign(std::make_move_iterator(events_.begin()),
                       std::make_move_iterator(events_.begin() + static_cast<std::ptrdiff_t>(count)));
        events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(count));
        again = !events_.empty();
        posted_ = again;
    }
    // Outside the lock: a dropped socket handle closes its socket, which adds an event.
    dropped.clear();
    if (again) post();
}

}  // namespace ratemark
