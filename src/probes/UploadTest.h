#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "probes/StreamClassOps.h"
#include "probes/StreamTest.h"

namespace ratemark {

class ApiServerItem;

// One upload stream: sends "UPLOADTCP|32768\r\n" and then the shared payload
// packets back to back, counting each completely written packet into the class
// byte counter. The packet size climbs or falls a ladder of eleven packets
// (4 KiB to 4 MiB) to keep each packet's time within a window derived from the
// server's TCP round trip, and the send buffer follows the packet size.
//
// Ownership and threading as StreamTest; the ladder fields are touched only on
// the main queue.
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

    void didWriteDataWithTag(AsyncSocket* sock, std::int64_t tag) override;
    void didWritePartialDataOfLength(AsyncSocket* sock, std::size_t length,
                                     std::int64_t tag) override;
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

    bool readyToStart() const override { return !packets_.empty(); }
    StreamWatchdog& watchdog() const override;
    std::size_t packetSize(std::int32_t index) const;
    void applySendBuffer(std::int32_t size);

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
