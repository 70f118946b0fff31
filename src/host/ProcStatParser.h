#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ratemark {

// Load tick counters of one processor, as the kernel prints them. Fields an older
// kernel does not print stay 0.
struct CpuTicks {
    std::uint32_t cpu = 0;  // N of "cpuN"
    std::uint64_t user = 0;
    std::uint64_t nice = 0;
    std::uint64_t system = 0;
    std::uint64_t idle = 0;
    std::uint64_t iowait = 0;
    std::uint64_t irq = 0;
    std::uint64_t softirq = 0;
    std::uint64_t steal = 0;

    // Time taken from runnable work: interrupts, and time a hypervisor gave to
    // someone else. Guest time is already inside user and nice.
    std::uint64_t inUse() const { return user + nice + system + irq + softirq + steal; }
    // A processor waiting on a disk could have run anything else.
    std::uint64_t idleTime() const { return idle + iowait; }
};

// Parses the per-processor "cpuN …" lines of /proc/stat (the summary "cpu" line is
// skipped, and so is a line whose counters are not plain numbers).
class ProcStatParser {
  public:
    ProcStatParser() = delete;
    static std::vector<CpuTicks> parse(std::string_view text);
};

}  // namespace ratemark
