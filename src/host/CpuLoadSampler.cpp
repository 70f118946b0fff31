#include "host/CpuLoadSampler.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "host/HostSources.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {

CpuLoadSampler::CpuLoadSampler() {
    long n = ::sysconf(_SC_NPROCESSORS_CONF);
    processorCount_ = n > 0 ? static_cast<std::int32_t>(n) : 1;
}

float CpuLoadSampler::computeSample(const std::vector<CpuTicks>& previous,
                                    const std::vector<CpuTicks>& current,
                                    std::int32_t processorCount) {
    if (processorCount <= 0) processorCount = 1;
    float sum = 0.0f;
    for (std::size_t i = 0; i < current.size(); ++i) {
        const CpuTicks& c = current[i];
        // Offline processors have no line, so the same position may be another processor.
        CpuTicks p{};
        if (i < previous.size() && previous[i].cpu == c.cpu) {
            p = previous[i];
        } else {
            auto it = std::find_if(previous.begin(), previous.end(),
                                   [&c](const CpuTicks& t) { return t.cpu == c.cpu; });
            if (it != previous.end()) p = *it;
        }
        // Counters can step back (a processor that went offline and returns, iowait
        // which the kernel does not keep monotonic); unsigned wrap-around would then
        // read as an enormous load, so count 0 instead.
        auto diff = [](std::uint64_t now, std::uint64_t before) {
            return now >= before ? static_cast<float>(now - before) : 0.0f;
        };
        float inUse = diff(c.inUse(), p.inUse());
        float idle = diff(c.idleTime(), p.idleTime());
        sum += inUse / (inUse + idle);
    }
    return sum * 100.0f / static_cast<float>(processorCount);
}

std::optional<float> CpuLoadSampler::updateCpuInfo() {
    auto text = HostSources::current()->readFile("/proc/stat");
    if (!text) return std::nullopt;
    auto current = ProcStatParser::parse(*text);
    if (current.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    float sample = computeSample(previous_, current, processorCount_);
    previous_ = std::move(current);
    if (std::isnan(sample)) return std::nullopt;
    ProgramGlobalVars::sharedInstance().cpuLoadList.update(
        [sample](std::vector<double>& list) { list.push_back(sample); });
    return sample;
}

}  // namespace ratemark
