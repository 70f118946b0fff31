/*
 * Holds the pre-test environment findings, resets them to "not examined", judges each condition
 * and writes the log text. Each is*OK check reads fields filled elsewhere, and
 * isCorrectMeasurement combines all of them into the single verdict.
 */
#include "records/CertificationDataItem.h"

#include <cstdio>

#include "platform/CFormat.h"

namespace ratemark {

// The -1 and false defaults make the VPN, CPU, traffic, Ethernet and duplex checks fail until
// probes fill the fields, while powerStatus = true lets the power check pass.
void CertificationDataItem::reset() {
    interfaceID.clear();
    interfaceIDSecond.clear();
    interfaceSpeed = -1;
    interfaceSpeedSecond = -1;
    interfaceType = -1;
    interfaceTypeSecond = -1;
    arpDynamicCount = -1;
    avgBackgroundTrafficUp = -1;
    avgBackgroundTrafficDown = -1;
    avgCpuUsage = -1.0;
    vpnActive = -1;
    isCustomServer = false;
    VPNInterfaceInfo.clear();
    fullDuplex = false;
    virtualization = false;
    powerStatus = true;
}

// Non-Ethernet links pass without a speed test; an Ethernet link at 100000000 bit/s fails because
// it needs at least 1000000000.
bool CertificationDataItem::isInterfaceSpeedOK() const {
    return !isInterfaceEthernet() || interfaceSpeed >= 1000000000LL;
}

bool CertificationDataItem::isCpuLoadOK() const {
    // A negative "not measured" value fails; 19.99 passes and 20.0 fails.
    return avgCpuUsage >= 0.0 && avgCpuUsage < 20.0;
}

// Both directions must be measured and at most 999999 bit/s; a -1 in either direction fails.
bool CertificationDataItem::isCrossTrafficOK() const {
    return avgBackgroundTrafficDown >= 0 && avgBackgroundTrafficDown <= 999999 &&
           avgBackgroundTrafficUp >= 0 && avgBackgroundTrafficUp <= 999999;
}

// Ethernet is required here, so a Wi-Fi record is never a correct measurement even when every
// other check passes.
bool CertificationDataItem::isCorrectMeasurement() const {
    return isVpnOK() && isCpuLoadOK() && isCrossTrafficOK() && isInterfaceEthernet() &&
           isInterfaceSpeedOK() && isFullDuplexOK() && isVirtualizationOK() &&
           isPowerLineStatusOK();
}

std::string CertificationDataItem::description() const {
    // "%02ld": integer conversions do not follow the locale, so snprintf is safe here.
    char speed[32];
    // Integer division truncates to whole Mbit/s: 1000000000 prints "1000", and the reset value -1
    // prints "00".
    std::snprintf(speed, sizeof speed, "%02lld", static_cast<long long>(interfaceSpeed / 1000000));
    std::string s;
    s += "ID interfejsu: " + interfaceID + "\n";
    s += std::string("Prędkość: ") + speed + " Mb/s\n";
    s += "Typ: " + cfmt::d(interfaceType) + "\n";
    s += "ARP Dynamiczne: " + cfmt::d(arpDynamicCount) + "\n";
    // Background traffic is stored in bit/s and printed in kb/s: 250000 becomes "250.00".
    s += "Ruch na interfejsie (download): " +
         cfmt::f(static_cast<double>(avgBackgroundTrafficDown) / 1000.0, 2) + " kb/s\n";
    s += "Ruch na interfejsie (upload): " +
         cfmt::f(static_cast<double>(avgBackgroundTrafficUp) / 1000.0, 2) + " kb/s\n";
    s += "Średnie obciążenie CPU: " + cfmt::f(avgCpuUsage, 2) + "%\n";
    // Only vpnActive == 1 prints 1, so "not examined" (-1) prints the same as "none" (0).
    s += "VPN: " + cfmt::d(vpnActive == 1 ? 1 : 0) + "\n";
    s += "Full Duplex: " + cfmt::d(fullDuplex ? 1 : 0) + "\n";
    s += "Wirtualizacja: " + cfmt::d(virtualization ? 1 : 0) + "\n";
    s += "Zasilanie: " + cfmt::d(isPowerLineStatusOK() ? 1 : 0) + "\n";
    return s;
}

}  // namespace ratemark
