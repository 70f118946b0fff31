#include "platform/DispatchSerialQueue.h"

#include <asio/post.hpp>

#include "platform/Dispatch.h"

namespace ratemark::dispatch {

SerialQueue::SerialQueue(std::string label, asio::io_context& io)
    : Queue(std::move(label)), strand_(asio::make_strand(io)) {}

void SerialQueue::async(Job job) {
    if (!acceptsJobs()) return;
    asio::post(strand_, std::move(job));
}

bool SerialQueue::isCurrent() const { return strand_.running_in_this_thread(); }

bool SerialQueue::acceptsJobs() const { return !isShutDown(); }

}  // namespace ratemark::dispatch
