#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace ratemark {

class ApiServerItem;

// Pings one server over and over, 50 ms apart, keeping only the last result.
class InBandLatencyIcmp : public std::enable_shared_from_this<InBandLatencyIcmp> {
  public:
    // Clears the class stop flag.
    InBandLatencyIcmp(const ApiServerItem* host, std::int32_t timeout);

    const std::shared_ptr<ApiServerItem> host;  // own copy of the server; an empty record when none
    const std::int32_t timeout;                 // wait per echo, ms
    std::atomic<std::int64_t> lastLatency{
        0};  // last result, ms; -1 after a failed echo, 0 before the first
    std::atomic<bool> localStopFlag{false};

    // run() on a detached thread that keeps this object alive.
    void startTest();
    void run();
    void stop() { localStopFlag = true; }

    static bool globalStopFlag();
    static void setFlag(bool flag);
};

}  // namespace ratemark
