// Which interface carries the traffic, what kind it is, its addresses and gateway.
#include <sys/socket.h>

#include <algorithm>

#include "host/DeviceInfoHelper.h"
#include "host/HostSources.h"
#include "host/InterfaceClassifier.h"
#include "host/IpAddrParser.h"
#include "host/IpLinkParser.h"
#include "host/IpRouteParser.h"
#include "host/IwParser.h"
#include "host/NeighbourTableParser.h"
#include "host/TextUtil.h"
#include "records/NetworkInterfaceItem.h"
#include "service/ApiHelper.h"

namespace ratemark {
namespace {

// Turns a command that cannot run or yields nothing into an empty string, so each parser below
// always receives text and never an absent value.
std::string runText(const std::vector<std::string>& argv) {
    return HostSources::current()->run(argv).value_or("");
}

// Linear search on the kernel name (bsdName); null entries are skipped, the first match wins, and
// nullptr means the interface is not in the list.
std::shared_ptr<NetworkInterfaceItem> findItem(const std::string& id,
                                               const DeviceInfoHelper::InterfaceList& list) {
    for (const auto& item : list)
        if (item && item->bsdName == id) return item;
    return nullptr;
}

// Collects every address of the given family on the interface, in enumeration order, and pushes
// each mask at the same index, so SubnetMasks[i] belongs to Addresses[i]. An empty ID, or an
// interface with no address of that family, gives nullopt rather than an empty entry.
std::optional<DeviceInfoHelper::AddressEntry> addressesOf(const std::string& id, int family) {
    if (id.empty()) return std::nullopt;
    DeviceInfoHelper::AddressEntry entry;
    for (const auto& a : HostSources::current()->interfaceAddresses()) {
        if (a.name != id || a.family != family || a.address.empty()) continue;
        entry.Addresses.push_back(a.address);
        entry.SubnetMasks.push_back(a.netmask);
    }
    if (entry.Addresses.empty()) return std::nullopt;
    return entry;
}

}  // namespace

// Finds the device the kernel would use to reach the API host. A literal address is used as it is,
// and a host name is resolved first. Any other text ends with "".
std::string DeviceInfoHelper::getDefaultNetworkInterfaceID() {
    const std::string host = ApiHelper::API_HOST();
    if (host.empty()) return "";
    std::string address = getIPAddressVersion(host) != -2 ? host
                          : text::isHostName(host)        ? ApiHelper::getHostIPAddress(host)
                                                          : "";
    // Only a numeric address goes to the tool, as one argument.
    if (getIPAddressVersion(address) == -2) return "";
    return text::trim(IpRouteParser::firstDevice(runText({"ip", "-j", "route", "get", address})));
}

// Takes the default IPv4 routes ordered by metric and returns the device of the second one. With
// fewer than two default routes the result is "".
std::string DeviceInfoHelper::getDefaultNetworkSecondInterfaceID() {
    auto devs =
        IpRouteParser::interfacesByMetric(runText({"ip", "-j", "-4", "route", "show", "default"}));
    return devs.size() > 1 ? devs[1] : "";
}

// Lists the entries of /sys/class/net, drops names that InterfaceClassifier::isValidName rejects
// before they reach any path, and drops loopback devices.
std::vector<std::string> DeviceInfoHelper::getNetworkInterfaces() {
    std::vector<std::string> names;
    for (const auto& name : HostSources::current()->listDirectory("/sys/class/net")) {
        if (!InterfaceClassifier::isValidName(name)) continue;
        if (InterfaceClassifier::classify(InterfaceClassifier::readFacts(name)).loopback) continue;
        names.push_back(name);
    }
    return names;
}

// Parses one detailed `ip link` dump for all interfaces rather than one per interface. For each
// name, the link kind from that dump feeds the classification. MTU and MAC come from sysfs first
// and fall back to the dump's values, while min and max MTU come only from the dump. An interface
// missing from the dump keeps a default LinkDetails. The display name falls back to the kernel
// name.
DeviceInfoHelper::InterfaceList DeviceInfoHelper::getNetworkInterfacesList() {
    auto sources = HostSources::current();
    auto links = IpLinkParser::parse(runText({"ip", "-d", "-j", "link", "show"}));
    InterfaceList list;
    for (const auto& name : getNetworkInterfaces()) {
        InterfaceFacts facts = InterfaceClassifier::readFacts(name);
        LinkDetails details;
        if (auto it = links.find(name); it != links.end()) details = it->second;
        facts.kind = details.kind;
        InterfaceClass cls = InterfaceClassifier::classify(facts);
        const std::string base = "/sys/class/net/" + name;
        std::string mtuText = sources->readTrimmed(base + "/mtu");
        auto mtu =
            mtuText.empty() ? details.mtu : static_cast<std::int32_t>(text::leadingInt(mtuText));
        std::string mac = sources->readTrimmed(base + "/address");
        if (mac.empty()) mac = details.address;
        list.push_back(std::make_shared<NetworkInterfaceItem>(
            mtu, details.minMtu, details.maxMtu, cls.displayName.empty() ? name : cls.displayName,
            name, mac, cls.type));
    }
    return list;
}

// A non-empty list is the only source, and an interface absent from it gives "". An empty list
// means reading live. In that case an invalid or vanished name is returned unchanged, not as "".
std::string DeviceInfoHelper::getNetworkInterfaceName(const std::string& interfaceID,
                                                      const InterfaceList& niList) {
    if (!niList.empty()) {
        auto item = findItem(interfaceID, niList);
        return item ? item->displayName : "";
    }
    if (!InterfaceClassifier::isValidName(interfaceID)) return interfaceID;
    if (!HostSources::current()->exists("/sys/class/net/" + interfaceID)) return interfaceID;
    std::string name =
        InterfaceClassifier::classify(InterfaceClassifier::readFacts(interfaceID)).displayName;
    return name.empty() ? interfaceID : name;
}

// Works like the name lookup: a non-empty list gives the item's current MTU, or -1 when the item
// is absent. Otherwise sysfs is read, and an invalid name or an unreadable file gives -1.
std::int32_t DeviceInfoHelper::getNetworkInterfaceMTU(const std::string& interfaceID,
                                                      const InterfaceList& niList) {
    if (!niList.empty()) {
        auto item = findItem(interfaceID, niList);
        return item ? item->mtuCurrent : -1;
    }
    if (!InterfaceClassifier::isValidName(interfaceID)) return -1;
    std::string mtu = HostSources::current()->readTrimmed("/sys/class/net/" + interfaceID + "/mtu");
    return mtu.empty() ? -1 : static_cast<std::int32_t>(text::leadingInt(mtu));
}

// Live mode queries `ip link` for this one device only, so the classifier sees the same link kind
// that the list builder would give it. An invalid name is classified as an empty type string,
// which maps to 1.
std::int32_t DeviceInfoHelper::getNetworkInterfaceType(const std::string& interfaceID,
                                                       const InterfaceList& niList) {
    if (!niList.empty()) {
        auto item = findItem(interfaceID, niList);
        return item ? typeStringToInt(item->type) : -1;
    }
    if (!InterfaceClassifier::isValidName(interfaceID)) return typeStringToInt("");
    InterfaceFacts facts = InterfaceClassifier::readFacts(interfaceID);
    auto links =
        IpLinkParser::parse(runText({"ip", "-d", "-j", "link", "show", "dev", interfaceID}));
    if (auto it = links.find(interfaceID); it != links.end()) facts.kind = it->second.kind;
    return typeStringToInt(InterfaceClassifier::classify(facts).type);
}

// Trims, then compares exactly and case-sensitively. For example, " Wi-Fi " gives 71, while "wifi"
// or any unlisted name gives 1.
std::int32_t DeviceInfoHelper::typeStringToInt(const std::string& type) {
    static const std::pair<const char*, std::int32_t> table[] = {
        {"Ethernet", 6},   {"Wi-Fi", 71}, {"Bluetooth PAN", -2}, {"Thunderbolt Bridge", -3},
        {"IEEE80211", 71}, {"PPP", 23},   {"Modem", 48},         {"Bluetooth", -2},
        {"WWAN", 243},
    };
    const std::string t = text::trim(type);
    for (const auto& [word, code] : table)
        if (t == word) return code;
    return 1;
}

// Reverses the table above, but each code has only one name. So 71 always gives "Wi-Fi", even for
// an item typed "IEEE80211", and -2 gives "Bluetooth PAN". Code 1 and any other unlisted code give
// "".
std::string DeviceInfoHelper::typeIntToString(std::int32_t type) {
    switch (type) {
        case 6:
            return "Ethernet";
        case 71:
            return "Wi-Fi";
        case -2:
            return "Bluetooth PAN";
        case -3:
            return "Thunderbolt Bridge";
        case 23:
            return "PPP";
        case 48:
            return "Modem";
        case 243:
            return "WWAN";
        default:
            return "";
    }
}

// True only when the default-route interface is Ethernet and the second default-route interface is
// Wi-Fi or Ethernet. When a list is given, the second interface must also appear in it.
bool DeviceInfoHelper::isDualAvailable(const InterfaceList& niList) {
    const std::string first = getDefaultNetworkInterfaceID();
    const std::string second = getDefaultNetworkSecondInterfaceID();
    if (!niList.empty() && !findItem(second, niList)) return false;
    std::int32_t firstType = getNetworkInterfaceType(first, niList);
    std::int32_t secondType = getNetworkInterfaceType(second, niList);
    return firstType == kTypeEthernet && (secondType == kTypeWifi || secondType == kTypeEthernet);
}

// The caller supplies the type; it is not derived here. Wi-Fi takes the transmit bitrate from
// `iw`, and every other type takes sysfs speed in Mb/s and converts it to bit/s. For example, 1000
// becomes 1,000,000,000.
std::int64_t DeviceInfoHelper::getNetworkInterfaceSpeed(const std::string& interfaceID,
                                                        std::int32_t interfaceType) {
    if (!InterfaceClassifier::isValidName(interfaceID)) return 0;
    if (interfaceType == kTypeWifi) {
        WifiLink link = IwParser::parseLink(runText({"iw", "dev", interfaceID, "link"}));
        return IwParser::txBitsPerSecond(link);
    }
    // Mb/s; -1 (or an unreadable file) when the link is down or the driver cannot tell.
    std::string speed =
        HostSources::current()->readTrimmed("/sys/class/net/" + interfaceID + "/speed");
    std::int64_t mbps = text::leadingInt(speed);
    // Values of zero or less, unreadable values and values above 10,000,000 Mb/s are all reported
    // as 0.
    if (mbps <= 0 || mbps > 10'000'000) return 0;
    return mbps * 1'000'000;
}

std::optional<DeviceInfoHelper::AddressEntry> DeviceInfoHelper::getIPv4Address(
    const std::string& interfaceID) {
    return addressesOf(interfaceID, AF_INET);
}

std::optional<DeviceInfoHelper::AddressEntry> DeviceInfoHelper::getIPv6Address(
    const std::string& interfaceID) {
    return addressesOf(interfaceID, AF_INET6);
}

// Returns the first address of the family, or "" when there is none.
std::string DeviceInfoHelper::getInterfaceIPAddress(const std::string& interfaceID, bool ipv6) {
    auto entry = ipv6 ? getIPv6Address(interfaceID) : getIPv4Address(interfaceID);
    return entry && !entry->Addresses.empty() ? entry->Addresses.front() : "";
}

// Returns the mask at index 0, which pairs with the address returned by getInterfaceIPAddress for
// the same family.
std::string DeviceInfoHelper::getInterfaceMask(const std::string& interfaceID, bool ipv6) {
    auto entry = ipv6 ? getIPv6Address(interfaceID) : getIPv4Address(interfaceID);
    return entry && !entry->SubnetMasks.empty() ? entry->SubnetMasks.front() : "";
}

// Parses the gateway from the default IPv4 routes.
std::string DeviceInfoHelper::getGatewayIP() {
    return IpRouteParser::defaultGateway(runText({"ip", "-j", "-4", "route", "show", "default"}));
}

// Searches the whole IPv4 neighbour table, not one device, for the gateway's link-layer address.
// No default gateway gives "" without running the neighbour command.
std::string DeviceInfoHelper::getMacAddressGateway() {
    const std::string gateway = getGatewayIP();
    if (gateway.empty()) return "";
    auto entries = NeighbourTableParser::parse(runText({"ip", "-4", "neigh", "show"}));
    return NeighbourTableParser::lladdrOf(entries, gateway);
}

// Reports whether the first IPv4 address that `ip addr` lists for this device is marked dynamic.
// An invalid name gives false without running anything.
bool DeviceInfoHelper::getNetworkAdapterDHCP(const std::string& interfaceID) {
    if (!InterfaceClassifier::isValidName(interfaceID)) return false;
    return IpAddrParser::firstIPv4IsDynamic(
        runText({"ip", "-j", "addr", "show", "dev", interfaceID}), interfaceID);
}

}  // namespace ratemark
