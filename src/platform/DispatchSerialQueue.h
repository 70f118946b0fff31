#pragma once

#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "platform/DispatchQueue.h"

namespace ratemark::dispatch {

// A serial queue: jobs run one at a time, in the order posted, on the shared
// I/O threads. Asio objects bound to executor() (timers, descriptors) deliver
// their handlers on the same queue.
class SerialQueue final : public Queue {
public:
    using Executor = asio::strand<asio::io_context::executor_type>;

    SerialQueue(std::string label, asio::io_context& io);

    void async(Job job) override;
    bool isCurrent() const override;

    const Executor& executor() const { return strand_; }

protected:
    bool acceptsJobs() const override;

private:
    Executor strand_;
};

}  // namespace ratemark::dispatch
