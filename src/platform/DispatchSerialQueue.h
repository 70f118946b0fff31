#pragma once

#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "platform/DispatchQueue.h"

namespace ratemark::dispatch {

// A serial queue: jobs run one at a time, in the order posted, on one of the
// I/O threads, always the same. Asio objects bound to executor() (timers,
// descriptors) deliver their handlers on the same queue.
class SerialQueue final : public Queue {
public:
    using Executor = asio::strand<asio::io_context::executor_type>;

    SerialQueue(std::string label, asio::io_context& io);

    void async(Job job) override;
    bool isCurrent() const override;

    const Executor& executor() const { return strand_; }

protected:
    bool acceptsJobs() const override;
    // sync() from a job of another queue on the same I/O thread. The job runs
    // at once on this queue when it is idle; behind jobs already posted here it
    // runs at once all the same, outside the queue (isCurrent() is false), as
    // the only alternative would be to wait for ever.
    bool runInsteadOfWaiting(const Job& job) override;

private:
    Executor strand_;
};

}  // namespace ratemark::dispatch
