#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "net/AsyncSocketDelegate.h"
#include "net/SocketReadBuffer.h"
#include "platform/DispatchQueue.h"

namespace ratemark {

class AsyncSocket;

// The one way out for a socket's callbacks. Events are kept in the order they
// were added and delivered by a job on their queue; one job takes all that
// have gathered by the time it runs, so a busy stream costs one post (and at
// most one wake-up of the queue) per batch rather than per event. Events may
// be added from several threads; the order of adding is the order of delivery.
class SocketEventOutbox : public std::enable_shared_from_this<SocketEventOutbox> {
public:
    using Call = std::function<void(AsyncSocketDelegate&, AsyncSocket*)>;

    struct Event {
        dispatch::QueuePtr queue;                     // where it runs
        std::weak_ptr<AsyncSocketDelegate> delegate;  // who hears it, if still there
        std::shared_ptr<AsyncSocket> owner;           // the socket argument; null after release
        Call call;                                    // any event but a read
        SocketReadBuffer::Slice data;                 // a read's bytes (when call is empty)
        std::int64_t tag = 0;                         // a read's tag
    };

    // Adds `event` behind the others. True when no delivery job is on its way:
    // the caller must then call post(), once it holds no lock that a callback
    // might need (posting may wake a thread, and a refused job is destroyed).
    [[nodiscard]] bool add(Event event);

    // Sends a delivery job to the queue of the oldest event.
    void post();

private:
    class Ticket;

    void deliver(const dispatch::QueuePtr& queue);
    void refused(const dispatch::QueuePtr& queue);

    std::mutex mutex_;
    std::vector<Event> events_;  // not yet delivered, oldest first
    std::vector<Event> spare_;   // an emptied list kept for its capacity
    bool posted_ = false;        // a delivery job is on its way or running
};

}  // namespace ratemark
