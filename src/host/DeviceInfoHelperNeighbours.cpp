// The neighbour table and the address range of the subnet sweep.
#include "host/DeviceInfoHelper.h"
#include "host/HostSources.h"
#include "host/InterfaceClassifier.h"
#include "host/NeighbourTableParser.h"
#include "records/CertificationDataItem.h"
#include "records/MiscItem.h"
#include "service/StringDigest.h"

namespace ratemark {

// Runs the neighbour command for this device only. The interfaceGateway argument is not used: the
// gateway's IP and MAC come from the default route, which runs two more commands. An invalid name
// or a failed command gives "".
std::string DeviceInfoHelper::getArpTable(const std::string& interfaceID,
                                          const std::string& /*interfaceGateway*/) {
    if (!InterfaceClassifier::isValidName(interfaceID)) return "";
    auto output = HostSources::current()->run({"ip", "-4", "neigh", "show", "dev", interfaceID});
    if (!output) return "";
    auto entries = NeighbourTableParser::parse(*output);
    return NeighbourTableParser::formatTable(entries, getMacAddressGateway(), getGatewayIP());
}

// Counts dynamic entries by parsing the formatted table text. The misc record stores that text cut
// to 3200 characters with "...". Either record may be null and is then skipped.
std::int32_t DeviceInfoHelper::getArpDynamicCount(const std::string& interfaceID,
                                                  const std::string& interfaceGateway,
                                                  const std::string& /*mainIpAddress*/,
                                                  MiscItem* mi, CertificationDataItem* cdi) {
    const std::string table = getArpTable(interfaceID, interfaceGateway);
    const std::int32_t count = NeighbourTableParser::countDynamic(table);
    if (mi) {
        mi->arpData = StringDigest::truncateStringAndAddEllipsis(table, 3200, "...");
        mi->arpDynamicCount = count;
    }
    if (cdi) cdi->arpDynamicCount = count;
    return count;
}

std::vector<std::string> DeviceInfoHelper::getSubnetSweepAddresses(const std::string& address,
                                                                   const std::string& mask) {
    std::vector<std::string> out;
    if (getIPAddressVersion(address) != 4 || getIPAddressVersion(mask) != 4) return out;
    const std::uint32_t a = IPStringToUint(address);
    const std::uint32_t m = IPStringToUint(mask);
    const std::uint32_t network = a & m;
    const std::uint32_t broadcast = a | ~m;
    // Because the loop stops below broadcast, ++ip can never wrap past 255.255.255.255. A /32 mask
    // makes network equal broadcast, so the result is empty.
    for (std::uint32_t ip = network; ip < broadcast && out.size() < 1024; ++ip)
        out.push_back(UintIPToString(ip));
    return out;
}

}  // namespace ratemark
