#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace ratemark {

// Lenient readers of one member of a service answer. The service's answers are
// not trusted: a member that is absent or of an unusable type reads as nullopt,
// and nothing here throws.
class JsonMember {
  public:
    JsonMember() = delete;

    // The member when it is a JSON string.
    static std::optional<std::string> text(const nlohmann::json& object, const char* name);

    // A JSON number, or a text holding a decimal number (surrounding white space
    // allowed). Fractions are truncated toward zero for the integer readers;
    // values outside the target type's range, and non-finite values, give nullopt.
    static std::optional<std::int32_t> int32(const nlohmann::json& object, const char* name);
    static std::optional<std::int64_t> int64(const nlohmann::json& object, const char* name);
    static std::optional<double> number(const nlohmann::json& object, const char* name);

    // The same conversions on a value rather than a member.
    static std::optional<std::int64_t> toInt64(const nlohmann::json& value, std::int64_t min,
                                               std::int64_t max);
    static std::optional<double> toDouble(const nlohmann::json& value);
};

}  // namespace ratemark
