/*
 * Sends ICMP echo requests to one host and reports the outcome to a weakly held delegate. start
 * resolves the name on a resolver thread, posts the answer back to the asio loop and chooses one
 * address. startWithHostAddress opens a datagram ICMP socket, or a raw one when that fails, and
 * arms a read wait. sendPingWithData builds and sends one request per call, and readPacket
 * validates each reply against the identifier and the sequence counter. fail and stop close the
 * socket and cut the resolver's link back to the echo; stop is also the destructor.
 */
#include "probes/IcmpEcho.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <asio/post.hpp>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/JobGroup.h"
#include "platform/Random.h"

namespace ratemark {

namespace {
// Owns the resolver threads; a lookup still blocked at exit is joined then.
dispatch::JobGroup& resolverJobs() {
    // A function-local static, so it is created on the first lookup.
    static dispatch::JobGroup jobs;
    return jobs;
}
}  // namespace

// Default no-op callbacks, so a delegate overrides only what it needs.
void IcmpEchoDelegate::didStartWithAddress(IcmpEcho&, const Bytes&) {}
void IcmpEchoDelegate::didFailWithError(IcmpEcho&, std::error_code) {}
void IcmpEchoDelegate::didSendPacket(IcmpEcho&, const Bytes&, std::uint16_t) {}
void IcmpEchoDelegate::didFailToSendPacket(IcmpEcho&, const Bytes&, std::uint16_t,
                                           std::error_code) {}
void IcmpEchoDelegate::didReceivePingResponsePacket(IcmpEcho&, const Bytes&, std::uint16_t,
                                                    const std::string&) {}
void IcmpEchoDelegate::didReceiveUnexpectedPacket(IcmpEcho&, const Bytes&, const std::string&) {}

namespace {

class ResolveCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "ratemark.icmp.resolve"; }
    // Every code other than hostNotFound reads as a general failure.
    std::string message(int code) const override {
        return code == static_cast<int>(IcmpResolveError::hostNotFound) ? "host not found"
                                                                        : "name resolution failed";
    }
};

std::error_code errnoCode(int value) {
    return {value, std::generic_category()};
}

// Numeric text of a socket address, or "?" when it cannot be formatted.
std::string addressText(const sockaddr_storage& address, socklen_t length) {
    char text[NI_MAXHOST];
    // Numeric on purpose: a reverse lookup per reply would block the loop and send DNS queries.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, text, sizeof text,
                      nullptr, 0, NI_NUMERICHOST) != 0)
        return "?";
    return text;
}

}  // namespace

// A single instance, because error_code equality compares category addresses.
const std::error_category& icmpResolveCategory() {
    static const ResolveCategory category;
    return category;
}

std::error_code make_error_code(IcmpResolveError e) {
    return {static_cast<int>(e), icmpResolveCategory()};
}

// The resolver thread posts its answer only while the echo still waits for it.
struct IcmpEcho::ResolveGuard {
    // Held by the resolver thread while it posts, and by releaseResolver while it clears `loop`.
    std::mutex mutex;
    // Null once the echo stopped waiting; the resolver then drops its answer.
    asio::io_context* loop = nullptr;
    std::weak_ptr<IcmpEcho> echo;
};

// The echo must be owned by a shared_ptr, because start, armRead, sendPingWithData and readPacket
// rely on weak_from_this or shared_from_this.
std::shared_ptr<IcmpEcho> IcmpEcho::create(asio::io_context& loop, std::string hostName,
                                           std::int32_t timeout, std::int32_t ttl,
                                           bool ignoreResolve) {
    return std::shared_ptr<IcmpEcho>(
        new IcmpEcho(loop, std::move(hostName), timeout, ttl, ignoreResolve));
}

// The identifier is the low 16 bits of a random value. A datagram socket may replace it with its
// bound port.
IcmpEcho::IcmpEcho(asio::io_context& loop, std::string hostName, std::int32_t timeout,
                   std::int32_t ttl, bool ignoreResolve)
    : hostName(std::move(hostName)),
      pingTimeout(timeout),
      pingTtl(ttl),
      ignoreResolve(ignoreResolve),
      identifier(static_cast<std::uint16_t>(rnd::random32())),
      loop_(loop) {}

IcmpEcho::~IcmpEcho() {
    stop();
}

// Reads the family from the stored bytes. It is AF_UNSPEC when fewer bytes are held than the
// family field needs, as after stop() clears the address.
int IcmpEcho::family() const {
    if (hostAddress.size() < sizeof(sa_family_t)) return AF_UNSPEC;
    sockaddr_storage storage{};
    std::memcpy(&storage, hostAddress.data(), std::min(hostAddress.size(), sizeof storage));
    return storage.ss_family;
}

void IcmpEcho::start() {
    socketOpenFailed_ = false;
    targetText.clear();
    kind_ = SocketKind::none;
    // Without resolution only an IPv4 literal is accepted. For example, "::1" or a host name fails
    // with hostNotFound.
    if (ignoreResolve) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = 0;
        if (::inet_pton(AF_INET, hostName.c_str(), &address.sin_addr) != 1) {
            fail(IcmpResolveError::hostNotFound);
            return;
        }
        auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);
        hostAddress.assign(bytes, bytes + sizeof address);
        startWithHostAddress();
        return;
    }
    auto guard = std::make_shared<ResolveGuard>();
    guard->loop = &loop_;
    guard->echo = weak_from_this();
    // A new guard replaces any older one, so an answer from an earlier start fails the host_ ==
    // guard check and is dropped.
    host_ = guard;
    // getaddrinfo cannot be cancelled: it runs on a thread of its own and its
    // answer is dropped when the echo stopped meanwhile. The thread is started
    // from this one so that it resolves in the same network namespace.
    const bool started = resolverJobs().start([guard, name = hostName] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            // SOCK_DGRAM limits the answer to one entry per address instead of one per socket
            // type.
            hints.ai_socktype = SOCK_DGRAM;
            addrinfo* list = nullptr;
            int code = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
            std::vector<Bytes> addresses;
            // On an error code the list is not walked, and an empty address vector is posted with
            // the code.
            for (addrinfo* it = code == 0 ? list : nullptr; it; it = it->ai_next) {
                auto* bytes = reinterpret_cast<const std::uint8_t*>(it->ai_addr);
                addresses.emplace_back(bytes, bytes + it->ai_addrlen);
            }
            if (list) ::freeaddrinfo(list);
            std::lock_guard lock(guard->mutex);
            // Checked under the lock, so the post cannot race releaseResolver clearing the
            // pointer.
            if (!guard->loop) return;
            asio::post(*guard->loop, [guard, code, addresses = std::move(addresses)]() mutable {
                auto echo = guard->echo.lock();
                // Runs on the loop. The answer is used only if the echo still exists and this
                // guard is still the current one.
                if (echo && echo->host_ == guard) echo->didResolve(code, std::move(addresses));
            });
        });
    // No thread could be started, so there will be no answer; the echo fails at once.
    if (!started) {
        host_.reset();
        fail(IcmpResolveError::unknown);
    }
}

void IcmpEcho::didResolve(int gaiCode, std::vector<Bytes> addresses) {
    // The answer has arrived, so the guard is no longer needed.
    releaseResolver();
    if (gaiCode != 0) {
        // Kept so callers can see the getaddrinfo code behind the error.
        resolverFailureCode = gaiCode;
        fail(gaiCode == EAI_NONAME || gaiCode == EAI_NODATA ? IcmpResolveError::hostNotFound
                                                            : IcmpResolveError::unknown);
        return;
    }
    const Bytes* chosen = nullptr;
    for (const auto& address : addresses) {
        // Entries shorter than a 16-byte IPv4 socket address are skipped.
        if (address.size() < 16) continue;
        sockaddr_storage storage{};
        std::memcpy(&storage, address.data(), std::min(address.size(), sizeof storage));
        const bool v4 = storage.ss_family == AF_INET, v6 = storage.ss_family == AF_INET6;
        // Prefer-IPv4 takes the first IPv4 entry and otherwise falls back to the first IPv6 one.
        // Style 1 takes only IPv4, style 2 only IPv6, and any other style takes the first entry of
        // either family. For example, with prefer-IPv4 the list [v6, v4] picks v4.
        if (addressStyle == kPreferIPv4) {
            if (v4) {
                chosen = &address;
                break;
            }
            if (v6 && !chosen) chosen = &address;
        } else if ((v6 && addressStyle != 1) || (v4 && addressStyle != 2)) {
            chosen = &address;
            break;
        }
    }
    if (!chosen) {
        fail(IcmpResolveError::hostNotFound);
        return;
    }
    hostAddress = *chosen;
    startWithHostAddress();
}

void IcmpEcho::startWithHostAddress() {
    int fam = family();
    // Guards against stored bytes of any other family before a socket is opened.
    if (fam != AF_INET && fam != AF_INET6) {
        fail(errnoCode(EPROTONOSUPPORT));
        return;
    }
    {
        sockaddr_storage storage{};
        std::memcpy(&storage, hostAddress.data(), std::min(hostAddress.size(), sizeof storage));
        targetText = addressText(
            storage, static_cast<socklen_t>(std::min(hostAddress.size(), sizeof storage)));
    }
    int protocol = IPPROTO_ICMP;
    if (fam == AF_INET6) protocol = IPPROTO_ICMPV6;
    // A datagram ICMP socket is tried first; SOCK_CLOEXEC keeps the descriptor out of child
    // processes.
    int fd = ::socket(fam, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    SocketKind kind = SocketKind::datagram;
    if (fd >= 0) {
        // On a datagram socket the bound "port" is the echo identifier; keep ours when it is
        // free, else let the kernel pick one and adopt it.
        sockaddr_storage local{};
        local.ss_family = static_cast<sa_family_t>(fam);
        socklen_t length = fam == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        auto* port = fam == AF_INET ? &reinterpret_cast<sockaddr_in*>(&local)->sin_port
                                    : &reinterpret_cast<sockaddr_in6*>(&local)->sin6_port;
        *port = htons(identifier);
        // If our identifier is taken as a port, binding to port 0 lets the kernel choose one.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), length) != 0) {
            *port = 0;
            ::bind(fd, reinterpret_cast<sockaddr*>(&local), length);
        }
        // getsockname overwrites `local`, so `port` now holds the bound port, which becomes the
        // identifier that replies carry.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
            identifier = ntohs(*port);
    } else {
        // Raw fallback; the random identifier stays as it is.
        fd = ::socket(fam, SOCK_RAW | SOCK_CLOEXEC, protocol);
        kind = SocketKind::raw;
    }
    if (fd < 0) {
        int error = errno;
        // Set only when the raw socket also failed; errno here comes from that second attempt.
        socketOpenFailed_ = true;
        fail(errnoCode(error));
        return;
    }
    // The descriptor now owns the fd and closes it on close or reset.
    socket_ = std::make_unique<asio::posix::stream_descriptor>(loop_, fd);
    kind_ = kind;
    // The read wait is armed before the delegate hears of the start, so a send from within that
    // callback can already be answered.
    armRead();
    if (auto d = delegate.lock()) d->didStartWithAddress(*this, hostAddress);
}

void IcmpEcho::sendPingWithData(const std::optional<Bytes>& data) {
    bool ipv6 = family() == AF_INET6;
    // Without data the default payload is derived from the current sequence number.
    Bytes payload = data ? *data : IcmpPacket::defaultPayload(nextSequenceNumber);
    Bytes packet = IcmpPacket::buildEchoRequest(ipv6, identifier, nextSequenceNumber, payload);
    std::uint16_t sequence = nextSequenceNumber;
    std::error_code error;
    // Before start or after stop there is no socket; the send is reported as failed with EBADF.
    if (!socket_ || !socket_->is_open()) {
        error = errnoCode(EBADF);
    } else {
        int fd = socket_->native_handle();
        // TTL, the don't-fragment mode and the timeouts are applied again on each send, so changes
        // to these settings take effect on the next ping.
        if (pingTtl > 0) {
            int ttl = pingTtl;
            if (ipv6)
                ::setsockopt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl);
            else
                ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
        }
        if (dontFragment) {
            int mode = ipv6 ? static_cast<int>(IPV6_PMTUDISC_DO) : static_cast<int>(IP_PMTUDISC_DO);
            if (ipv6)
                ::setsockopt(fd, IPPROTO_IPV6, IPV6_MTU_DISCOVER, &mode, sizeof mode);
            else
                ::setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &mode, sizeof mode);
        }
        if (pingTimeout > 0) {
            timeval tv{};
            // The timeout in milliseconds is split into seconds and microseconds. For example,
            // 1500 becomes 1 s and 500000 µs.
            tv.tv_sec = pingTimeout / 1000;
            tv.tv_usec = (pingTimeout % 1000) * 1000;
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        }
        // The destination is the stored socket address, with the byte length it was stored with.
        ssize_t sent = ::sendto(fd, packet.data(), packet.size(), 0,
                                reinterpret_cast<const sockaddr*>(hostAddress.data()),
                                static_cast<socklen_t>(hostAddress.size()));
        // A partial send is reported as ENOBUFS.
        if (sent < 0)
            error = errnoCode(errno);
        else if (static_cast<std::size_t>(sent) != packet.size())
            error = errnoCode(ENOBUFS);
    }
    // The counter moves before the delegate hears of it, so a reply racing the callback
    // already counts as sent.
    ++nextSequenceNumber;
    // Records that the counter went back to 0, so reply validation can take wrapped sequence
    // numbers into account.
    if (nextSequenceNumber == 0) nextSequenceNumberHasWrapped = true;
    // Keeps the echo alive through the delegate callback, even if the callback drops the last
    // outside reference.
    auto self = shared_from_this();
    if (auto d = delegate.lock()) {
        if (error)
            d->didFailToSendPacket(*this, packet, sequence, error);
        else
            d->didSendPacket(*this, packet, sequence);
    }
}

void IcmpEcho::armRead() {
    if (!socket_) return;
    // A weak capture, so a pending wait does not keep the echo alive.
    std::weak_ptr<IcmpEcho> weak = weak_from_this();
    socket_->async_wait(asio::posix::stream_descriptor::wait_read,
                        [weak](const std::error_code& error) {
                            // Closing the socket aborts the wait; that case is silent and never
                            // reaches fail.
                            if (error == asio::error::operation_aborted) return;
                            auto echo = weak.lock();
                            if (!echo || !echo->socket_) return;
                            if (error) {
                                echo->fail(error);
                                return;
                            }
                            echo->readPacket();
                        });
}

void IcmpEcho::readPacket() {
    auto self = shared_from_this();
    // 65535 bytes hold the largest possible datagram, so a reply is never cut off.
    Bytes buffer(65535);
    sockaddr_storage source{};
    socklen_t sourceLength = sizeof source;
    // A non-blocking read. A spurious wake-up or an interrupted read simply arms the wait again.
    ssize_t n = ::recvfrom(socket_->native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&source), &sourceLength);
    if (n < 0) {
        int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
            armRead();
            return;
        }
        fail(errnoCode(error));
        return;
    }
    // A zero-length read is reported as EPIPE.
    if (n == 0) {
        fail(errnoCode(EPIPE));
        return;
    }
    buffer.resize(static_cast<std::size_t>(n));
    std::string address = addressText(source, sourceLength);
    bool ipv6 = family() == AF_INET6;
    // The IPv4 check is told whether the socket is raw. Both checks compare against the identifier
    // and the next sequence number, along with the wrap flag.
    auto reply =
        ipv6 ? IcmpPacket::validateReplyV6(buffer, identifier, nextSequenceNumber,
                                           nextSequenceNumberHasWrapped)
             : IcmpPacket::validateReplyV4(buffer, kind_ == SocketKind::raw, identifier,
                                           nextSequenceNumber, nextSequenceNumberHasWrapped);
    // Re-arm first: the delegate may stop the echo, which cancels the wait again.
    armRead();
    auto d = delegate.lock();
    if (!d) return;
    if (reply) {
        // The delegate gets the packet from reply->icmpOffset onward, not the whole buffer.
        Bytes icmp(buffer.begin() + static_cast<std::ptrdiff_t>(reply->icmpOffset), buffer.end());
        d->didReceivePingResponsePacket(*this, icmp, reply->sequenceNumber, address);
    } else {
        d->didReceiveUnexpectedPacket(*this, buffer, address);
    }
}

void IcmpEcho::fail(std::error_code error) {
    // The lock must come before stop() and the callback.
    auto self = weak_from_this().lock();  // null while being destroyed: then nobody is told
    stop();
    if (!self) return;
    if (auto d = delegate.lock()) d->didFailWithError(*this, error);
}

// The guard is released at most once; later calls find host_ empty and return.
void IcmpEcho::releaseResolver() {
    if (!host_) return;
    {
        // The resolver thread posts its answer under this lock and may still be
        // inside the post when the answer has already run here: wait it out, so
        // that the loop is not destroyed under it.
        std::lock_guard lock(host_->mutex);
        host_->loop = nullptr;
    }
    host_.reset();
}

// Drops any pending resolution, closes the socket, which cancels the read wait, and clears the
// address, so family() becomes AF_UNSPEC.
void IcmpEcho::stop() {
    releaseResolver();
    if (socket_) {
        std::error_code ignored;
        socket_->close(ignored);
        socket_.reset();
    }
    hostAddress.clear();
}

}  // namespace ratemark
