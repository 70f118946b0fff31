// The route probe (the route part of DeviceInfoHelper): one TracerouteTest per hop, each
// running the system traceroute for its single hop from an argument vector.
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "host/CommandRunner.h"
#include "host/DeviceInfoHelper.h"
#include "platform/CFormat.h"
#include "platform/Countdown.h"
#include "probes/ToolOutputParser.h"
#include "probes/TracerouteTest.h"
#include "records/MiscItem.h"
#include "service/ApiHelper.h"

namespace ratemark {

std::optional<std::vector<std::string>> DeviceInfoHelper::getTraceRouteData(
    const std::string& address, std::int32_t addressVersion, std::int32_t timeout,
    std::int32_t ttl) {
    // Nothing to probe, and a leading '-' would be read as an option.
    if (address.empty() || address.front() == '-') return std::nullopt;
    std::string hop = cfmt::d(ttl);
    std::vector<std::string> argv{addressVersion == 6 ? "traceroute6" : "traceroute",
                                  "-I",
                                  "-n",
                                  "-f",
                                  hop,
                                  "-m",
                                  hop,
                                  "-w",
                                  cfmt::d(timeout),
                                  "-q",
                                  "1",
                                  address};
    // One probe waits at most `timeout` s; the rest is the tool's start-up.
    auto result = CommandRunner::run(argv, std::chrono::seconds(std::max(timeout, 0) + 5));
    if (!result.started || result.output.empty()) return std::nullopt;
    return ToolOutputParser::tracerouteTokens(result.output);
}

bool DeviceInfoHelper::checkIfAllTracerouteTestsFinished(
    const std::vector<std::shared_ptr<TracerouteTest>>& tests) {
    for (const auto& test : tests)
        if (test && test->testStatus) return false;
    return true;
}

void DeviceInfoHelper::getTraceRoute(const std::string& hostName, MiscItem* mi) {
    TracerouteTest::setFlag(false);
    TracerouteTest::cleanData();
    const std::string address = ApiHelper::getHostIPAddress(hostName);
    const std::int32_t version = getIPAddressVersion(address);

    std::vector<std::shared_ptr<TracerouteTest>> tests;
    for (std::int32_t hop = TracerouteTest::CONFIG_MIN_TTL();
         hop < TracerouteTest::CONFIG_MAX_TTL(); ++hop)
        tests.push_back(std::make_shared<TracerouteTest>(address, version, hop));
    // Hops still running at the deadline keep their own reference; their late lines are dropped.
    auto pending = std::make_shared<dispatch::Countdown>(tests.size());
    for (const auto& test : tests) {
        TracerouteTest::jobs().start([test, pending] {
            test->run();
            pending->countDown();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // staggered starts
    }
    const auto left = TracerouteTest::CONFIG_MAX_TEST_TIME() - TracerouteTest::getTimeDifference();
    pending->waitUntil(std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<std::int64_t>(std::max(left, 0.0))));

    if (!TracerouteTest::globalStopFlag()) {
        for (const auto& test : tests) {
            std::string line = test->traceFinishedString.get();
            if (mi) mi->traceRouteList.push_back(line);
            // The target answered at this hop. An unresolved (empty) target ends nothing.
            if (!address.empty() && line.find(address) != std::string::npos) break;
        }
        TracerouteTest::setFlag(true);
    }
}

}  // namespace ratemark
