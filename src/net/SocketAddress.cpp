/*
 * Builds and inspects IPv4 and IPv6 socket addresses, each held in a sockaddr_storage with its
 * recorded length. Addresses come from system structures through fromSockaddr, or from numeric
 * text through fromNumeric, on which the loopback helpers build. The accessors read or rewrite the
 * family-specific fields, converting ports to and from network byte order.
 */
#include "net/SocketAddress.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>

namespace ratemark {

std::optional<SocketAddress> SocketAddress::fromSockaddr(const sockaddr* address, socklen_t length) {
    if (!address) return std::nullopt;
    // Only the family's own size is copied, for example sizeof(sockaddr_in) for IPv4 even when
    // length is larger; shorter input is refused.
    socklen_t need = address->sa_family == AF_INET    ? sizeof(sockaddr_in)
                     : address->sa_family == AF_INET6 ? sizeof(sockaddr_in6)
                                                      : 0;
    if (need == 0 || length < need) return std::nullopt;
    SocketAddress result;
    std::memcpy(&result.storage_, address, need);
    result.length_ = need;
    return result;
}

std::optional<SocketAddress> SocketAddress::fromNumeric(const std::string& text, std::uint16_t port) {
    SocketAddress result;
    sockaddr_in v4{};
    // IPv4 is tried first; text that is not dotted IPv4 falls through to the IPv6 path.
    if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        std::memcpy(&result.storage_, &v4, sizeof v4);
        result.length_ = sizeof v4;
        return result;
    }
    std::string host = text;
    std::uint32_t scope = 0;
    if (auto percent = host.find('%'); percent != std::string::npos) {
        std::string scopeText = host.substr(percent + 1);
        host.resize(percent);
        // The scope after '%' is tried first as an interface name, then as a decimal index, so
        // "fe80::1%eth0" and "fe80::1%2" both parse, while "fe80::1%" is refused.
        scope = ::if_nametoindex(scopeText.c_str());
        if (scope == 0) {
            char* end = nullptr;
            unsigned long numeric = std::strtoul(scopeText.c_str(), &end, 10);
            if (scopeText.empty() || *end != '\0') return std::nullopt;
            scope = static_cast<std::uint32_t>(numeric);
        }
    }
    sockaddr_in6 v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) != 1) return std::nullopt;
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    v6.sin6_scope_id = scope;
    std::memcpy(&result.storage_, &v6, sizeof v6);
    result.length_ = sizeof v6;
    return result;
}

// These literals parse as numeric text, so the optional holds a value.
SocketAddress SocketAddress::loopback4(std::uint16_t port) { return *fromNumeric("127.0.0.1", port); }
SocketAddress SocketAddress::loopback6(std::uint16_t port) { return *fromNumeric("::1", port); }

std::string SocketAddress::numericHost() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, text, sizeof text);
    } else if (family() == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr, text, sizeof text);
    }
    // An address of any other family gives an empty string.
    return text;
}

std::uint16_t SocketAddress::port() const {
    if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
    if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
    return 0;
}

void SocketAddress::setPort(std::uint16_t port) {
    if (family() == AF_INET) reinterpret_cast<sockaddr_in*>(&storage_)->sin_port = htons(port);
    if (family() == AF_INET6) reinterpret_cast<sockaddr_in6*>(&storage_)->sin6_port = htons(port);
}

bool SocketAddress::isLinkLocal() const {
    if (family() != AF_INET6) return false;
    const auto* bytes = reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr.s6_addr;
    // fe80::/10 means first byte 0xfe and top two bits of the second byte equal to 10, so fe80
    // through febf qualify.
    return bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
}

}  // namespace ratemark
