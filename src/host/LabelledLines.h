#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ratemark {

// "label<sep>value" texts: /proc/meminfo and /proc/cpuinfo ("Label: value"),
// `ethtool -i` ("driver: e1000e") and /etc/os-release (KEY="value").
class LabelledLines {
  public:
    LabelledLines() = delete;

    // Value of the first line whose label (text before the first `separator`, trimmed)
    // equals `label`, trimmed; surrounding double or single quotes are removed.
    // Nothing when no line has that label.
    static std::optional<std::string> value(std::string_view text, std::string_view label,
                                            char separator = ':');
};

}  // namespace ratemark
