#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

namespace ratemark {

// An IPv4 or IPv6 socket address.
class SocketAddress {
public:
    SocketAddress() = default;
    // Copies `length` bytes of an AF_INET or AF_INET6 address; none for other families.
    static std::optional<SocketAddress> fromSockaddr(const sockaddr* address, socklen_t length);
    // A numeric IPv4 or IPv6 text (IPv6 may carry a "%scope"); none when not numeric.
    static std::optional<SocketAddress> fromNumeric(const std::string& text, std::uint16_t port);
    static SocketAddress loopback4(std::uint16_t port);
    static SocketAddress loopback6(std::uint16_t port);

    int family() const { return storage_.ss_family; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage_); }
    socklen_t length() const { return length_; }

    std::string numericHost() const;  // without scope
    std::uint16_t port() const;
    void setPort(std::uint16_t port);
    bool isLinkLocal() const;  // IPv6 fe80::/10

private:
    sockaddr_storage storage_{};
    socklen_t length_ = 0;
};

}  // namespace ratemark
