#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace ratemark {

// The service's answer to a submitted result. A missing or wrongly typed member
// leaves its field empty; building the record never throws.
class ResultStatusDataItem {
  public:
    ResultStatusDataItem() = default;
    // Reads the members of an answer object; anything but an object gives an empty record.
    explicit ResultStatusDataItem(const nlohmann::json& dictionary);

    std::optional<std::string> resultId;  // "id": the stored result's identifier (text)
    std::optional<std::string> status;    // not read by the client
    std::int32_t integrity = 0;           // not read by the client

    // The submission counts as successful.
    bool hasResultId() const { return resultId && !resultId->empty(); }
};

}  // namespace ratemark
