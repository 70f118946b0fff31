#pragma once

#include <cstdint>
#include <string>

namespace ratemark {

// One row of the local results history.
class ResultItem {
public:
    ResultItem() = default;
    ResultItem(std::int32_t resultID, std::int32_t latency, std::int32_t jitter, std::int32_t download,
               std::int32_t upload, std::int32_t connectionType, std::string dateTime);

    // "%d, %d, %d, %d, %d, %d, %@" of the fields in declaration order.
    std::string description() const;

    bool operator==(const ResultItem&) const = default;

    std::int32_t resultID = -1;        // row id given by the store; -1 before it is stored
    std::int32_t latency = -1;         // idle latency, whole ms
    std::int32_t jitter = -1;          // jitter, whole ms
    std::int32_t download = -1;        // download throughput, whole kbit/s
    std::int32_t upload = -1;          // upload throughput, whole kbit/s
    std::int32_t connectionType = -1;  // interface type code of the conditions record
    std::string dateTime;              // local time of the measurement, "yyyy-MM-dd HH:mm:ss"
};

}  // namespace ratemark
