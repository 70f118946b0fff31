#include "platform/DispatchSerialQueue.h"

#include <atomic>
#include <memory>

#include <asio/dispatch.hpp>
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

bool SerialQueue::runInsteadOfWaiting(const Job& job) {
    if (!strand_.get_inner_executor().running_in_this_thread()) return false;
    // On an idle strand, dispatch from its own thread runs the job before it
    // returns; otherwise the job waits in line and is claimed here instead.
    auto claimed = std::make_shared<std::atomic<bool>>(false);
    asio::dispatch(strand_, [claimed, &job] {
        if (!claimed->exchange(true)) job();  // `job` is touched only while sync() waits
    });
    if (!claimed->exchange(true)) job();
    return true;
}

}  // namespace ratemark::dispatch
