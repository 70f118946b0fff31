#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "probes/IcmpEcho.h"

namespace ratemark {

// One echo with its round trip handed to a callback. An instance runs its echoes on a loop
// thread of its own, and the callback is called there, once per echo.
class IcmpEchoHelper : public IcmpEchoDelegate,
                       public std::enable_shared_from_this<IcmpEchoHelper> {
  public:
    using ResultCallback = std::function<void(std::int64_t)>;

    // Forwards to the one shared instance (created on first use).
    static void pingHostname(const std::string& hostName, std::int32_t timeout, std::int32_t ttl,
                             std::int32_t packetSize, bool ignoreResolve, ResultCallback callback);

    static std::shared_ptr<IcmpEchoHelper> create();
    ~IcmpEchoHelper() override;

    // Replaces the previous echo and callback of this instance; a name is echoed over IPv4
    // when it has an IPv4 address. The callback gets the round
    // trip in whole ms, or -1 when sending failed, the echo failed or nothing came back
    // within the time-out (1000 ms when none is given).
    void startPing(const std::string& hostName, std::int32_t timeout, std::int32_t ttl,
                   std::int32_t packetSize, bool ignoreResolve, ResultCallback callback);

    // `size` bytes, each the low byte of a fresh random value.
    static Bytes randomNSData(std::int32_t size);

    // Outcome of one blocking echo.
    struct Outcome {
        std::int64_t rtt = -1;                                   // whole ms, -1 on failure
        bool socketUnavailable = false;                          // no ICMP socket could be opened
        IcmpEcho::SocketKind kind = IcmpEcho::SocketKind::none;  // the socket that was used
        std::string address;  // numeric address the name resolved to; "" when it did not
    };
    // One echo on the calling thread, waiting up to `timeout` ms for a valid reply (name
    // resolution gets its own allowance). Payload of `packetSize` bytes, fragmentation
    // forbidden, as the system ping with "-M do". A name is echoed over IPv4 when it has an
    // IPv4 address, the family the streams connect over.
    static Outcome pingAndWait(const std::string& hostName, std::int32_t timeout,
                               std::int32_t packetSize);

    void didStartWithAddress(IcmpEcho& echo, const Bytes& address) override;
    void didFailWithError(IcmpEcho& echo, std::error_code error) override;
    void didSendPacket(IcmpEcho& echo, const Bytes& packet, std::uint16_t sequenceNumber) override;
    void didFailToSendPacket(IcmpEcho& echo, const Bytes& packet, std::uint16_t sequenceNumber,
                             std::error_code error) override;
    void didReceivePingResponsePacket(IcmpEcho& echo, const Bytes& packet,
                                      std::uint16_t sequenceNumber,
                                      const std::string& address) override;
    void didReceiveUnexpectedPacket(IcmpEcho& echo, const Bytes& packet,
                                    const std::string& address) override;

  private:
    IcmpEchoHelper();
    void finish(std::int64_t result);

    // Shared with the loop thread, so the loop outlives an instance released on that thread.
    std::shared_ptr<asio::io_context> loop_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    asio::steady_timer deadline_;
    std::shared_ptr<IcmpEcho> echo_;
    Bytes payload_;
    ResultCallback callback_;
    std::optional<std::uint64_t> sendTime_;  // monotonic ns of the send
    std::thread thread_;
};

}  // namespace ratemark
