#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "net/AsyncSocket.h"
#include "probes/StreamClassOps.h"
#include "probes/StreamWatchdog.h"
#include "state/Guarded.h"

namespace ratemark {

class ApiServerItem;

// One download stream: a TCP connection to a measurement server that sends
// "DOWNLOADTCP|32768\r\n" and then counts the server's bytes in 32768-byte
// chunks into the class byte counter until the class's stop condition fails.
//
// Owned through shared_ptr by whoever started it (the run job keeps the list);
// the start thread holds it too while it runs. Releasing it closes the
// connection. Socket callbacks arrive on the main queue.
class DownloadTest final : public AsyncSocketDelegate,
                           public StreamWatchdog::Watched,
                           public StreamClassOps<DownloadTest>,
                           public std::enable_shared_from_this<DownloadTest> {
  public:
    // A stream for `server` (a copy is kept; an empty record when null).
    // Clears the class stop flag.
    static std::shared_ptr<DownloadTest> create(const std::shared_ptr<ApiServerItem>& server,
                                                std::int32_t nr, bool forceSecond);
    ~DownloadTest() override;

    // Runs run() on a detached thread and returns at once.
    void startTest();
    // Connects when the server is marked ICMP- and TCP-available; otherwise ends the stream.
    void run();
    void startSocketTest();
    void writeStartToSocket();

    void didConnectToHost(AsyncSocket* sock, const std::string& host, std::uint16_t port) override;
    void didWriteDataWithTag(AsyncSocket* sock, std::int64_t tag) override;
    void didReadData(AsyncSocket* sock, std::span<const std::uint8_t> data,
                     std::int64_t tag) override;
    void socketDidDisconnect(AsyncSocket* sock, const std::optional<SocketError>& error) override;

    bool testStatus() const { return testStatus_.load(); }
    void setTestStatus(bool value) { testStatus_ = value; }
    std::shared_ptr<ApiServerItem> host() const { return host_.get(); }
    // Keeps a copy of `server` (an empty record when null).
    void setHost(const std::shared_ptr<ApiServerItem>& server);
    std::int32_t testNumber() const { return testNumber_.load(); }
    void setTestNumber(std::int32_t value) { testNumber_ = value; }
    bool forceSecondInterface() const { return forceSecondInterface_.load(); }
    void setForceSecondInterface(bool value) { forceSecondInterface_ = value; }
    const std::shared_ptr<AsyncSocket>& socket() const { return socket_; }

    // Download-only class-level values; the shared ones come from StreamClassOps.
    static std::int32_t getTargetThreadsFirstInterface();
    static void setTargetThreadsFirstInterface(std::int32_t value);
    static std::int32_t getNewThreadsFirstInterface();
    static void setNewThreadsFirstInterface(std::int32_t value);
    static std::int32_t getTargetThreadsSecondInterface();
    static void setTargetThreadsSecondInterface(std::int32_t value);
    static std::int32_t getNewThreadsSecondInterface();
    static void setNewThreadsSecondInterface(std::int32_t value);
    static double getQBdpFirstInterface();
    static void setQBdpFirstInterface(double value);
    static double getQBdpSecondInterface();
    static void setQBdpSecondInterface(double value);
    static std::int32_t getQBdpFactor();
    static void setQBdpFactor(std::int32_t value);

    // Starts a phase; flag and limits stay. Also resets the thread targets and QBdp figures.
    static void cleanData();

    // Chunk the stream reads and counts.
    static constexpr std::size_t kReadChunk = 32768;

  private:
    struct Private {};

  public:
    explicit DownloadTest(Private);

  private:
    friend class StreamClassOps<DownloadTest>;
    static StreamClassState& classState();

    bool isRunning() const override { return testStatus(); }
    void endStream() override;
    // Marks the stream ended and closes its connection.
    void finish();

    std::atomic<bool> testStatus_{true};             // true until the stream has ended
    Guarded<std::shared_ptr<ApiServerItem>> host_;   // own copy of the server record
    std::atomic<std::int32_t> testNumber_{0};        // creator's stream number; stored only
    std::atomic<bool> forceSecondInterface_{false};  // bind to the second interface regardless
    std::shared_ptr<AsyncSocket> socket_;            // this stream's connection
};

}  // namespace ratemark
