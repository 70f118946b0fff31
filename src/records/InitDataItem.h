#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace ratemark {

// The service's answer to the init request. Every member is optional in the
// answer: a missing or wrongly typed member leaves its field empty (nullopt or 0)
// while the others are still read, and building the record never throws.
class InitDataItem {
  public:
    // All fields empty, as for a null answer.
    InitDataItem() = default;
    // Reads the members of an answer object; anything but an object gives an empty record.
    explicit InitDataItem(const nlohmann::json& dictionary);

    std::optional<std::string> version;     // service's current client version
    std::optional<nlohmann::json> stats;    // kept as sent (object or array); nothing reads it
    std::optional<std::string> key;         // per-session checksum key of the result request
    std::optional<std::string> ip;          // the client's public address
    std::optional<nlohmann::json> servers;  // catalogue entries; only when "servers" is an array
    std::optional<std::string> isp;         // the client's Internet provider
    std::optional<std::string> org;         // provider's organisation; nothing reads it
    double lon = 0.0;                       // client position from the service, degrees
    double lat = 0.0;
    std::optional<std::string> status;  // "OK" = a successful init
    std::int32_t multi = 0;             // servers one phase's streams spread over
    std::int32_t sort = 0;              // 1 = the alternative server ordering
};

}  // namespace ratemark
