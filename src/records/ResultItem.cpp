/*
 * Holds one history row and formats its fields as a comma-separated line.
 */
#include "records/ResultItem.h"

#include <utility>

namespace ratemark {

ResultItem::ResultItem(std::int32_t resultID_, std::int32_t latency_, std::int32_t jitter_,
                       std::int32_t download_, std::int32_t upload_, std::int32_t connectionType_,
                       std::string dateTime_)
    : resultID(resultID_),
      latency(latency_),
      jitter(jitter_),
      download(download_),
      upload(upload_),
      connectionType(connectionType_),
      dateTime(std::move(dateTime_)) {}

// The fields go in declaration order, and dateTime is appended as stored; an unstored row starts
// with "-1".
std::string ResultItem::description() const {
    return std::to_string(resultID) + ", " + std::to_string(latency) + ", " + std::to_string(jitter) + ", " +
           std::to_string(download) + ", " + std::to_string(upload) + ", " + std::to_string(connectionType) +
           ", " + dateTime;
}

}  // namespace ratemark
