#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/JobGroup.h"
#include "platform/WaitFlag.h"

namespace ratemark {

class ApiServerItem;

// Pings one server over and over, 50 ms apart, keeping only the last result.
class InBandLatencyIcmp : public std::enable_shared_from_this<InBandLatencyIcmp> {
  public:
    // Clears the class stop flag.
    InBandLatencyIcmp(const ApiServerItem* host, std::int32_t timeout);
    ~InBandLatencyIcmp();  // stops and joins run()

    const std::shared_ptr<ApiServerItem> host;  // own copy of the server; an empty record when none
    const std::int32_t timeout;                 // wait per echo, ms
    std::atomic<std::int64_t> lastLatency{
        0};  // last result, ms; -1 after a failed echo, 0 before the first
    dispatch::WaitFlag localStopFlag{false};  // ends run() at once

    // run() on a thread of this object's own; the destructor stops and joins it.
    void startTest();
    void run();
    void stop() { localStopFlag = true; }

    static bool globalStopFlag();
    static void setFlag(bool flag);
  private:
    dispatch::JobGroup job_;  // last: joined before the members run() uses go
};

}  // namespace ratemark
