// Whether traffic may leave through a tunnel.
#include <sys/socket.h>

#include <set>

#include "host/DeviceInfoHelper.h"
#include "host/HostSources.h"
#include "host/IpLinkParser.h"
#include "records/CertificationDataItem.h"
#include "records/MiscItem.h"

namespace ratemark {
namespace {

#ifndef AF_PACKET
constexpr int AF_PACKET = 17;
#endif

}  // namespace

bool DeviceInfoHelper::isVpnActive(const std::string& activeInterfaceID, CertificationDataItem* cdi,
                                   MiscItem* mi) {
    auto sources = HostSources::current();
    // WireGuard and tun/tap devices are tunnels whatever they are called.
    std::set<std::string> tunnelDevices;
    for (const auto& [name, link] :
         IpLinkParser::parse(sources->run({"ip", "-d", "-j", "link", "show"}).value_or(""))) {
        if (link.kind == "wireguard" || link.kind == "tun") tunnelDevices.insert(name);
    }
    auto isTunnel = [&](const std::string& name) {
        return containsTunnelMarker(name) || tunnelDevices.count(name) > 0;
    };

    // Per-interface proxy settings have no counterpart here, so the first step of the
    // check (a proxy scope named like a tunnel) never finds one.
    std::string noted;
    bool found = false;
    bool link = false;
    bool address = false;
    for (const auto& entry : sources->interfaceAddresses()) {
        if (!entry.up || !isTunnel(entry.name)) continue;
        if (entry.family == AF_PACKET) link = true;
        if (entry.family == AF_INET) address = true;
        if (link && address) {
            noted = entry.name;
            found = true;
            break;
        }
    }
    bool result = found;
    if (!activeInterfaceID.empty() && isTunnel(activeInterfaceID)) {
        result = true;
        noted = activeInterfaceID;
    }
    const std::string info = result ? noted : "";
    if (mi) mi->VPNInterfaceInfo = info;
    if (cdi) cdi->VPNInterfaceInfo = info;
    return result;
}

}  // namespace ratemark
