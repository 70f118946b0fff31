#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "net/AsyncSocket.h"

namespace ratemark {

// One connection attempt to port 9999 of an address, closed at once if it
// succeeds. Its only purpose is the attempt itself: the system resolves the
// neighbour's link-layer address whatever the answer. No status, no log.
//
// Callers start it and drop it at once; the probe keeps itself alive until its
// attempt has been made and its connect time-out has passed.
class TcpConnectTest final : public AsyncSocketDelegate,
                             public std::enable_shared_from_this<TcpConnectTest> {
  public:
    // A probe for `host` (numeric address or name; "" when none).
    static std::shared_ptr<TcpConnectTest> create(std::string host);
    ~TcpConnectTest() override;

    // Runs run() on the global queue and returns at once.
    void startTest();
    void run();
    void startSocketTest();

    void didConnectToHost(AsyncSocket* sock, const std::string& host, std::uint16_t port) override;

    const std::string& host() const { return host_; }
    const std::shared_ptr<AsyncSocket>& socket() const { return socket_; }

    static constexpr std::uint16_t kPort = 9999;
    static constexpr double kConnectTimeout = 0.1;

  private:
    struct Private {};

  public:
    explicit TcpConnectTest(Private);

  private:
    std::string host_;                     // address tried
    std::shared_ptr<AsyncSocket> socket_;  // the attempt's connection
};

}  // namespace ratemark
