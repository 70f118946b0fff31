/*
 * The connect path of AsyncSocketCore. connect validates arguments and state on the socket queue,
 * then resolves the host on the global pool. lookupDone opens one socket per usable family, starts
 * the preferred family's blocking connect on the pool and arms a delayed start for the other.
 * connectDone lets the first success win, and didConnect switches it to non-blocking I/O and
 * starts reading and writing. Each pool result is posted back tagged with its attempt number and
 * dropped when attempt_ has moved on; pool tasks hold the core only weakly.
 */
#include "net/AsyncSocketCore.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <asio/post.hpp>

#include "net/AsyncSocket.h"
#include "platform/Dispatch.h"

namespace ratemark {

namespace {

// A blocking connect interrupted by a signal goes on in the background; wait for
// its outcome instead of reporting EINTR.
int connectBlocking(int fd, const SocketAddress& remote) {
    // Immediate success gives 0; any error other than EINTR is returned as is, for example
    // ECONNREFUSED.
    if (::connect(fd, remote.get(), remote.length()) == 0) return 0;
    if (errno != EINTR) return errno;
    for (;;) {
        pollfd entry{fd, POLLOUT, 0};
        // Waits with no limit until the connect finishes. The connect timer bounds the whole
        // attempt, and a shutdown by connectDone wakes a losing socket.
        int ready = ::poll(&entry, 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errno;
        int error = 0;
        socklen_t length = sizeof error;
        // SO_ERROR holds the outcome of the finished connect, 0 on success.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
        return error;
    }
}

}  // namespace

bool AsyncSocketCore::connect(const std::string& host, std::uint16_t port, const std::string* interface,
                              double timeout, std::optional<SocketError>& error) {
    // Every check before started_ is set returns without changing state, so a refused call leaves
    // the socket as it was and no callback follows.
    if (host.empty()) {
        error = badParamError(
            "Invalid host parameter (nil or \"\"). Should be a domain name or IP address string.");
        return false;
    }
    {
        // setDelegate and setDelegateQueue reach the core from any thread without the queue, so
        // both are read under this lock.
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
    // Each flag is read once, so the checks below see one pair even if a setter runs meanwhile.
    const bool v4 = ipv4Enabled, v6 = ipv6Enabled;
    if (!v4 && !v6) {
        error = badConfigError("Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first.");
        return false;
    }
    InterfaceAddresses local;
    if (interface) {
        // The interface must give an address of at least one family, and of the other family when
        // one is disabled.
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

    // From here the attempt is committed. The read queue is cleared under readMutex_ because
    // readDataToLength reserves reads from the caller's thread.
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
    deviceRefusalReported_ = false;
    // Each connect gets a fresh number; lookupDone, connectDone and the alternate timer ignore
    // results that carry an older one.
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
    // Only a non-negative timeout arms the connect timer. It runs from before the lookup until
    // didConnect cancels it, so it covers both resolution and connect.
    if (timeout >= 0) startTimer(connectTimer_, connectTimerSeq_, timeout, AsyncSocketConnectTimeoutError);
    return true;
}

void AsyncSocketCore::lookupDone(std::uint64_t attempt, Resolution resolution) {
    // A late lookup for an older attempt, or one arriving after a success, changes nothing.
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
    // When the host has both families: with preferIPv6 false the IPv6 address is dropped and only
    // IPv4 is tried, and the other way round.
    if (singleFamily && remote4_ && remote6_) {
        if (preferIPv6)
            remote4_.reset();
        else
            remote6_.reset();
    }
    if (!remote4_ && !remote6_) {
        // "Disabled" here also covers an interface with no address of that family. If IPv4 is out
        // but the lookup found IPv4, the first message is used; otherwise the second.
        closeWithError(otherError(!v4 && resolution.ipv4
                                      ? "IPv4 has been disabled and DNS lookup found no IPv6 address."
                                      : "IPv6 has been disabled and DNS lookup found no IPv4 address."));
        return;
    }
    // openSocket has already closed with its error, so a failure only stops here.
    if (remote4_ && !openSocket(*remote4_, socket4_)) return;
    if (remote6_ && !openSocket(*remote6_, socket6_)) return;

    // IPv6 goes first when it is preferred and available, or when there is no IPv4 remote.
    // Example: preferIPv6 false with only an IPv6 address still gives v6First.
    const bool v6First = (preferIPv6 && remote6_) || !remote4_;
    startConnect(attempt, v6First ? AF_INET6 : AF_INET);
    for (const DescriptorPtr& descriptor : {socket4_, socket6_}) {
        if (!descriptor) continue;
        // Only positive sizes are set, on every socket still open, so 0 keeps the system's buffer
        // size.
        if (std::int32_t size = defaultSendBufferSize; size > 0) {
            ::setsockopt(descriptor->fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        }
        if (std::int32_t size = defaultReceiveBufferSize; size > 0) {
            ::setsockopt(descriptor->fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
    }
    applySendLowWaterMark();
    // With two sockets the other family starts after alternateAddressDelay, clamped at 0.
    if (remote4_ && remote6_) {
        const int other = v6First ? AF_INET : AF_INET6;
        // The sequence number lets a later arm or didConnect's increment void this wait even when
        // cancel comes too late.
        const std::uint64_t sequence = ++alternateTimerSeq_;
        alternateTimer_.expires_after(duration(std::max(0.0, alternateAddressDelay.load())));
        alternateTimer_.async_wait([self = shared_from_this(), attempt, other, sequence](const std::error_code& ec) {
            if (ec || sequence != self->alternateTimerSeq_) return;
            if (attempt != self->attempt_ || self->connected_) return;
            self->startConnect(attempt, other);
        });
    }
}

bool AsyncSocketCore::openSocket(const SocketAddress& remote, DescriptorPtr& slot) {
    // The socket stays blocking for the connect on the pool; didConnect makes it non-blocking
    // afterwards.
    int fd = ::socket(remote.family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        closeWithError(posixError(errno, "Error in socket() function"));
        return false;
    }
    slot = std::make_shared<Descriptor>(fd);
    if (viaInterface_) {
        if (!interface_.device.empty()) bindToDevice(fd);
        // lookupDone keeps only remotes of families the interface has an address for, so the
        // chosen local address holds a value.
        const SocketAddress& local = remote.family() == AF_INET ? *interface_.ipv4 : *interface_.ipv6;
        // Only when the interface text gave a port: SO_REUSEADDR lets that fixed local port be
        // bound again while an earlier connection on it is in TIME_WAIT.
        if (local.port() != 0) {
            int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        // A bind failure ends the whole attempt; the slot already owns the descriptor, so it
        // closes with the attempt.
        if (::bind(fd, local.get(), local.length()) != 0) {
            closeWithError(posixError(errno, "Error in bind() function"));
            return false;
        }
    }
    // No SO_NOSIGPIPE here: every send passes MSG_NOSIGNAL instead.
    return true;
}

void AsyncSocketCore::bindToDevice(int fd) {
    const std::string& device = interface_.device;
    const auto length = static_cast<socklen_t>(device.size());
    // The length is that of the device name without its terminator.
    if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(), length) == 0) return;
    // Not fatal: the address bind still holds, only the choice of route is lost.
    const int errorNumber = errno;
    // Both sockets of one attempt may be refused, but the delegate hears it once; connect resets
    // the flag for each attempt.
    if (deviceRefusalReported_) return;
    deviceRefusalReported_ = true;
    notify([device, errorNumber](AsyncSocketDelegate& delegate, AsyncSocket* sock) {
        delegate.didNotBindToDevice(sock, device, errorNumber);
    });
}

void AsyncSocketCore::startConnect(std::uint64_t attempt, int family) {
    DescriptorPtr descriptor = family == AF_INET ? socket4_ : socket6_;
    const std::optional<SocketAddress>& remote = family == AF_INET ? remote4_ : remote6_;
    if (!descriptor || !remote) return;
    std::weak_ptr<AsyncSocketCore> weak = weak_from_this();
    // The descriptor is copied into the task, so its fd stays open during the blocking connect
    // even if the slot is reset.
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
    // A descriptor that no longer sits in its slot belongs to a closed or replaced socket, so its
    // result is dropped.
    DescriptorPtr& slot = descriptor == socket4_ ? socket4_ : socket6_;
    if (slot != descriptor) return;
    if (errorNumber != 0) {
        slot.reset();
        // A socket left open means the other family's connect or its timer is still to come.
        // Example: IPv6 refused while IPv4 is still connecting means wait. Only when both have
        // failed is the error reported.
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
    countConnection();
    // Bumping the sequences voids timer handlers already in flight; cancel alone could arrive too
    // late.
    ++connectTimerSeq_;
    ++alternateTimerSeq_;
    connectTimer_.cancel();
    alternateTimer_.cancel();

    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    std::string host = host_;
    std::uint16_t port = port_;
    // The delegate is given the actual peer as a numeric address and port, falling back to the
    // host and port passed to connect.
    if (::getpeername(descriptor->fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        if (auto address = SocketAddress::fromSockaddr(reinterpret_cast<sockaddr*>(&peer), length)) {
            host = address->numericHost();
            port = address->port();
        }
    }
    // The delegate hears of the connection before the non-blocking setup; if that setup fails, a
    // close with error follows.
    notify([host, port](AsyncSocketDelegate& delegate, AsyncSocket* sock) {
        delegate.didConnectToHost(sock, host, port);
    });

    int flags = ::fcntl(descriptor->fd, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor->fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        closeWithError(otherError("Error enabling non-blocking IO on socket (fcntl)"));
        return;
    }
    std::error_code ec;
    // The stream takes the descriptor for non-blocking reads and writes on the socket queue.
    stream_.assign(descriptor->fd, ec);
    if (ec) {
        closeWithError(otherError("Error enabling non-blocking IO on socket (fcntl)"));
        return;
    }
    {
        std::lock_guard lock(readMutex_);
        // readable_ is set under readMutex_, which also guards the read queue touched from
        // callers' threads.
        readable_ = true;
    }
    // Starts serving the read and write queues now that the stream is open.
    doRead();
    doWrite();
}

}  // namespace ratemark
