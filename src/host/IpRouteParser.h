#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ratemark {

// One route of `ip -j route` output.
struct RouteEntry {
    std::string dev;          // outgoing interface
    std::string gateway;      // next hop; "" for a directly connected route
    std::int64_t metric = 0;  // route metric; 0 when not printed
};

// Parses the JSON that `ip -j route get ADDR` and `ip -j route show default` print.
class IpRouteParser {
  public:
    IpRouteParser() = delete;

    // Routes in the order printed; empty for text that is not such JSON.
    static std::vector<RouteEntry> parse(std::string_view json);
    // Interface of the first route ("" when none): the answer of `ip -j route get`.
    static std::string firstDevice(std::string_view json);
    // Gateway of the default route with the lowest metric (first printed on a tie).
    static std::string defaultGateway(std::string_view json);
    // Distinct interfaces carrying a default route, ordered by their best metric.
    static std::vector<std::string> interfacesByMetric(std::string_view json);
};

}  // namespace ratemark
