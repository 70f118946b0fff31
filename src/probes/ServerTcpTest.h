#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "net/AsyncSocket.h"

namespace ratemark {

class ApiServerItem;

// Checks that a measurement server answers the stream service ("Z\n" in, an
// answer beginning with "A" back) and measures the TCP round trip to it. The
// result goes into the caller's own server record: tcpAvailable and tcpPing.
//
// All checks in flight share one time budget and one flag (class-level): each
// new probe restarts the budget and clears the flag; the first caller whose
// wait ends raises it, after which answers still on their way are late.
// Callbacks arrive on the main queue. Releasing the probe closes its connection.
class ServerTcpTest final : public AsyncSocketDelegate,
                            public std::enable_shared_from_this<ServerTcpTest> {
  public:
    // A probe for `server` (the record itself, written in place; an empty one when null).
    // Restarts the shared budget and clears the flag.
    static std::shared_ptr<ServerTcpTest> create(std::shared_ptr<ApiServerItem> server);
    ~ServerTcpTest() override;

    // Runs run() on the global queue and returns at once.
    void startTest();
    void run();
    void startSocketTest();

    void didConnectToHost(AsyncSocket* sock, const std::string& host, std::uint16_t port) override;
    void didWriteDataWithTag(AsyncSocket* sock, std::int64_t tag) override;
    void didReadData(AsyncSocket* sock, std::span<const std::uint8_t> data,
                     std::int64_t tag) override;
    void socketDidDisconnect(AsyncSocket* sock, const std::optional<SocketError>& error) override;

    bool testStatus() const { return testStatus_.load(); }
    void setTestStatus(bool value) { testStatus_ = value; }
    const std::shared_ptr<ApiServerItem>& host() const { return host_; }
    const std::shared_ptr<AsyncSocket>& socket() const { return socket_; }

    // The check as server discovery runs it, on the caller's thread: clear the
    // flag, start a probe, sleep in steps of `step` while the budget lasts,
    // raise the flag, release the probe. Returns once the budget is spent; the
    // outcome is in `server`.
    static void runCheck(const std::shared_ptr<ApiServerItem>& server,
                         std::chrono::milliseconds step = std::chrono::milliseconds(100));

    // Budget of one check in ms, counted from the latest probe creation (1000).
    static std::int32_t CONFIG_MAX_TEST_TIME();
    static void setMaxTestTime(std::int32_t ms);
    static bool globalStopFlag();
    static void setFlag(bool value);
    // Wall-clock ms since 1970 of the latest probe creation; 0 before any.
    static double getTestStartTime();
    // Whole ms since the latest creation, at least 1.
    static std::int64_t getTimeDifference();
    // True while the budget lasts; the flag is not consulted.
    static bool checkStopCondition();

  private:
    struct Private {};

  public:
    explicit ServerTcpTest(Private);

  private:
    std::atomic<bool> testStatus_{true};   // true until the check has ended
    std::shared_ptr<ApiServerItem> host_;  // the caller's record, written in place
    std::shared_ptr<AsyncSocket> socket_;  // the probe's connection
    std::chrono::steady_clock::time_point
        startDate_;  // when the connection was established (main queue)
};

}  // namespace ratemark
