#pragma once

#include <cstdint>
#include <string>

namespace ratemark {

// One network interface of the host as the interface discovery lists it.
class NetworkInterfaceItem {
public:
    NetworkInterfaceItem() = default;
    NetworkInterfaceItem(std::int32_t mtuCurrent, std::int32_t mtuMin, std::int32_t mtuMax,
                         std::string displayName, std::string bsdName, std::string macAddress,
                         std::string type);

    // "Name: … | Type: … | BSD: … | MAC:… | MTU curr;min;max: a;b;c" (no blank after "MAC:").
    std::string description() const;

    std::int32_t mtuCurrent = 0;  // MTU in use, bytes
    std::int32_t mtuMin = 0;      // smallest MTU the interface accepts, bytes
    std::int32_t mtuMax = 0;      // largest MTU the interface accepts, bytes
    std::string displayName;      // human-readable name, e.g. "Ethernet"
    std::string bsdName;          // kernel name, e.g. "eth0"
    std::string macAddress;       // hardware address, "aa:bb:cc:dd:ee:ff"
    std::string type;             // interface kind, e.g. "Ethernet", "IEEE80211"
};

}  // namespace ratemark
