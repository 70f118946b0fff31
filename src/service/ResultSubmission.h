#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ratemark {

// One measurement as submitted to the service. Absent texts are sent and
// hashed as "".
struct ResultSubmission {
    std::optional<std::string> session;  // the installation's session id
    std::int32_t latency = 0;            // idle latency, ms
    std::int32_t jitter = 0;             // ms
    std::int32_t download = 0;           // kbit/s, rounded
    std::int32_t upload = 0;             // kbit/s, rounded
    std::optional<std::string> server;   // id of the server measured against, "-1" without one
    double longitude = 181.0;            // degrees; 181 when the location is unknown
    double latitude = 91.0;              // degrees; 91 when the location is unknown
    double accuracy = -1.0;              // of the location, metres
    std::optional<std::string> misc;     // the misc document (JSON text)
    std::optional<std::string> custom;   // the custom document (JSON text)
    std::optional<std::string> key;      // the init answer's key: hashed, never sent
};

}  // namespace ratemark
