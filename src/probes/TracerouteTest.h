#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/JobGroup.h"
#include "state/Guarded.h"

namespace ratemark {

// One hop of the route probe: what answers at hop distance `testTTL` on the way to `ipAddress`.
class TracerouteTest : public std::enable_shared_from_this<TracerouteTest> {
  public:
    TracerouteTest(const std::optional<std::string>& ipAddress, std::int32_t ipVersion,
                   std::int32_t ttl);
    ~TracerouteTest();
    TracerouteTest(const TracerouteTest&) = delete;
    TracerouteTest& operator=(const TracerouteTest&) = delete;

    std::atomic<bool> testStatus{true};        // true until the hop check has ended
    const std::string ipAddress;               // numeric target; "" when created without one
    const std::int32_t ipAddressVersion;       // 6 for an IPv6 target, else IPv4
    const std::int32_t testTTL;                // hop distance probed
    std::atomic<std::int64_t> totalTime{0};    // sum of the retries' round trips, ms
    std::atomic<std::int64_t> count{0};        // retries that gave a round trip
    Guarded<std::string> traceFinishedString;  // the hop's line in the route list

    // run() on a thread of jobs(), keeping this object alive.
    void startTest();
    // Owns the hops' threads (each waits for a tool): started from the caller's
    // thread, a hop runs in its network namespace. A hop still running at exit
    // is joined then; each is bounded by the tool's time limit.
    static dispatch::JobGroup& jobs();
    void run();
    // The hop check on the calling thread.
    void checkTraceRoute();

    static constexpr std::int32_t CONFIG_MAX_TEST_TIME() { return 15000; }
    static constexpr std::int32_t CONFIG_MAX_TEST_TIME_IN_SECONDS() { return 15; }
    static constexpr std::int32_t CONFIG_MIN_TTL() { return 1; }
    static constexpr std::int32_t CONFIG_MAX_TTL() { return 30; }  // exclusive
    static constexpr std::int32_t CONFIG_TIMEOUT() { return 1; }   // per-hop wait, s
    static constexpr std::int32_t CONFIG_RETRIES() { return 3; }

    static std::uint64_t numberOfInstances();
    static bool globalStopFlag();
    static void setFlag(bool flag);
    static double getTestStartTime();  // ms since 1970
    static void cleanData();
    static double getTimeDifference();
    static bool checkStopCondition();

    // Where hop tokens come from (address, version, wait s, hop); the route tool by default.
    using DataSource = std::function<std::optional<std::vector<std::string>>(
        const std::string&, std::int32_t, std::int32_t, std::int32_t)>;
    static void setDataSource(DataSource source);  // empty restores the default

  private:
    std::optional<std::vector<std::string>> hopData() const;
};

}  // namespace ratemark
