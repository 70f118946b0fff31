#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ratemark {

// Measurement-environment findings of one pre-test check and the verdict whether
// a result taken now counts as a correct measurement. Reset values stand for
// "not examined" and make the matching checks fail (power excepted).
class CertificationDataItem {
  public:
    CertificationDataItem() { reset(); }

    void reset();
    std::shared_ptr<CertificationDataItem> copy() const {
        return std::make_shared<CertificationDataItem>(*this);
    }

    std::string interfaceID;           // default interface
    std::string interfaceIDSecond;     // second interface
    std::int64_t interfaceSpeed = -1;  // link speed of the default interface, bit/s
    std::int64_t interfaceSpeedSecond = -1;
    std::int32_t interfaceType = -1;  // type code: 6 Ethernet, 71 Wi-Fi
    std::int32_t interfaceTypeSecond = -1;
    std::int32_t arpDynamicCount = -1;           // dynamic neighbour entries after the subnet sweep
    std::int64_t avgBackgroundTrafficUp = -1;    // bit/s; -1 = not measured
    std::int64_t avgBackgroundTrafficDown = -1;  // bit/s; -1 = not measured
    double avgCpuUsage = -1.0;                   // mean CPU load, %; negative = not measured
    std::int32_t vpnActive = -1;                 // -1 not examined, 0 none, 1 found
    bool isCustomServer = false;                 // the run targets a user-entered server
    std::string VPNInterfaceInfo;  // tunnel interface or proxy scope that showed a VPN
    bool fullDuplex = false;       // Ethernet media reports full duplex
    bool virtualization = false;   // running in a virtual machine
    bool powerStatus = true;       // on external power

    bool isInterfaceEthernet() const { return interfaceType == 6; }
    bool isInterfaceWifi() const { return interfaceType == 71; }
    bool isInterfaceSpeedOK() const;
    bool isCpuLoadOK() const;
    bool isCrossTrafficOK() const;
    bool isVpnOK() const { return vpnActive == 0; }
    bool isFullDuplexOK() const { return fullDuplex; }
    bool isVirtualizationOK() const { return !virtualization; }
    bool isPowerLineStatusOK() const { return powerStatus; }
    bool isCorrectMeasurement() const;

    // The certification log text of the record.
    std::string description() const;
};

}  // namespace ratemark
