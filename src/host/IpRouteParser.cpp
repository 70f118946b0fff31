/*
 * Parses route JSON into RouteEntry values and answers from them: the device of the first route,
 * the gateway with the lowest metric, and the interfaces ordered by metric. Each of these helpers
 * parses the text again for itself.
 */
#include "host/IpRouteParser.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace ratemark {

std::vector<RouteEntry> IpRouteParser::parse(std::string_view json) {
    std::vector<RouteEntry> routes;
    // Invalid JSON parses to a discarded value without throwing and gives no routes.
    auto doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (!doc.is_array()) return routes;
    for (const auto& r : doc) {
        if (!r.is_object()) continue;
        RouteEntry e;
        if (auto it = r.find("dev"); it != r.end() && it->is_string())
            e.dev = it->get<std::string>();
        if (auto it = r.find("gateway"); it != r.end() && it->is_string())
            e.gateway = it->get<std::string>();
        // A route without a metric keeps 0, so it sorts ahead of every route with a positive
        // metric.
        if (auto it = r.find("metric"); it != r.end() && it->is_number_integer())
            e.metric = it->get<std::int64_t>();
        routes.push_back(std::move(e));
    }
    return routes;
}

std::string IpRouteParser::firstDevice(std::string_view json) {
    auto routes = parse(json);
    return routes.empty() ? std::string() : routes.front().dev;
}

std::string IpRouteParser::defaultGateway(std::string_view json) {
    auto routes = parse(json);
    // The stable sort keeps the printed order when metrics are equal; with metrics 100 and 50, the
    // gateway of the route with metric 50 is returned. Routes without a gateway are passed over.
    std::stable_sort(routes.begin(), routes.end(),
                     [](const RouteEntry& a, const RouteEntry& b) { return a.metric < b.metric; });
    for (const auto& r : routes)
        if (!r.gateway.empty()) return r.gateway;
    return "";
}

std::vector<std::string> IpRouteParser::interfacesByMetric(std::string_view json) {
    auto routes = parse(json);
    std::stable_sort(routes.begin(), routes.end(),
                     [](const RouteEntry& a, const RouteEntry& b) { return a.metric < b.metric; });
    std::vector<std::string> devs;
    for (const auto& r : routes) {
        // The linear search keeps each interface only once, at the place of its lowest metric.
        if (!r.dev.empty() && std::find(devs.begin(), devs.end(), r.dev) == devs.end())
            devs.push_back(r.dev);
    }
    return devs;
}

}  // namespace ratemark
