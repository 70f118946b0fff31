#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "host/ProcStatParser.h"

namespace ratemark {

// Whole-machine processor load from the per-processor tick counters. One sampler
// lives for the process; the start-up code calls updateCpuInfo() every 3 s.
class CpuLoadSampler {
  public:
    // Reads the processor count once (1 when it cannot be read).
    CpuLoadSampler();

    // Reads the counters, computes a sample against the previous read and appends
    // it to the shared cpuLoadList. A failed read or a sample that is not a number
    // (no ticks passed) appends nothing. Returns the sample appended, if any.
    std::optional<float> updateCpuInfo();

    std::int32_t processorCount() const { return processorCount_; }

    // Sum over processors of in-use / (in-use + idle), × 100 ÷ processorCount, in
    // single precision. Processors are matched by number; one without a previous
    // read counts with its counters themselves.
    static float computeSample(const std::vector<CpuTicks>& previous,
                               const std::vector<CpuTicks>& current, std::int32_t processorCount);

  private:
    std::mutex mutex_;
    std::int32_t processorCount_ = 1;
    std::vector<CpuTicks> previous_;
};

}  // namespace ratemark
