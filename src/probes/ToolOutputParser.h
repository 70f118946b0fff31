#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ratemark {

// Turns what `ping`, `traceroute` and `traceroute6` print into round trips and hop tokens.
class ToolOutputParser {
  public:
    ToolOutputParser() = delete;

    // Leading blanks, an optional sign, then decimal digits; the rest (a fraction, a unit)
    // is ignored; 0 when there are no digits. Saturates instead of overflowing.
    static std::int64_t integerValue(std::string_view text);

    // Round trip of a one-echo `ping` run: the text between the first "time=" and the first
    // " ms" after it, as an integer; -1 when either is missing.
    static std::int64_t pingTime(std::string_view output);

    // Round trip of a one-probe `traceroute6` run: the output split at every double blank,
    // piece 2 without " ms"; -1 for empty output or fewer than 3 pieces.
    static std::int64_t traceroute6Time(std::string_view output);

    // Tokens of the last line of a one-hop `traceroute` run (hop, address, time, ...),
    // without empty pieces and "ms"; nothing when there is no such line.
    static std::optional<std::vector<std::string>> tracerouteTokens(std::string_view output);
};

}  // namespace ratemark
