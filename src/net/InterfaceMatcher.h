#pragma once

#include <optional>
#include <string>
#include <vector>

#include "net/SocketAddress.h"

namespace ratemark {

// One address of a system interface.
struct LocalAddress {
    std::string interfaceName;  // e.g. "lo", "eth0"
    SocketAddress address;      // port 0
};

// The local addresses an outgoing connection binds to.
struct InterfaceAddresses {
    std::optional<SocketAddress> ipv4;
    std::optional<SocketAddress> ipv6;
    // The interface that owns them; "" when the system lists none. Binding to
    // an address alone leaves the choice of the outgoing interface to the
    // routing table, so connections bind to this device too.
    std::string device;
};

// Turns an interface description ("eth0", "192.0.2.7", "lo:5000", "[::1]:5000",
// "localhost", "loopback") into local addresses.
class InterfaceMatcher {
public:
    // The interface addresses of this host (getifaddrs).
    static std::vector<LocalAddress> systemAddresses();

    // Matches each address's interface name or numeric text against the
    // description; the description's port (else 0) goes into the result. A
    // description whose port is not a number 0..65535 matches nothing. For IPv6
    // a routable address is preferred over a link-local one.
    static InterfaceAddresses match(const std::string& description,
                                    const std::vector<LocalAddress>& addresses);
};

}  // namespace ratemark
