#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ratemark {

// Load tick counters of one processor.
struct CpuTicks {
    std::uint64_t user = 0;
    std::uint64_t nice = 0;
    std::uint64_t system = 0;
    std::uint64_t idle = 0;
};

// Parses the per-processor "cpuN …" lines of /proc/stat (the summary "cpu" line is skipped).
class ProcStatParser {
  public:
    ProcStatParser() = delete;
    static std::vector<CpuTicks> parse(std::string_view text);
};

}  // namespace ratemark
