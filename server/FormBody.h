#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ratemark::server {

// A form body as the client sends it: fields joined by "&", each name and
// value split at the first "=". Values are not percent-encoded (the client
// filters "&" out of its texts), so nothing is decoded here.
class FormBody {
  public:
    // Parses `body`; on failure `error()` tells why and no field is kept.
    // Refused: an empty body, a field without "=", an empty name, a name
    // given twice (which value the checksum covers would be a guess).
    static FormBody parse(std::string_view body);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
    // The value of `name`, or nothing when the field is absent.
    std::optional<std::string_view> get(std::string_view name) const;

  private:
    std::vector<std::pair<std::string, std::string>> fields_;
    std::string error_;
};

}  // namespace ratemark::server
