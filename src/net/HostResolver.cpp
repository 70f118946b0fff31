/*
 * Turns a host name and port into at most one IPv4 and one IPv6 address, taking the first of each
 * family in the order getaddrinfo lists them; a failed lookup fills only the error field.
 */
#include "net/HostResolver.h"

#include <netdb.h>
#include <netinet/in.h>

namespace ratemark {

Resolution HostResolver::resolve(const std::string& host, std::uint16_t port) {
    Resolution result;
    if (host == "localhost" || host == "loopback") {
        result.ipv4 = SocketAddress::loopback4(port);
        result.ipv6 = SocketAddress::loopback6(port);
        return result;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    // The port goes in as a decimal service string, so 443 becomes "443", and the returned
    // addresses already carry it.
    std::string service = std::to_string(port);
    int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (status != 0) {
        result.error = netdbError(status);
        return result;
    }
    for (addrinfo* entry = list; entry; entry = entry->ai_next) {
        auto address = SocketAddress::fromSockaddr(entry->ai_addr, entry->ai_addrlen);
        // Entries of other families are skipped.
        if (!address) continue;
        if (address->family() == AF_INET && !result.ipv4) result.ipv4 = address;
        if (address->family() == AF_INET6 && !result.ipv6) result.ipv6 = address;
    }
    ::freeaddrinfo(list);
    return result;
}

}  // namespace ratemark
