#pragma once

#include <string>
#include <string_view>

namespace ratemark {

// Parses `ip -j addr show [dev IF]`.
class IpAddrParser {
  public:
    IpAddrParser() = delete;
    // True when the first IPv4 address of `dev` is marked dynamic (leased by DHCP).
    static bool firstIPv4IsDynamic(std::string_view json, const std::string& dev);
};

}  // namespace ratemark
