#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ratemark {

// Parses /proc/net/wireless (two header lines, then "IF: status link level noise …").
class ProcNetWirelessParser {
  public:
    ProcNetWirelessParser() = delete;
    // Noise level of `dev` in dBm; nothing when the line is missing or the driver
    // reports no noise (-256 and 0 mean "not measured").
    static std::optional<std::int32_t> noiseDbm(std::string_view text, const std::string& dev);
};

}  // namespace ratemark
