#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace ratemark {

// What `ip -d -j link show` tells about one interface.
struct LinkDetails {
    std::int32_t mtu = 0;     // current MTU, bytes; 0 when not printed
    std::int32_t minMtu = 0;  // smallest accepted MTU; 0 when not printed
    std::int32_t maxMtu = 0;  // largest accepted MTU; 0 when not printed
    std::string kind;  // linkinfo kind ("veth", "bridge", "wireguard", …); "" for a plain device
    std::string linkType;  // "ether", "loopback", "none", …
    std::string address;   // hardware address; "" when none
    bool up = false;       // administratively up
};

// Parses `ip -d -j link show` (details, JSON), keyed by interface name.
class IpLinkParser {
  public:
    IpLinkParser() = delete;
    static std::map<std::string, LinkDetails> parse(std::string_view json);
};

}  // namespace ratemark
