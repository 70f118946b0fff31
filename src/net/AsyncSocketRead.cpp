#include "net/AsyncSocketCore.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include <asio/post.hpp>


namespace ratemark {

namespace {

// An "available" read takes what the system holds, within these bounds.
constexpr std::size_t kMinAvailableRead = 4096;
constexpr std::size_t kMaxAvailableRead = 1 << 20;

}  // namespace

bool AsyncSocketCore::readBufferedOrReserve(std::size_t length, std::int64_t tag) {
    bool post = false, refill = false;
    {
        std::lock_guard lock(readMutex_);
        // The read that empties the buffer goes through the socket queue, which
        // then reads ahead or watches for the end of the stream, unless it is
        // reading ahead already.
        const std::size_t buffered = readBuffer_.size();
        if (length == 0 || !readable_ || pendingReads_ > 0 || currentRead_ || !readQueue_.empty() ||
            buffered < length || (buffered == length && !readingAhead_)) {
            ++pendingReads_;
            return false;
        }
        post = completeRead(ReadRequest{length, -1, tag}, length);
        // The socket queue stopped reading ahead at its limit: once half of
        // that is used, have it go on while the caller takes the rest.
        if (!readingAhead_ && !refillPosted_ && !endMetAhead() && readBuffer_.size() < readAheadLimit() / 2) {
            refillPosted_ = refill = true;
        }
    }
    if (post) outbox_->post();
    if (refill) asio::post(queue_->executor(), [self = shared_from_this()] { self->refill(); });
    return true;
}

void AsyncSocketCore::refill() {
    {
        std::lock_guard lock(readMutex_);
        refillPosted_ = false;
        // A read in progress reads for itself; an end or error seen waits for the read that runs dry.
        if (!readable_ || currentRead_ || !readQueue_.empty() || readingAhead_ || endMetAhead()) return;
        readingAhead_ = true;
    }
    readPaused_ = false;
    doRead();
}

void AsyncSocketCore::enqueueRead(std::size_t length, double timeout, std::int64_t tag) {
    bool start = false;
    {
        std::lock_guard lock(readMutex_);
        if (pendingReads_ > 0) --pendingReads_;
        if (!started_) return;
        readQueue_.push_back(ReadRequest{length, timeout, tag});
        start = readable_ && !currentRead_;
    }
    readPaused_ = false;
    if (start) doRead();
}

void AsyncSocketCore::doRead() {
    std::unique_lock lock(readMutex_);
    bool post = false;  // a completion waits for outbox_->post()
    // Every way out of the lock goes through here.
    auto unlock = [&] {
        lock.unlock();
        if (post) outbox_->post();
        post = false;
    };
    for (;;) {
        if (!readable_) {
            unlock();
            return;
        }
        if (!currentRead_ && !readQueue_.empty()) {
            currentRead_ = readQueue_.front();
            readQueue_.pop_front();
            if (currentRead_->timeout >= 0) {
                startTimer(readTimer_, readTimerSeq_, currentRead_->timeout, AsyncSocketReadTimeoutError);
            }
        }
        if (const std::size_t blocks = readAheadBlocks(); blocks != spareBlocksSet_) {
            readBuffer_.setSpareBlocks(blocks);
            spareBlocksSet_ = blocks;
        }
        const std::size_t buffered = readBuffer_.size();
        const int fd = stream_.native_handle();
        std::size_t wanted = 0;  // room to offer the system
        std::size_t limit = SIZE_MAX;
        if (currentRead_) {
            const ReadRequest request = *currentRead_;
            if (request.length == 0 ? buffered > 0 : buffered >= request.length) {
                post = completeRead(request, request.length == 0 ? buffered : request.length) || post;
                currentRead_.reset();
                if (request.timeout >= 0) {
                    ++readTimerSeq_;
                    readTimer_.cancel();
                }
                // A stream of length reads: keep the next bytes coming.
                if (request.length > 0) readingAhead_ = true;
                continue;
            }
            if (request.length == 0) {
                int available = 0;
                if (::ioctl(fd, FIONREAD, &available) != 0) available = 0;
                wanted = std::clamp<std::size_t>(static_cast<std::size_t>(available), kMinAvailableRead,
                                                 kMaxAvailableRead);
                limit = kMaxAvailableRead;
            } else {
                wanted = 1;  // whatever room is left: the read may span blocks
            }
        } else if (readingAhead_ && buffered < readAheadLimit() && (buffered == 0 || !endMetAhead())) {
            wanted = 1;  // with the buffer empty, this meets a waiting end or error
        } else {
            readingAhead_ = false;
            unlock();
            // Keep watching so that an end of stream is noticed at once,
            // unless data is waiting for the next read.
            if (buffered > 0) readPaused_ = true;
            if (!readPaused_) waitReadable();
            return;
        }
        if (const int error = std::exchange(deferredReadError_, 0); error != 0) {
            unlock();
            closeWithError(posixError(error, "Error in read() function"));
            return;
        }
        std::span<std::uint8_t> room = readBuffer_.prepare(wanted);
        unlock();
        const ssize_t count = ::recv(fd, room.data(), std::min(room.size(), limit), MSG_DONTWAIT);
        const int error = errno;
        lock.lock();
        if (count > 0) {
            readBuffer_.commit(static_cast<std::size_t>(count));
            continue;
        }
        // Read ahead with bytes still buffered: an end or error waits behind them.
        const bool aheadOfBytes = !currentRead_ && readBuffer_.size() > 0;
        if (count == 0) {
            if (aheadOfBytes) {
                endOfStreamSeen_ = true;
                continue;  // stops reading ahead
            }
            // Bytes of an unfinished length read go with the connection.
            unlock();
            closeWithError(localisedError(AsyncSocketClosedError));
            return;
        }
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            unlock();
            waitReadable();
            return;
        }
        if (aheadOfBytes) {
            deferredReadError_ = error;
            continue;  // stops reading ahead
        }
        unlock();
        closeWithError(posixError(error, "Error in read() function"));
        return;
    }
}

bool AsyncSocketCore::completeRead(const ReadRequest& request, std::size_t count) {
    SocketEventOutbox::Event event;
    event.data = readBuffer_.take(count);
    event.tag = request.tag;
    return addEvent(std::move(event));
}

void AsyncSocketCore::waitReadable() {
    if (readWaiting_) return;
    readWaiting_ = true;
    stream_.async_wait(asio::posix::stream_descriptor::wait_read,
                       [self = shared_from_this(), attempt = attempt_](const std::error_code& ec) {
                           self->readReady(attempt, ec);
                       });
}

void AsyncSocketCore::readReady(std::uint64_t attempt, const std::error_code& ec) {
    if (ec || attempt != attempt_) return;  // closed meanwhile: the flags were reset
    readWaiting_ = false;
    if (!connected_) return;
    bool reading = false;
    {
        std::lock_guard lock(readMutex_);
        reading = currentRead_ || !readQueue_.empty() || readingAhead_;
    }
    if (reading) {
        doRead();
        return;
    }
    checkIdleReadable();
}

void AsyncSocketCore::checkIdleReadable() {
    {
        std::lock_guard lock(readMutex_);
        if (readBuffer_.size() > 0) {
            // Read-ahead bytes wait for the next read; an end of stream behind them must wait too.
            readPaused_ = true;
            return;
        }
    }
    const int fd = stream_.native_handle();
    int available = 0;
    std::uint8_t probe = 0;
    ssize_t count = ::ioctl(fd, FIONREAD, &available) == 0 && available > 0
                        ? available
                        : ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (count > 0) {
        // Leave the data in the system buffer until a read is queued; an end of
        // stream behind it goes unnoticed until then.
        readPaused_ = true;
        return;
    }
    if (count == 0) {
        closeWithError(localisedError(AsyncSocketClosedError));
        return;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        waitReadable();
        return;
    }
    closeWithError(posixError(errno, "Error in read() function"));
}

}  // namespace ratemark
