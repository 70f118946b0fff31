#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "probes/StreamClassOps.h"
#include "probes/StreamTest.h"

namespace ratemark {

class ApiServerItem;

// One download stream: a TCP connection to a measurement server that sends
// "DOWNLOADTCP|32768\r\n" and then counts the server's bytes in 32768-byte
// chunks into the class byte counter until the class's stop condition fails.
// Ownership and threading as StreamTest.
class DownloadTest final : public StreamTest, public StreamClassOps<DownloadTest> {
  public:
    // A stream for `server` (a copy is kept; an empty record when null).
    // Clears the class stop flag.
    static std::shared_ptr<DownloadTest> create(const std::shared_ptr<ApiServerItem>& server,
                                                std::int32_t nr, bool forceSecond);
    ~DownloadTest() override;

    void didWriteDataWithTag(AsyncSocket* sock, std::int64_t tag) override;
    void didReadData(AsyncSocket* sock, std::span<const std::uint8_t> data,
                     std::int64_t tag) override;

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

    StreamWatchdog& watchdog() const override;
};

}  // namespace ratemark
