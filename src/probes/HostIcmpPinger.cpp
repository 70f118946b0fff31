/*
 * Collects round-trip samples to one host: each ping() runs one blocking echo through
 * DeviceInfoHelper::pingIPAddress and appends the result to the guarded latencyList. getRTT
 * reduces the list to its median.
 */
#include "probes/HostIcmpPinger.h"

#include <cstdio>

#include "host/DeviceInfoHelper.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {

HostIcmpPinger::HostIcmpPinger(const std::optional<std::string>& host, std::int32_t timeout)
    : host(host.value_or("")), timeout(timeout) {}

void HostIcmpPinger::ping() {
    std::int64_t result = -1;
    if (!host.empty()) {
        // Uses the 32-byte minimum payload.
        result = DeviceInfoHelper::pingIPAddress(host, timeout, 32);
    } else if (ProgramGlobalVars::sharedInstance().debugMode) {
        std::fprintf(stderr, "Host ICMP Pinger - Invalid Host\n");
    }
    // A sample is appended even for an empty host (-1), so the list has one entry per call.
    latencyList.update([result](auto& list) { list.push_back(result); });
}

std::int64_t HostIcmpPinger::getRTT() const {
    auto list = latencyList.get();
    if (list.empty()) return 0;
    // The float median is truncated. For example, {10, 15} gives 12.5, which becomes 12, and {-1,
    // 20, 30} gives 20.
    return static_cast<std::int64_t>(
        DeviceInfoHelper::median(std::vector<double>(list.begin(), list.end())));
}

}  // namespace ratemark
