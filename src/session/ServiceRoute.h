#pragma once

#include <mutex>
#include <string>

namespace ratemark {

// The interface that carries traffic to the measurement service, as the run's
// watchdog sees it. The service's name is resolved once per run and later
// lookups only ask the routing table: a resolver that slows down or stops
// answering under load must not pass for a change of interface.
class ServiceRoute {
public:
    // Forgets the address, so that the next lookup resolves the name again.
    void reset();
    // Interface towards the service; "" when unknown (the name did not resolve
    // yet, no route, the tool failed). Blocks for a name lookup at most once
    // after a successful resolution.
    std::string interfaceID();
    // The numeric address in use; "" before a resolution succeeded.
    std::string address() const;

private:
    mutable std::mutex mutex_;
    std::string address_;
};

}  // namespace ratemark
