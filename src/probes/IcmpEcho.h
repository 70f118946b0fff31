#pragma once

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "probes/IcmpPacket.h"

namespace ratemark {

class IcmpEcho;

// What an IcmpEcho reports. Every callback arrives on the echo's event loop.
class IcmpEchoDelegate {
  public:
    virtual ~IcmpEchoDelegate() = default;
    virtual void didStartWithAddress(IcmpEcho& echo, const Bytes& address);
    virtual void didFailWithError(IcmpEcho& echo, std::error_code error);
    virtual void didSendPacket(IcmpEcho& echo, const Bytes& packet, std::uint16_t sequenceNumber);
    virtual void didFailToSendPacket(IcmpEcho& echo, const Bytes& packet,
                                     std::uint16_t sequenceNumber, std::error_code error);
    // `packet` starts at the ICMP header (an IPv4 header is removed).
    virtual void didReceivePingResponsePacket(IcmpEcho& echo, const Bytes& packet,
                                              std::uint16_t sequenceNumber,
                                              const std::string& address);
    // Anything that is not a valid reply to us, as received.
    virtual void didReceiveUnexpectedPacket(IcmpEcho& echo, const Bytes& packet,
                                            const std::string& address);
};

// Name-resolution failures; the resolver's own code is kept in IcmpEcho::resolverFailureCode.
enum class IcmpResolveError { hostNotFound = 1, unknown = 2 };
const std::error_category& icmpResolveCategory();
std::error_code make_error_code(IcmpResolveError e);

// ICMP / ICMPv6 echo client for one host. Runs on the event loop it is given (which must
// outlive it); start, send and stop are called on that loop's thread. Prefers an
// unprivileged ICMP datagram socket and takes a raw ICMP socket where the system does not
// allow one.
class IcmpEcho : public std::enable_shared_from_this<IcmpEcho> {
  public:
    enum class SocketKind { none, datagram, raw };

    static std::shared_ptr<IcmpEcho> create(asio::io_context& loop, std::string hostName,
                                            std::int32_t timeout, std::int32_t ttl,
                                            bool ignoreResolve);
    ~IcmpEcho();
    IcmpEcho(const IcmpEcho&) = delete;
    IcmpEcho& operator=(const IcmpEcho&) = delete;

    const std::string hostName;      // name or address to ping
    const std::int32_t pingTimeout;  // socket send/receive time-out, ms; <= 0 leaves the default
    const std::int32_t pingTtl;      // unicast hop limit; <= 0 leaves the default
    const bool ignoreResolve;        // hostName is an IPv4 literal: skip name resolution
    std::uint16_t identifier;  // echo identifier (random; the kernel's own on datagram sockets)
    std::uint16_t nextSequenceNumber = 0;       // sequence number of the next request
    bool nextSequenceNumberHasWrapped = false;  // the counter has passed 65535 once
    // 0 any family, 1 IPv4 only, 2 IPv6 only, kPreferIPv4: IPv4 when the name has an IPv4
    // address, else IPv6
    int addressStyle = 0;
    static constexpr int kPreferIPv4 = 3;
    Bytes hostAddress;  // the target's socket address; empty when stopped
    std::weak_ptr<IcmpEchoDelegate> delegate;
    bool dontFragment = false;    // forbid fragmentation of the requests
    int resolverFailureCode = 0;  // getaddrinfo's code of the last resolution failure
    std::string targetText;       // numeric text of the address last started with; kept by stop

    void start();
    // Without a payload the default 56-byte text is sent.
    void sendPingWithData(const std::optional<Bytes>& data = std::nullopt);
    void stop();

    // Continues after the target address is known (called by start).
    void startWithHostAddress();

    SocketKind socketKind() const { return kind_; }
    // The last start failed because no ICMP socket could be opened (not permitted / not supported).
    bool socketOpenFailed() const { return socketOpenFailed_; }

  private:
    struct ResolveGuard;
    // Tells a resolution in flight that nobody waits for it any more.
    void releaseResolver();

    IcmpEcho(asio::io_context& loop, std::string hostName, std::int32_t timeout, std::int32_t ttl,
             bool ignoreResolve);
    void didResolve(int gaiCode, std::vector<Bytes> addresses);
    void fail(std::error_code error);
    void armRead();
    void readPacket();
    int family() const;

    asio::io_context& loop_;
    std::shared_ptr<ResolveGuard> host_;  // the resolution while it runs
    std::unique_ptr<asio::posix::stream_descriptor> socket_;
    SocketKind kind_ = SocketKind::none;
    bool socketOpenFailed_ = false;
};

}  // namespace ratemark

template <>
struct std::is_error_code_enum<ratemark::IcmpResolveError> : std::true_type {};
