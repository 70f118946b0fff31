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

// One upload stream: sends "UPLOADTCP|32768\r\n" and then the shared payload
// packets back to back, counting each completely written packet into the class
// byte counter. The packet size climbs or falls a ladder of eleven packets
// (4 KiB to 4 MiB) to keep each packet's time within a window derived from the
// server's TCP round trip, and the send buffer follows the packet size.
//
// Ownership and threading as DownloadTest: shared_ptr, callbacks on the main
// queue; the ladder fields are touched only there.
class UploadTest final : public AsyncSocketDelegate,
                         public StreamWatchdog::Watched,
                         public StreamClassOps<UploadTest>,
                         public std::enable_shared_from_this<UploadTest> {
  public:
    // A stream for `server` (a copy is kept; an empty record when null),
    // starting at packet `startPacketIndex`. Clears the class stop flag.
    static std::shared_ptr<UploadTest> create(const std::shared_ptr<ApiServerItem>& server,
                                              std::int32_t nr, std::int32_t startPacketIndex,
                                              bool forceSecond);
    ~UploadTest() override;

    void startTest();
    void run();
    void startSocketTest();
    void writeStartToSocket();
    // Queues packet packetIndex and notes when.
    void writePacketToSocket();

    void didConnectToHost(AsyncSocket* sock, const std::string& host, std::uint16_t port) override;
    void didWriteDataWithTag(AsyncSocket* sock, std::int64_t tag) override;
    void didWritePartialDataOfLength(AsyncSocket* sock, std::size_t length,
                                     std::int64_t tag) override;
    void socketDidDisconnect(AsyncSocket* sock, const std::optional<SocketError>& error) override;

    bool testStatus() const { return testStatus_.load(); }
    void setTestStatus(bool value) { testStatus_ = value; }
    std::shared_ptr<ApiServerItem> host() const { return host_.get(); }
    void setHost(const std::shared_ptr<ApiServerItem>& server);
    std::int32_t testNumber() const { return testNumber_.load(); }
    void setTestNumber(std::int32_t value) { testNumber_ = value; }
    bool forceSecondInterface() const { return forceSecondInterface_.load(); }
    void setForceSecondInterface(bool value) { forceSecondInterface_ = value; }
    const std::shared_ptr<AsyncSocket>& socket() const { return socket_; }
    // Ladder state: main queue only once the stream runs.
    std::int32_t packetIndex() const { return packetIndex_; }
    std::int32_t packetNumber() const { return packetNumber_; }
    std::int32_t sendBufferSize() const { return sendBufferSize_; }
    double writeStartTime() const { return writeStartTime_; }
    void setWriteStartTime(double ns) { writeStartTime_ = ns; }
    double minPacketTime() const { return minPacketTime_; }
    double maxPacketTime() const { return maxPacketTime_; }

    // Class-level values come from StreamClassOps (independent of download's).

    // Completions at one packet size before its time is judged.
    static constexpr std::int32_t kPacketsBeforeJudging = 5;

  private:
    struct Private {};

  public:
    explicit UploadTest(Private);

  private:
    friend class StreamClassOps<UploadTest>;
    static StreamClassState& classState();

    bool isRunning() const override { return testStatus(); }
    void endStream() override;
    void finish();
    std::size_t packetSize(std::int32_t index) const;
    void applySendBuffer(std::int32_t size);

    std::atomic<bool> testStatus_{true};            // true until the stream has ended
    Guarded<std::shared_ptr<ApiServerItem>> host_;  // own copy of the server record
    std::atomic<std::int32_t> testNumber_{0};  // creator's stream number; printed in diagnostics
    std::atomic<bool> forceSecondInterface_{false};  // bind to the second interface regardless
    std::shared_ptr<AsyncSocket> socket_;            // this stream's connection
    std::vector<std::shared_ptr<const AsyncSocket::Bytes>>
        packets_;                      // the shared payloads, rung by rung
    std::int32_t packetIndex_ = 0;     // rung being sent
    std::int32_t packetNumber_ = 0;    // completions since the last change of rung
    std::int32_t sendBufferSize_ = 0;  // send buffer wanted, bytes; 0 until the first change
    double writeStartTime_ = 0.0;      // monotonic ns when the current packet was queued
    double minPacketTime_ = 0.0;       // window's lower bound, ms
    double maxPacketTime_ = 0.0;       // window's upper bound, ms
};

}  // namespace ratemark
