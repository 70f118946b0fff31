#pragma once

#include <string_view>

namespace ratemark {

// Parses `ps -A -o %mem`.
class PsParser {
  public:
    PsParser() = delete;
    // Sum of the numeric lines (the header and anything else not a number count 0).
    static double sumColumn(std::string_view text);
};

}  // namespace ratemark
