#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/Guarded.h"

namespace ratemark {

// Round-trip samples to one address (the default gateway while a phase loads the link).
class HostIcmpPinger {
  public:
    HostIcmpPinger(const std::optional<std::string>& host, std::int32_t timeout);

    const std::string host;      // address pinged; "" when created without one
    const std::int32_t timeout;  // wait per echo, ms
    Guarded<std::vector<std::int64_t>>
        latencyList;  // one entry per ping, in call order; -1 = failed

    // One echo appended to latencyList; blocks up to the timeout.
    void ping();
    // Median of latencyList truncated toward zero (failed echoes count as -1); 0 when empty.
    std::int64_t getRTT() const;
};

}  // namespace ratemark
