/*
 * Gathers host, network and neighbourhood facts into a MiscItem after a measurement, and copies
 * the interface figures and the VPN finding back into the CertificationDataItem.
 * populateMiscObject reads both default interfaces through DeviceInfoHelper, then the hardware, OS
 * and process lists. Only when no VPN is active and the interface has an address and mask does it
 * sweep the subnet and count ARP neighbours. The optional route probe comes last. leadingInteger
 * turns the disk RPM text into a number.
 */
#include "session/EnvironmentReport.h"

#include <cctype>
#include <chrono>
#include <climits>

#include "host/DeviceInfoHelper.h"
#include "records/CertificationDataItem.h"
#include "records/MiscItem.h"
#include "session/SubnetSweep.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {

// Skips leading whitespace and one optional sign, then adds up digits in a 64-bit value, so any
// other first character gives 0. Example: "  -42x" gives -42. For "99999999999", the digit that
// pushes the value past INT_MAX returns INT_MAX at once, or INT_MIN for a negative text.
int EnvironmentReport::leadingInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) return negative ? INT_MIN : INT_MAX;  // saturate, never overflow
    }
    return static_cast<int>(negative ? -value : value);
}

void EnvironmentReport::populateMiscObject(MiscItem* mi, const std::string& hostForTraceRoute,
                                           CertificationDataItem* cdi) {
    using D = DeviceInfoHelper;
    // Both records are required: cdi supplies the before-test averages and receives the interface
    // figures below.
    if (!mi || !cdi) return;
    mi->reset();

    // The interface list is read once and used both to type the interfaces and as the report's own
    // interface list.
    const auto niList = ProgramGlobalVars::sharedInstance().niList.get();
    const std::string interfaceID = D::getDefaultNetworkInterfaceID();
    const std::string interfaceIDSecond = D::getDefaultNetworkSecondInterfaceID();
    const std::int32_t interfaceType = D::getNetworkInterfaceType(interfaceID, niList);
    const std::int32_t interfaceTypeSecond = D::getNetworkInterfaceType(interfaceIDSecond, niList);
    const std::int64_t interfaceSpeed = D::getNetworkInterfaceSpeed(interfaceID, interfaceType);
    const std::int64_t interfaceSpeedSecond =
        D::getNetworkInterfaceSpeed(interfaceIDSecond, interfaceTypeSecond);

    // The VPN check runs before the adapter details, and its result decides whether the subnet
    // sweep below happens. It also receives both records.
    const bool vpn = D::isVpnActive(interfaceID, cdi, mi);

    mi->networkInterfaceList = niList;

    D::getNetworkAdapterInfo(interfaceID, interfaceType, interfaceSpeed, mi, cdi);
    D::getWifiInfo(mi);

    mi->configCpuName = D::getCPUName();
    mi->configRamSize = static_cast<double>(D::getTotalMemory());
    mi->configDiskModel = D::getDiskModel();
    // The RPM arrives as text; only its leading number is kept, and 0 when the text does not start
    // with one.
    mi->configDiskRPM = leadingInteger(D::getDiskRPM());
    mi->osName = D::getOSName() + " " + D::getOSVersion();
    mi->osBuild = D::getOSBuild();
    mi->osArchitecture = D::getDeviceArchitecture();
    mi->processList = D::getProcessesList(true);
    mi->serviceList = D::getServicesList(true);
    mi->securityList = D::getSecurityList();

    // Under a VPN the main IP fields, the sweep and the ARP count are all skipped.
    if (!vpn) {
        const std::string address = D::getInterfaceIPAddress(interfaceID, false);
        const std::string mask = D::getInterfaceMask(interfaceID, false);
        const bool dhcp = D::getNetworkAdapterDHCP(interfaceID);
        if (!address.empty() && !mask.empty()) {
            mi->mainIpAddress = address;
            mi->mainIpMask = mask;
            mi->mainIpDhcp = dhcp;
            // The sweep is followed by a 3 s settle before the ARP table's dynamic entries are
            // counted, so the count reflects the sweep's traffic.
            SubnetSweep::sweep(address, mask);
            SubnetSweep::settle(std::chrono::seconds(3));
            D::getArpDynamicCount(interfaceID, D::getGatewayIP(), address, mi, cdi);
        }
    }

    if (!hostForTraceRoute.empty()) D::getTraceRoute(hostForTraceRoute, mi);

    mi->interfaceID = interfaceID;
    mi->interfaceSpeed = interfaceSpeed;
    mi->interfaceSpeedSecond = interfaceSpeedSecond;
    mi->interfaceType = interfaceType;
    mi->interfaceTypeSecond = interfaceTypeSecond;
    mi->vpnActive = vpn ? 1 : 0;
    // These averages were measured before the test and are taken from cdi, not measured here.
    mi->avgCpuUsageBeforeTest = cdi->avgCpuUsage;
    mi->avgBackgroundTrafficUp = cdi->avgBackgroundTrafficUp;
    mi->avgBackgroundTrafficDown = cdi->avgBackgroundTrafficDown;
    mi->powerStatus = cdi->powerStatus;

    // cdi gets the same interface figures as the report, plus the second interface's ID, which the
    // report does not store.
    cdi->interfaceID = interfaceID;
    cdi->interfaceIDSecond = interfaceIDSecond;
    cdi->interfaceSpeed = interfaceSpeed;
    cdi->interfaceSpeedSecond = interfaceSpeedSecond;
    cdi->interfaceType = interfaceType;
    cdi->interfaceTypeSecond = interfaceTypeSecond;
    cdi->vpnActive = vpn ? 1 : 0;
}

}  // namespace ratemark
