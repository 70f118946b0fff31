#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/SocketAddress.h"
#include "net/SocketError.h"

namespace ratemark {

// The addresses a host name stands for: the first of each family.
struct Resolution {
    std::optional<SocketAddress> ipv4;
    std::optional<SocketAddress> ipv6;
    std::optional<SocketError> error;  // set when the resolver failed
};

// Blocking name resolution; run it off the socket and delegate queues.
class HostResolver {
public:
    // "localhost" and "loopback" give the loopback addresses without asking the
    // system; anything else goes to getaddrinfo (stream sockets, TCP).
    static Resolution resolve(const std::string& host, std::uint16_t port);
};

}  // namespace ratemark
