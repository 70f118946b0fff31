/*
 * Maps a textual interface description to the local addresses an outgoing connection binds to.
 * parse splits the text into a name and an optional port, and systemAddresses lists this host's
 * addresses through getifaddrs. match then compares each listed address against the parsed name,
 * by interface name or numeric host, and keeps the first IPv4 address, the best IPv6 address and
 * the owning device.
 */
#include "net/InterfaceMatcher.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <charconv>

namespace ratemark {

namespace {

struct Description {
    std::string name;  // interface name or numeric address
    std::uint16_t port = 0;
    bool valid = true;
};

bool parsePort(const std::string& text, std::uint16_t& port) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects empty text, non-digits, trailing characters and values above 65535; "5000x" fails
    // because end stops before the x.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

Description parse(const std::string& text) {
    Description result;
    // Bracketed form: "[::1]:5000" gives name "::1" and port 5000, "[::1]" gives port 0, and
    // anything but ':' after ']' is invalid.
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string::npos) return {text, 0, false};
        result.name = text.substr(1, close - 1);
        std::string rest = text.substr(close + 1);
        if (rest.empty()) return result;
        if (rest.front() != ':') return {text, 0, false};
        result.valid = parsePort(rest.substr(1), result.port);
        return result;
    }
    // A bare IPv6 address carries colons of its own and no port.
    if (SocketAddress::fromNumeric(text, 0)) {
        result.name = text;
        return result;
    }
    // The last colon splits name and port, so "lo:5000" gives "lo" and 5000, while "eth0" keeps
    // port 0.
    auto colon = text.rfind(':');
    if (colon == std::string::npos) {
        result.name = text;
        return result;
    }
    result.name = text.substr(0, colon);
    result.valid = parsePort(text.substr(colon + 1), result.port);
    return result;
}

}  // namespace

std::vector<LocalAddress> InterfaceMatcher::systemAddresses() {
    std::vector<LocalAddress> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return result;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !entry->ifa_name) continue;
        // Other families get the IPv6 length; fromSockaddr checks the family itself and drops
        // unknown ones.
        socklen_t length = entry->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        if (auto address = SocketAddress::fromSockaddr(entry->ifa_addr, length)) {
            result.push_back({entry->ifa_name, *address});
        }
    }
    ::freeifaddrs(list);
    return result;
}

InterfaceAddresses InterfaceMatcher::match(const std::string& description,
                                           const std::vector<LocalAddress>& addresses) {
    InterfaceAddresses result;
    Description wanted = parse(description);
    if (!wanted.valid || wanted.name.empty()) return result;
    if (wanted.name == "localhost" || wanted.name == "loopback") {
        result.ipv4 = SocketAddress::loopback4(wanted.port);
        result.ipv6 = SocketAddress::loopback6(wanted.port);
        for (const auto& local : addresses) {
            if (local.address.numericHost() == result.ipv4->numericHost())
                result.device = local.interfaceName;
        }
        return result;
    }
    for (const auto& local : addresses) {
        if (local.interfaceName != wanted.name && local.address.numericHost() != wanted.name) continue;
        if (result.device.empty()) result.device = local.interfaceName;
        SocketAddress address = local.address;
        address.setPort(wanted.port);
        if (address.family() == AF_INET && !result.ipv4) {
            result.ipv4 = address;
        } else if (address.family() == AF_INET6) {
            // A later routable IPv6 address replaces an earlier link-local one, never the reverse.
            if (!result.ipv6 || (result.ipv6->isLinkLocal() && !address.isLinkLocal())) result.ipv6 = address;
        }
    }
    return result;
}

}  // namespace ratemark
