#include "net/AsyncSocketCore.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>

#include <asio/post.hpp>

#include "net/AsyncSocket.h"
#include "platform/Dispatch.h"

namespace ratemark {

namespace {

// An "available" read takes what the system holds, within these bounds.
constexpr std::size_t kMinAvailableRead = 4096;
constexpr std::size_t kMaxAvailableRead = 1 << 20;

std::chrono::steady_clock::duration seconds(double value) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(value));
}

// A blocking connect interrupted by a signal goes on in the background; wait for
// its outcome instead of reporting EINTR.
int connectBlocking(int fd, const SocketAddress& remote) {
    if (::connect(fd, remote.get(), remote.length()) == 0) return 0;
    if (errno != EINTR) return errno;
    for (;;) {
        pollfd entry{fd, POLLOUT, 0};
        int ready = ::poll(&entry, 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errno;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
        return error;
    }
}

}  // namespace

AsyncSocketCore::Descriptor::~Descriptor() {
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
    if (addEvent(std::move(event))) outbox_->post();
}

bool AsyncSocketCore::addEvent(SocketEventOutbox::Event event) {
    {
        std::lock_guard lock(delegateMutex_);
        event.delegate = delegate_;
        event.queue = delegateQueue_;
    }
    if (!event.queue) return false;
    // Null once the owner is being released: the disconnect callback of a release.
    event.owner = owner_.lock();
    return outbox_->add(std::move(event));
}

// ---- connect --------------------------------------------------------------

bool AsyncSocketCore::connect(const std::string& host, std::uint16_t port, const std::string* interface,
                              double timeout, std::optional<SocketError>& error) {
    if (host.empty()) {
        error = badParamError(
            "Invalid host parameter (nil or \"\"). Should be a domain name or IP address string.");
        return false;
    }
    {
        std::lock_guard lock(delegateMutex_);
        if (delegate_.expired()) {
            error = badConfigError("Attempting to connect without a delegate. Set a delegate first.");
            return false;
        }
        if (!delegateQueue_) {
            error = badConfigError("Attempting to connect without a delegate queue. Set a delegate queue first.");
            return false;
        }
    }
    if (started_) {
        error = badConfigError("Attempting to connect while connected or accepting connections. Disconnect first.");
        return false;
    }
    const bool v4 = ipv4Enabled, v6 = ipv6Enabled;
    if (!v4 && !v6) {
        error = badConfigError("Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first.");
        return false;
    }
    InterfaceAddresses local;
    if (interface) {
        local = InterfaceMatcher::match(*interface, InterfaceMatcher::systemAddresses());
        if (!local.ipv4 && !local.ipv6) {
            error = badConfigError(
                "Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address.");
            return false;
        }
        if (!v4 && !local.ipv6) {
            error = badConfigError("IPv4 has been disabled and specified interface doesn't support IPv6.");
            return false;
        }
        if (!v6 && !local.ipv4) {
            error = badConfigError("IPv6 has been disabled and specified interface doesn't support IPv4.");
            return false;
        }
    }

    started_ = true;
    {
        std::lock_guard lock(readMutex_);
        readQueue_.clear();
    }
    writeQueue_.clear();
    host_ = host;
    port_ = port;
    viaInterface_ = interface != nullptr;
    interface_ = local;
    const std::uint64_t attempt = ++attempt_;

    // The resolver blocks; it holds the connection only weakly.
    std::weak_ptr<AsyncSocketCore> weak = weak_from_this();
    dispatch::global()->async([weak, attempt, host, port] {
        Resolution resolution = HostResolver::resolve(host, port);
        if (auto self = weak.lock()) {
            asio::post(self->queue_->executor(), [self, attempt, resolution = std::move(resolution)]() mutable {
                self->lookupDone(attempt, std::move(resolution));
            });
        }
    });
    if (timeout >= 0) startTimer(connectTimer_, connectTimerSeq_, timeout, AsyncSocketConnectTimeoutError);
    return true;
}

void AsyncSocketCore::lookupDone(std::uint64_t attempt, Resolution resolution) {
    if (attempt != attempt_ || connected_) return;
    if (resolution.error) {
        closeWithError(resolution.error);
        return;
    }
    // A family the interface has no address for is as good as disabled: an
    // unbound socket of it would leave through another interface.
    const bool v4 = ipv4Enabled && (!viaInterface_ || interface_.ipv4);
    const bool v6 = ipv6Enabled && (!viaInterface_ || interface_.ipv6);
    remote4_ = v4 ? resolution.ipv4 : std::nullopt;
    remote6_ = v6 ? resolution.ipv6 : std::nullopt;
    if (!remote4_ && !remote6_) {
        closeWithError(otherError(!v4 && resolution.ipv4
                                      ? "IPv4 has been disabled and DNS lookup found no IPv6 address."
                                      : "IPv6 has been disabled and DNS lookup found no IPv4 address."));
        return;
    }
    if (remote4_ && !openSocket(*remote4_, socket4_)) return;
    if (remote6_ && !openSocket(*remote6_, socket6_)) return;

    const bool v6First = (preferIPv6 && remote6_) || !remote4_;
    startConnect(attempt, v6First ? AF_INET6 : AF_INET);
    for (const DescriptorPtr& descriptor : {socket4_, socket6_}) {
        if (!descriptor) continue;
        if (std::int32_t size = defaultSendBufferSize; size > 0) {
            ::setsockopt(descriptor->fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        }
        if (std::int32_t size = defaultReceiveBufferSize; size > 0) {
            ::setsockopt(descriptor->fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
    }
    if (remote4_ && remote6_) {
        const int other = v6First ? AF_INET : AF_INET6;
        const std::uint64_t sequence = ++alternateTimerSeq_;
        alternateTimer_.expires_after(seconds(std::max(0.0, alternateAddressDelay.load())));
        alternateTimer_.async_wait([self = shared_from_this(), attempt, other, sequence](const std::error_code& ec) {
            if (ec || sequence != self->alternateTimerSeq_) return;
            if (attempt != self->attempt_ || self->connected_) return;
            self->startConnect(attempt, other);
        });
    }
}

bool AsyncSocketCore::openSocket(const SocketAddress& remote, DescriptorPtr& slot) {
    int fd = ::socket(remote.family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        closeWithError(posixError(errno, "Error in socket() function"));
        return false;
    }
    slot = std::make_shared<Descriptor>(fd);
    if (viaInterface_) {
        const SocketAddress& local = remote.family() == AF_INET ? *interface_.ipv4 : *interface_.ipv6;
        if (local.port() != 0) {
            int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        if (::bind(fd, local.get(), local.length()) != 0) {
            closeWithError(posixError(errno, "Error in bind() function"));
            return false;
        }
    }
    // No SO_NOSIGPIPE here: every send passes MSG_NOSIGNAL instead.
    return true;
}

void AsyncSocketCore::startConnect(std::uint64_t attempt, int family) {
    DescriptorPtr descriptor = family == AF_INET ? socket4_ : socket6_;
    const std::optional<SocketAddress>& remote = family == AF_INET ? remote4_ : remote6_;
    if (!descriptor || !remote) return;
    std::weak_ptr<AsyncSocketCore> weak = weak_from_this();
    dispatch::global()->async([weak, attempt, descriptor, address = *remote] {
        int errorNumber = connectBlocking(descriptor->fd, address);
        if (auto self = weak.lock()) {
            asio::post(self->queue_->executor(), [self, attempt, descriptor, errorNumber] {
                self->connectDone(attempt, descriptor, errorNumber);
            });
        }
    });
}

void AsyncSocketCore::connectDone(std::uint64_t attempt, DescriptorPtr descriptor, int errorNumber) {
    if (attempt != attempt_ || connected_) return;
    DescriptorPtr& slot = descriptor == socket4_ ? socket4_ : socket6_;
    if (slot != descriptor) return;
    if (errorNumber != 0) {
        slot.reset();
        const bool alternatePending = (socket4_ != nullptr) || (socket6_ != nullptr);
        if (!alternatePending) closeWithError(posixError(errorNumber, "Error in connect() function"));
        return;
    }
    // The first success wins; a connect still blocked on the other socket is
    // woken by the shutdown and its descriptor closes when it lets go.
    DescriptorPtr& other = descriptor == socket4_ ? socket6_ : socket4_;
    if (other) {
        ::shutdown(other->fd, SHUT_RDWR);
        other.reset();
    }
    didConnect(descriptor);
}

void AsyncSocketCore::didConnect(const DescriptorPtr& descriptor) {
    connected_ = true;
    ++connectTimerSeq_;
    ++alternateTimerSeq_;
    connectTimer_.cancel();
    alternateTimer_.cancel();

    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    std::string host = host_;
    std::uint16_t port = port_;
    if (::getpeername(descriptor->fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        if (auto address = SocketAddress::fromSockaddr(reinterpret_cast<sockaddr*>(&peer), length)) {
            host = address->numericHost();
            port = address->port();
        }
    }
    notify([host, port](AsyncSocketDelegate& delegate, AsyncSocket* sock) {
        delegate.didConnectToHost(sock, host, port);
    });

    int flags = ::fcntl(descriptor->fd, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor->fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        closeWithError(otherError("Error enabling non-blocking IO on socket (fcntl)"));
        return;
    }
    std::error_code ec;
    stream_.assign(descriptor->fd, ec);
    if (ec) {
        closeWithError(otherError("Error enabling non-blocking IO on socket (fcntl)"));
        return;
    }
    {
        std::lock_guard lock(readMutex_);
        readable_ = true;
    }
    doRead();
    doWrite();
}

// ---- timers and close -------------------------------------------------------

void AsyncSocketCore::startTimer(asio::steady_timer& timer, std::uint64_t& sequence, double timeout,
                                 AsyncSocketErrorCode code) {
    const std::uint64_t mine = ++sequence;
    const std::uint64_t attempt = attempt_;
    timer.expires_after(seconds(timeout));
    timer.async_wait([self = shared_from_this(), &sequence, mine, attempt, code](const std::error_code& ec) {
        if (ec || mine != sequence || attempt != self->attempt_) return;
        self->closeWithError(localisedError(code));
    });
}

void AsyncSocketCore::disconnect() {
    if (started_) closeWithError(std::nullopt);
}

void AsyncSocketCore::releaseClose() {
    if (started_) closeWithError(std::nullopt);
}

void AsyncSocketCore::closeWithError(std::optional<SocketError> error) {
    const bool wasStarted = started_;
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
        deferredReadError_ = 0;
    }
    currentWrite_.reset();
    writeQueue_.clear();

    if (stream_.is_open()) {
        std::error_code ignored;
        stream_.cancel(ignored);
        stream_.release();
    }
    for (DescriptorPtr* slot : {&socket4_, &socket6_}) {
        // A connect still blocked in another thread wakes up on the shutdown.
        if (*slot && !connected_) ::shutdown((*slot)->fd, SHUT_RDWR);
        slot->reset();
    }
    remote4_.reset();
    remote6_.reset();
    started_ = connected_ = false;
    readWaiting_ = readPaused_ = writeWaiting_ = readAhead_ = false;

    if (!wasStarted) return;
    // On a release the owner is already gone, so the callback gets no socket.
    notify([error](AsyncSocketDelegate& delegate, AsyncSocket* sock) { delegate.socketDidDisconnect(sock, error); });
}

// ---- buffer sizes -------------------------------------------------------------

void AsyncSocketCore::refreshBufferSizes() {
    int fd = socket4_ ? socket4_->fd : socket6_ ? socket6_->fd : -1;
    if (fd < 0) return;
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

int AsyncSocketCore::socket4FD() const { return socket4_ ? socket4_->fd : -1; }
int AsyncSocketCore::socket6FD() const { return socket6_ ? socket6_->fd : -1; }

// ---- reads ----------------------------------------------------------------------

bool AsyncSocketCore::readBufferedOrReserve(std::size_t length, std::int64_t tag) {
    bool post = false, refill = false;
    {
        std::lock_guard lock(readMutex_);
        // Strictly more than the read needs: the read that empties the buffer
        // goes through the socket queue, which then reads ahead or watches for
        // the end of the stream.
        if (length == 0 || !readable_ || pendingReads_ > 0 || currentRead_ || !readQueue_.empty() ||
            readBuffer_.size() <= length) {
            ++pendingReads_;
            return false;
        }
        post = completeRead(ReadRequest{length, -1, tag}, length);
        // Running low: have the socket queue read more while the caller goes on
        // with what is left, so that it need not wait for the next bytes.
        if (!refillPosted_ && readBuffer_.size() < readBuffer_.blockSize() / 2) {
            refillPosted_ = refill = true;
        }
    }
    if (post) outbox_->post();
    if (refill) asio::post(queue_->executor(), [self = shared_from_this()] { self->refill(); });
    return true;
}

void AsyncSocketCore::refill() {
    std::unique_lock lock(readMutex_);
    refillPosted_ = false;
    // A read in progress reads for itself; a deferred error waits for the next read.
    if (!readable_ || currentRead_ || !readQueue_.empty() || deferredReadError_ != 0) return;
    std::span<std::uint8_t> room = readBuffer_.prepare(1);
    lock.unlock();
    const ssize_t count = ::recv(stream_.native_handle(), room.data(), room.size(), MSG_DONTWAIT);
    const int error = errno;
    lock.lock();
    if (count > 0) {
        readBuffer_.commit(static_cast<std::size_t>(count));
    } else if (count < 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
        // The system reports an error once; keep it for the read that runs dry.
        deferredReadError_ = error;
    }
    // An end of stream is reported again by the read that needs more bytes.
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
                readAhead_ = request.length > 0 && readBuffer_.size() == 0;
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
        } else if (readAhead_ && buffered == 0 && readQueue_.empty()) {
            wanted = 1;
        } else {
            readAhead_ = false;
            unlock();
            // Keep watching so that an end of stream is noticed at once,
            // unless data is waiting for the next read.
            if (buffered > 0) readPaused_ = true;
            if (!readPaused_) waitReadable();
            return;
        }
        readAhead_ = false;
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
        if (count == 0) {
            // Bytes of an unfinished length read go with the connection.
            unlock();
            closeWithError(localisedError(AsyncSocketClosedError));
            return;
        }
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            if (!currentRead_) continue;  // nothing to read ahead: go idle
            unlock();
            waitReadable();
            return;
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
        reading = currentRead_ || !readQueue_.empty();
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

// ---- writes -----------------------------------------------------------------------

void AsyncSocketCore::enqueueWrite(std::shared_ptr<const Bytes> data, double timeout, std::int64_t tag) {
    if (!started_ || !data || data->empty()) return;
    writeQueue_.push_back(WriteRequest{std::move(data), 0, timeout, tag});
    if (connected_ && !currentWrite_) doWrite();
}

void AsyncSocketCore::doWrite() {
    for (;;) {
        if (!connected_) return;
        if (!currentWrite_) {
            if (writeQueue_.empty()) return;
            currentWrite_ = std::move(writeQueue_.front());
            writeQueue_.pop_front();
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
                continue;
            }
            if (count > 0) {
                notify([tag, length = static_cast<std::size_t>(count)](AsyncSocketDelegate& delegate,
                                                                       AsyncSocket* sock) {
                    delegate.didWritePartialDataOfLength(sock, length, tag);
                });
            }
            waitWritable();
            return;
        }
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
