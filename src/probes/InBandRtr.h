#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/JobGroup.h"
#include "platform/WaitFlag.h"

namespace ratemark {

// Resent packets of the test interface against packets received (download) or sent
// (upload) while a phase loads the link.
class InBandRtr : public std::enable_shared_from_this<InBandRtr> {
  public:
    // Takes the traffic baseline and clears the class stop flag.
    InBandRtr(std::int32_t mode, std::int32_t ipVersion);
    ~InBandRtr();  // stops and joins run()

    const std::int32_t mode;                  // 1 download, 2 upload, anything else counts nothing
    const std::int32_t firstHostIpVersion;    // stored only
    std::atomic<std::int64_t> startRtr{0};    // resent-counter baseline
    std::atomic<std::int64_t> startTr{0};     // traffic-counter baseline
    std::atomic<std::int64_t> currentRtr{0};  // resent since the baseline
    std::atomic<std::int64_t> currentTr{0};   // traffic since the baseline
    dispatch::WaitFlag localStopFlag{false};  // ends run() at once

    // run() on a thread of this object's own; the destructor stops and joins it.
    void startTest();
    void run();
    void stop() { localStopFlag = true; }
    void reset();
    // currentRtr * 100 / currentTr in single precision, rounded half away from zero; 0 without
    // traffic.
    double getRtrPercent() const;

    static bool globalStopFlag();
    static void setFlag(bool flag);

    // Interface counters (interface ID -> count); the host's own by default. Tests replace them.
    struct Counters {
        std::function<std::int64_t(const std::string&)> resent;
        std::function<std::int64_t(const std::string&)> sent;
        std::function<std::int64_t(const std::string&)> received;
    };
    static void setCounters(Counters counters);  // empty members restore the defaults

  private:
    std::int64_t traffic() const;
    std::int64_t resent() const;
    dispatch::JobGroup job_;  // last: joined before the members run() uses go
};

}  // namespace ratemark
