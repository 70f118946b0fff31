#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ratemark {

// Parses `systemctl list-units --type=service --state=running --plain --no-legend`.
class SystemctlParser {
  public:
    SystemctlParser() = delete;
    // Unit names ("ssh.service"), in the order printed.
    static std::vector<std::string> unitNames(std::string_view text);
};

}  // namespace ratemark
