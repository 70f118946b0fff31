/*
 * Sends queued write requests one at a time over a non-blocking descriptor, so bytes leave in the
 * order enqueueWrite added them. enqueueWrite appends to writeQueue_ and starts doWrite only when
 * connected and no request is in progress. doWrite loops: it moves the queue head into
 * currentWrite_, sends what is left of it, and reports completion or partial progress through
 * notify. When send would block or sends only part, waitWritable arms a single asio wait, whose
 * handler calls doWrite again unless attempt_ has changed since.
 */
#include "net/AsyncSocketCore.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <utility>


namespace ratemark {

void AsyncSocketCore::enqueueWrite(std::shared_ptr<const Bytes> data, double timeout, std::int64_t tag) {
    // Calls before start, and null or empty data, are ignored, so no request with nothing to send
    // enters the queue.
    if (!started_ || !data || data->empty()) return;
    writeQueue_.push_back(WriteRequest{std::move(data), 0, timeout, tag});
    // When a request is already in progress, the loop serving it reaches this one after it.
    if (connected_ && !currentWrite_) doWrite();
}

void AsyncSocketCore::doWrite() {
    for (;;) {
        if (!connected_) return;
        if (!currentWrite_) {
            if (writeQueue_.empty()) return;
            currentWrite_ = std::move(writeQueue_.front());
            writeQueue_.pop_front();
            // A negative timeout means no timer; each request's timer starts when it becomes
            // current, not when it is queued.
            if (currentWrite_->timeout >= 0) {
                startTimer(writeTimer_, writeTimerSeq_, currentWrite_->timeout, AsyncSocketWriteTimeoutError);
            }
        }
        if (writeWaiting_) return;
        WriteRequest& request = *currentWrite_;
        const std::size_t remaining = request.data->size() - request.done;
        ssize_t count = ::send(stream_.native_handle(), request.data->data() + request.done, remaining,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count >= 0) {
            request.done += static_cast<std::size_t>(count);
            const std::int64_t tag = request.tag;
            if (request.done == request.data->size()) {
                if (request.timeout >= 0) {
                    ++writeTimerSeq_;
                    writeTimer_.cancel();
                }
                currentWrite_.reset();
                notify([tag](AsyncSocketDelegate& delegate, AsyncSocket* sock) {
                    delegate.didWriteDataWithTag(sock, tag);
                });
                // Loops on to the next queued request, so one call can drain the whole queue while
                // the socket accepts bytes.
                continue;
            }
            if (count > 0) {
                notify([tag, length = static_cast<std::size_t>(count)](AsyncSocketDelegate& delegate,
                                                                       AsyncSocket* sock) {
                    delegate.didWritePartialDataOfLength(sock, length, tag);
                });
            }
            // A partial send, for example 40000 of 65536 bytes, leaves done at 40000; the rest
            // goes once the descriptor is writable again.
            waitWritable();
            return;
        }
        // Interrupted by a signal: the same bytes are tried again at once.
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            waitWritable();
            return;
        }
        closeWithError(posixError(errno, "Error in write() function"));
        return;
    }
}

void AsyncSocketCore::waitWritable() {
    if (writeWaiting_) return;
    writeWaiting_ = true;
    stream_.async_wait(asio::posix::stream_descriptor::wait_write,
                       [self = shared_from_this(), attempt = attempt_](const std::error_code& ec) {
                           if (ec || attempt != self->attempt_) return;
                           self->writeWaiting_ = false;
                           self->doWrite();
                       });
}

}  // namespace ratemark
