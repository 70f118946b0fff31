#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "probes/StreamClassOps.h"
#include "probes/StreamTest.h"

namespace ratemark {

class ApiServerItem;

// One upload stream: sends "UPLOADTCP|32768\r\n" and then the shared payload
// packets back to back. The packet size climbs or falls a ladder of eleven
// packets (4 KiB to 4 MiB) to keep each packet's time within a window derived
// from the server's TCP round trip, and the bound on unsent bytes the system
// holds follows the packet size.
//
// The class byte counter grows by what the server acknowledged, read from the
// system at each countAcknowledgedBytes(); the bytes handed to the system run
// ahead of it by whatever sits in the send buffer. Where the system does not
// report acknowledged bytes, each completely written packet is counted instead.
//
// Ownership and threading as StreamTest; the ladder fields are touched only on
// the stream's queue.
class UploadTest final : public StreamTest, public StreamClassOps<UploadTest> {
  public:
    // A stream for `server` (a copy is kept; an empty record when null),
    // starting at packet `startPacketIndex`. Clears the class stop flag.
    static std::shared_ptr<UploadTest> create(const std::shared_ptr<ApiServerItem>& server,
                                              std::int32_t nr, std::int32_t startPacketIndex,
                                              bool forceSecond);
    ~UploadTest() override;

    // Queues packet packetIndex and notes when.
    void writePacketToSocket();

    // Adds to the class byte counter what the peers of the running streams
    // acknowledged since the last call. The run job calls it before each
    // reading of the counter. Any thread.
    static void countAcknowledgedBytes();

    void didConnectToHost(AsyncSocket* sock, const std::string& host, std::uint16_t port) override;
    void didWriteDataWithTag(AsyncSocket* sock, std::int64_t tag) override;
    void didWritePartialDataOfLength(AsyncSocket* sock, std::size_t length,
                                     std::int64_t tag) override;
    // Ladder state: the stream's queue only once the stream runs.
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

    bool readyToStart() const override { return !packets_.empty(); }
    StreamWatchdog& watchdog() const override;
    std::size_t packetSize(std::int32_t index) const;
    void applySendBuffer(std::int32_t size);
    // Once the request line is written: from now on the stream's bytes count
    // as acknowledged, or as written where the system cannot say.
    void startCounting();
    // Adds what the peer acknowledged since the stream was last counted.
    void addAcknowledged();
    void willClose() override;

    std::vector<std::shared_ptr<const AsyncSocket::Bytes>>
        packets_;                      // the shared payloads, rung by rung
    std::int32_t packetIndex_ = 0;     // rung being sent
    std::int32_t packetNumber_ = 0;    // completions since the last change of rung
    std::int32_t sendBufferSize_ = 0;  // send buffer wanted, bytes; 0 until the first change
    double writeStartTime_ = 0.0;      // monotonic ns when the current packet was queued
    double minPacketTime_ = 0.0;       // window's lower bound, ms
    double maxPacketTime_ = 0.0;       // window's upper bound, ms
    std::optional<std::uint64_t> ackedAtConnect_;  // none: the system does not say (stream's queue)
    bool countsAcknowledged_ = false;  // else whole packets count as written (stream's queue)
    std::atomic<std::int64_t> ackedCounted_{0};  // acknowledged bytes already in the counter
};

}  // namespace ratemark
