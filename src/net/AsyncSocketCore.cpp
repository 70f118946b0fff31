/*
 * Holds one socket's shared state, its timers and its teardown. closeWithError is the one path
 * that resets everything: it bumps attempt_ and the timer sequences so that stale handlers return,
 * clears the read side under readMutex_, drops the descriptors and reports the disconnect. Every
 * callback goes through addEvent and then outbox_->post(), addressed to the delegate and queue
 * current at that moment. A process-wide count of connected sockets sizes each socket's
 * read-ahead.
 */
#include "net/AsyncSocketCore.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <utility>

#include "net/AsyncSocket.h"
#include "net/TcpInfo.h"
#include "platform/Dispatch.h"

// The socket's state, its timers and its close. Connecting, reading and
// writing each have a file of their own.

namespace ratemark {

namespace {
// Connected sockets across every core; raised by countConnection and lowered in closeWithError
// only when connected_ was set, so the two stay balanced.
std::atomic<std::size_t> openConnections{0};
}  // namespace

std::size_t AsyncSocketCore::readAheadBlocks() {
    // A count of zero is treated as one, so the division is safe.
    const std::size_t open = std::max<std::size_t>(openConnections.load(std::memory_order_relaxed), 1);
    // Worked: 24 open gives 64/24 = 2 blocks; 10 open gives 6, clamped down to 4; 100 open gives
    // 0, clamped up to 1.
    return std::clamp<std::size_t>(kReadAheadBudgetBlocks / open, 1, kReadAheadBlocks);
}

void AsyncSocketCore::countConnection() {
    ++openConnections;
}

// Converts fractional seconds, such as 0.3, into steady_clock ticks, truncating any remainder.
std::chrono::steady_clock::duration AsyncSocketCore::duration(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

AsyncSocketCore::Descriptor::~Descriptor() {
    // The descriptor is shared through DescriptorPtr, so this close runs once, when the last
    // holder lets go.
    if (fd >= 0) ::close(fd);
}

AsyncSocketCore::AsyncSocketCore(std::weak_ptr<AsyncSocketDelegate> delegate, dispatch::QueuePtr delegateQueue)
    : queue_(dispatch::makeSerialQueue("AsyncSocket")),
      delegate_(std::move(delegate)),
      delegateQueue_(std::move(delegateQueue)),
      stream_(queue_->executor()),
      connectTimer_(queue_->executor()),
      alternateTimer_(queue_->executor()),
      readTimer_(queue_->executor()),
      writeTimer_(queue_->executor()) {}

AsyncSocketCore::~AsyncSocketCore() {
    // The descriptor belongs to socket4_/socket6_; keep asio from closing it too.
    if (stream_.is_open()) stream_.release();
}

void AsyncSocketCore::setDelegate(std::weak_ptr<AsyncSocketDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

void AsyncSocketCore::setDelegateQueue(dispatch::QueuePtr queue) {
    std::lock_guard lock(delegateMutex_);
    delegateQueue_ = std::move(queue);
}

void AsyncSocketCore::notify(std::function<void(AsyncSocketDelegate&, AsyncSocket*)> callback) {
    SocketEventOutbox::Event event;
    event.call = std::move(callback);
    // The post runs outside every lock, as addEvent's contract requires.
    if (addEvent(std::move(event))) outbox_->post();
}

bool AsyncSocketCore::addEvent(SocketEventOutbox::Event event) {
    {
        std::lock_guard lock(delegateMutex_);
        event.delegate = delegate_;
        event.queue = delegateQueue_;
    }
    // Without a delegate queue the event is dropped and nothing is posted.
    if (!event.queue) return false;
    // Null once the owner is being released: the disconnect callback of a release.
    event.owner = owner_.lock();
    return outbox_->add(std::move(event));
}

// ---- timers and close -------------------------------------------------------

void AsyncSocketCore::startTimer(asio::steady_timer& timer, std::uint64_t& sequence, double timeout,
                                 AsyncSocketErrorCode code) {
    // The handler closes only if neither this timer nor the connection was restarted or closed
    // since; it compares both captured numbers against the current ones.
    const std::uint64_t mine = ++sequence;
    const std::uint64_t attempt = attempt_;
    timer.expires_after(duration(timeout));
    timer.async_wait([self = shared_from_this(), &sequence, mine, attempt, code](const std::error_code& ec) {
        // A cancel may arrive after the wait already completed without error, so the sequence
        // check is what actually stops a stale timeout.
        if (ec || mine != sequence || attempt != self->attempt_) return;
        self->closeWithError(localisedError(code));
    });
}

void AsyncSocketCore::disconnect() {
    // Does nothing on a socket that never started, so a close before connect reports no
    // disconnect.
    if (started_) closeWithError(std::nullopt);
}

void AsyncSocketCore::releaseClose() {
    if (started_) closeWithError(std::nullopt);
}

void AsyncSocketCore::closeWithError(std::optional<SocketError> error) {
    // Read before the reset so that only a started socket reports a disconnect; a second close
    // finds started_ false and stays silent.
    const bool wasStarted = started_;
    // Bumped before the cancels, so handlers already queued see a mismatch and return.
    ++attempt_;
    ++connectTimerSeq_;
    ++alternateTimerSeq_;
    ++readTimerSeq_;
    ++writeTimerSeq_;
    connectTimer_.cancel();
    alternateTimer_.cancel();
    readTimer_.cancel();
    writeTimer_.cancel();

    {
        // From here on no read completes, on this queue or the caller's.
        std::lock_guard lock(readMutex_);
        readable_ = false;
        currentRead_.reset();
        readQueue_.clear();
        readBuffer_.clear();
        // A run keeps its ended streams: their spares go back now, and blocks
        // still viewed elsewhere are freed when let go. The next read sets the
        // number again.
        readBuffer_.setSpareBlocks(0);
        spareBlocksSet_ = 0;
        deferredReadError_ = 0;
        readingAhead_ = endOfStreamSeen_ = false;
    }
    currentWrite_.reset();
    writeQueue_.clear();

    if (stream_.is_open()) {
        std::error_code ignored;
        stream_.cancel(ignored);
        // Released, not closed: socket4_/socket6_ own the descriptor, and the reset below closes
        // it once nobody else holds it.
        stream_.release();
    }
    for (DescriptorPtr* slot : {&socket4_, &socket6_}) {
        // A connect still blocked in another thread wakes up on the shutdown.
        if (*slot && !connected_) ::shutdown((*slot)->fd, SHUT_RDWR);
        slot->reset();
    }
    remote4_.reset();
    remote6_.reset();
    // Checked before connected_ is cleared so the count drops once per connection.
    if (connected_) --openConnections;
    started_ = connected_ = false;
    readWaiting_ = readPaused_ = writeWaiting_ = false;

    if (!wasStarted) return;
    // On a release the owner is already gone, so the callback gets no socket.
    notify([error](AsyncSocketDelegate& delegate, AsyncSocket* sock) { delegate.socketDidDisconnect(sock, error); });
}

// ---- buffer sizes -------------------------------------------------------------

void AsyncSocketCore::refreshBufferSizes() {
    // Uses the IPv4 descriptor when both exist; with neither, nothing is set.
    int fd = socket4_ ? socket4_->fd : socket6_ ? socket6_->fd : -1;
    if (fd < 0) return;
    // Zero or negative leaves the system's size.
    if (std::int32_t size = defaultSendBufferSize; size > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        int applied = 0;
        socklen_t length = sizeof applied;
        ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &applied, &length);
    }
    if (std::int32_t size = defaultReceiveBufferSize; size > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        int applied = 0;
        socklen_t length = sizeof applied;
        ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &applied, &length);
    }
}

void AsyncSocketCore::applySendLowWaterMark() {
    const std::int32_t bytes = sendLowWaterMark;
    // Zero or negative leaves the system's default low-water mark.
    if (bytes <= 0) return;
    // Applied to both families' sockets, so either one that connects carries it.
    for (const DescriptorPtr* slot : {&socket4_, &socket6_})
        if (*slot) ::setsockopt((*slot)->fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes);
}

std::optional<std::uint64_t> AsyncSocketCore::bytesAcknowledged() const {
    if (!connected_) return std::nullopt;
    // Prefers the IPv4 descriptor, as refreshBufferSizes does.
    const DescriptorPtr& descriptor = socket4_ ? socket4_ : socket6_;
    if (!descriptor) return std::nullopt;
    return tcpBytesAcked(descriptor->fd);
}

// -1 when the socket has no descriptor of that family.
int AsyncSocketCore::socket4FD() const { return socket4_ ? socket4_->fd : -1; }
int AsyncSocketCore::socket6FD() const { return socket6_ ? socket6_->fd : -1; }

}  // namespace ratemark
