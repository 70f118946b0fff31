// Prints every host fact DeviceInfoHelper can read, once. Sends no packet: the
// service address is replaced by a benchmark-range address whose route is a local
// table lookup, and neither the subnet sweep nor any echo is run.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/CpuLoadSampler.h"
#include "host/DeviceInfoHelper.h"
#include "records/ApiServerItem.h"
#include "records/CertificationDataItem.h"
#include "records/MiscItem.h"
#include "records/NetworkInterfaceItem.h"
#include "state/ProgramGlobalVars.h"

using ratemark::DeviceInfoHelper;
using D = DeviceInfoHelper;

namespace {

// Every row goes through this helper: the name is left-justified in a 34-character column so the
// values line up, and each call ends its row with a newline.
void line(const char* name, const std::string& value) {
    std::printf("%-34s %s\n", name, value.c_str());
}
// Any integer or bool argument resolves to this overload, so a bool prints as 0 or 1 through
// std::to_string.
void line(const char* name, long long value) {
    line(name, std::to_string(value));
}
void lineD(const char* name, double value) {
    line(name, std::to_string(value));
}
// The first row gives the count, and each item follows on its own row under a blank name column;
// an empty vector prints only "0 entries".
void list(const char* name, const std::vector<std::string>& items) {
    line(name, std::to_string(items.size()) + " entries");
    for (const auto& i : items) std::printf("%-34s   %s\n", "", i.c_str());
}
// Quoting tells an empty string apart from a missing value: an empty present value prints as ""
// and a missing one as (absent).
std::string opt(const std::optional<std::string>& v) {
    return v ? "\"" + *v + "\"" : "(absent)";
}

}  // namespace

// The interface id, the interface list, the type and the speed are computed once near the top and
// then reused as inputs for the later queries, so those first calls must stay ahead of the calls
// that consume them.
int main() {
    // Resolving the service's name would send a DNS query; a numeric address in
    // 198.18.0.0/15 asks the routing table only.
    ::setenv("RATEMARK_API_URL", "https://198.18.0.1/api/macos/", 1);
    std::printf("(service address for the route lookup: 198.18.0.1; no packet is sent)\n\n");

    // updateCpuInfo runs here and again after the three-second load measurement, bracketing it.
    // The samples printed later are read from the shared ProgramGlobalVars cpuLoadList, not from
    // this object.
    ratemark::CpuLoadSampler sampler;
    sampler.updateCpuInfo();

    const std::string id = D::getDefaultNetworkInterfaceID();
    const std::string second = D::getDefaultNetworkSecondInterfaceID();
    auto niList = D::getNetworkInterfacesList();
    line("getDefaultNetworkInterfaceID", id);
    line("getDefaultNetworkSecondInterfaceID", second);
    list("getNetworkInterfaces", D::getNetworkInterfaces());
    std::vector<std::string> described;
    for (const auto& item : niList) described.push_back(item->description());
    list("getNetworkInterfacesList", described);
    // The type is taken from the cached list here; the row with an empty list shows what the same
    // lookup returns without it.
    const auto type = D::getNetworkInterfaceType(id, niList);
    line("getNetworkInterfaceName", D::getNetworkInterfaceName(id, niList));
    line("getNetworkInterfaceMTU", D::getNetworkInterfaceMTU(id, niList));
    line("getNetworkInterfaceType",
         std::to_string(type) + " (\"" + D::typeIntToString(type) + "\")");
    line("getNetworkInterfaceType (no list)", D::getNetworkInterfaceType(id, {}));
    line("getNetworkInterfaceType (second)", D::getNetworkInterfaceType(second, niList));
    line("isDualAvailable", D::isDualAvailable(niList));
    const auto speed = D::getNetworkInterfaceSpeed(id, type);
    line("getNetworkInterfaceSpeed", speed);
    line("getNetworkInterfaceSpeed (second)",
         D::getNetworkInterfaceSpeed(second, D::getNetworkInterfaceType(second, niList)));
    const std::string ip = D::getInterfaceIPAddress(id, false);
    const std::string mask = D::getInterfaceMask(id, false);
    line("getInterfaceIPAddress", ip);
    line("getInterfaceMask", mask);
    line("getInterfaceIPAddress (IPv6)", D::getInterfaceIPAddress(id, true));
    line("isIpAddressInternal", D::isIpAddressInternal(ip));
    line("getGatewayIP", D::getGatewayIP());
    line("getMacAddressGateway", D::getMacAddressGateway());
    line("getNetworkAdapterDHCP", D::getNetworkAdapterDHCP(id));
    // Only the count and the first and last addresses of the sweep are printed, or "none" when the
    // helper returns no addresses.
    auto sweep = D::getSubnetSweepAddresses(ip, mask);
    line("subnet sweep range (not swept)", sweep.empty()
                                               ? "none"
                                               : std::to_string(sweep.size()) + " addresses, " +
                                                     sweep.front() + " .. " + sweep.back());
    // mi and cdi are out-parameters that the calls below fill in step by step, and later rows
    // print their fields. The ARP table lands in mi.arpData and is printed raw, with no newline
    // added after it.
    ratemark::MiscItem mi;
    ratemark::CertificationDataItem cdi;
    line("getArpDynamicCount", D::getArpDynamicCount(id, D::getGatewayIP(), ip, &mi, &cdi));
    std::printf("%-34s\n%s", "getArpTable", mi.arpData.c_str());

    line("getInterfaceReceivedBytes", D::getInterfaceReceivedBytes(id));
    line("getInterfaceSentBytes", D::getInterfaceSentBytes(id));
    line("getInterfacePacketsReceived", D::getInterfacePacketsReceived(id));
    line("getInterfacePacketsSent", D::getInterfacePacketsSent(id));
    line("getInterfacePacketsResent", D::getInterfacePacketsResent(id));
    // This call blocks for the duration given as 3 and writes the average background traffic into
    // cdi.
    D::measureSystemLoad(id, 3, speed, &cdi);
    line("measureSystemLoad 3 s: down b/s", cdi.avgBackgroundTrafficDown);
    line("measureSystemLoad 3 s: up b/s", cdi.avgBackgroundTrafficUp);
    sampler.updateCpuInfo();
    auto samples = ratemark::ProgramGlobalVars::sharedInstance().cpuLoadList.get();
    line("CPU samples taken", static_cast<long long>(samples.size()));
    lineD("getCPUAverageLoadFromList (3)", D::getCPUAverageLoadFromList(samples, 3));
    line("getTotalMemory (MiB)", D::getTotalMemory());
    lineD("getMemoryPercentage", D::getMemoryPercentage());

    // The VPN check also fills cdi.VPNInterfaceInfo. It is quoted so that an empty value stays
    // visible.
    line("isVpnActive", D::isVpnActive(id, &cdi, &mi));
    line("VPNInterfaceInfo", "\"" + cdi.VPNInterfaceInfo + "\"");
    // The adapter details reuse the type and speed computed earlier, and they write into both mi
    // and cdi.
    D::getNetworkAdapterInfo(id, type, speed, &mi, &cdi);
    line("netAdapterType", mi.netAdapterType);
    line("netAdapterModel", mi.netAdapterModel);
    line("netAdapterDescription", mi.netAdapterDescription);
    line("netAdapterFullDuplex", mi.netAdapterFullDuplex);
    line("netAdapterDriverVersion", mi.netAdapterDriverVersion);
    line("netAdapterSpeed", mi.netAdapterSpeed);
    line("cdi.fullDuplex", cdi.fullDuplex);
    D::getWifiInfo(&mi);
    line("wifiInfoType", "\"" + mi.wifiInfoType + "\"");
    line("wifiInfoChannel", mi.wifiInfoChannel);
    line("wifiInfoRSSI", mi.wifiInfoRSSI);
    line("wifiInfoSpeed", mi.wifiInfoSpeed);
    line("wifiInfoSignalQuality", mi.wifiInfoSignalQuality);
    line("wifiInfoSNR", mi.wifiInfoSNR);

    line("getDeviceArchitecture", D::getDeviceArchitecture());
    line("getDeviceModel", D::getDeviceModel());
    line("getOSName", D::getOSName());
    line("getOSVersion", D::getOSVersion());
    line("getOSBuild", D::getOSBuild());
    line("getCPUName", D::getCPUName());
    line("getDiskModel", D::getDiskModel());
    line("getDiskRPM", "\"" + D::getDiskRPM() + "\"");
    list("getSecurityList", D::getSecurityList());
    line("isSystemVirtualized", D::isSystemVirtualized());
    line("getPowerOnlineStatus", D::getPowerOnlineStatus());
    // The full process list is only counted, while the list filtered for shapers is printed in
    // full.
    auto processes = D::getProcessesList(false);
    line("getProcessesList", std::to_string(processes.size()) + " entries");
    list("getProcessesList (shapers)", D::getProcessesList(true));
    auto services = D::getServicesList(false);
    list("getServicesList", services);
    list("getServicesList (shapers)", D::getServicesList(true));

    // A single loopback record with both availability flags set is the only host passed to
    // firstHostIpVersion.
    auto loopback = std::make_shared<ratemark::ApiServerItem>();
    loopback->host = "127.0.0.1";
    loopback->tcpAvailable = true;
    loopback->icmpAvailable = true;
    line("firstHostIpVersion (127.0.0.1)", D::firstHostIpVersion({loopback}));

    line("getPlatformSerialNumber", opt(D::getPlatformSerialNumber()));
    line("getPlatformUUID", opt(D::getPlatformUUID()));
    line("getDiskUUID", "\"" + D::getDiskUUID() + "\"");
    line("getSessionID", D::getSessionID());
    // The exit status is 0 whatever the queries returned.
    return 0;
}
