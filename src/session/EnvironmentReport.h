#pragma once

#include <string>

namespace ratemark {

class CertificationDataItem;
class MiscItem;

// Fills the environment report of a finished measurement with the host's
// facts, its neighbours and the route to the server.
class EnvironmentReport {
  public:
    EnvironmentReport() = delete;

    // Resets `mi` and fills it; refreshes the interface figures and the VPN
    // finding of `cdi`. Blocks for several seconds (sweep, wait, route probe).
    // Does nothing when either record is missing. An empty `hostForTraceRoute`
    // skips the route probe.
    static void populateMiscObject(MiscItem* mi, const std::string& hostForTraceRoute,
                                   CertificationDataItem* cdi);

    // Leading decimal integer of a text ("7200 rpm" → 7200); 0 when there is none.
    static int leadingInteger(const std::string& text);
};

}  // namespace ratemark
