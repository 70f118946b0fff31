#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/NetworkInterfaceItem.h"

namespace ratemark {

// The measurement-environment report of one run, sent to the service as the
// "misc" document. The environment probes and the run job fill it; a value
// still at its default (-1, -1.0, empty, false) was not determined.
// Speeds are in kbit/s unless noted, CPU and memory loads in percent.
class MiscItem {
public:
    MiscItem() = default;

    // Every field back to its default; the lists are emptied in place.
    void reset();

    std::string interfaceID;                  // kernel name of the test interface
    std::int64_t interfaceSpeed = -1;         // link speed of the test interface
    std::int64_t interfaceSpeedSecond = -1;   // link speed of the second interface
    std::int32_t interfaceType = -1;          // kind of the test interface (conditions record's code)
    std::int32_t interfaceTypeSecond = -1;    // kind of the second interface
    std::int32_t arpDynamicCount = -1;        // dynamic entries in the neighbour table
    double interfaceDownlinkScore3 = -1.0;    // download phase score of the test interface
    double interfaceUplinkScore4 = -1.0;      // upload phase score of the test interface
    double avgCpuUsagePretest = -1.0;         // mean CPU load during the pretest
    double avgCpuUsageDownload = -1.0;        // mean CPU load during the download phase
    double avgCpuUsageUpload = -1.0;          // mean CPU load during the upload phase
    std::int32_t vpnActive = -1;              // 1 VPN up, 0 none
    std::vector<std::string> processList;     // running process names
    std::vector<std::shared_ptr<NetworkInterfaceItem>> networkInterfaceList;  // host interfaces
    std::vector<std::string> securityList;    // security software found
    std::vector<std::string> traceRouteList;  // one line per route hop
    std::string netAdapterType;               // adapter kind
    std::string netAdapterModel;              // adapter model name
    std::string netAdapterDescription;        // adapter description
    std::string netAdapterDuplex;             // duplex mode text
    std::int32_t netAdapterFullDuplex = -1;   // 1 full duplex, 0 half
    std::string netAdapterDriverVersion;      // driver version text
    std::string netAdapterDriverDate;         // driver date text
    std::int64_t netAdapterSpeed = -1;        // adapter link speed
    std::string wifiInfoType;                 // Wi-Fi standard, e.g. "802.11ac"
    std::int32_t wifiInfoChannel = -1;        // Wi-Fi channel number
    std::int32_t wifiInfoRSSI = -1;           // received signal strength, dBm
    std::int64_t wifiInfoSpeed = -1;          // Wi-Fi transmit rate
    std::int32_t wifiInfoSignalQuality = -1;  // signal quality, percent
    std::int32_t wifiInfoSNR = -1;            // signal-to-noise ratio, dB
    std::string configCpuName;                // processor model
    double configRamSize = -1.0;              // installed memory
    std::string configDiskModel;              // system disk model
    std::int32_t configDiskRPM = -1;          // system disk speed, rpm (0 = solid state)
    std::string osName;                       // operating system name
    std::string osBuild;                      // operating system build / version
    std::string osArchitecture;               // machine architecture
    std::string VPNInterfaceInfo;             // description of the VPN interface
    double downloadSegmentsResent = -1.0;     // retransmitted segments ratio, download
    double uploadSegmentsResent = -1.0;       // retransmitted segments ratio, upload
    std::string arpData;                      // neighbour table text
    std::int32_t downloadThreads = -1;        // download streams opened, first interface
    std::int32_t downloadBufferSize = -1;     // download buffer size, bytes (-1 system default)
    std::int32_t uploadThreads = -1;          // upload streams opened, first interface
    std::int32_t uploadBufferSize = -1;       // upload buffer size, bytes (-1 system default)
    double bufferDelayDownload = -1.0;        // bandwidth-delay figure of the download phase
    double bufferDelayUpload = -1.0;          // bandwidth-delay figure of the upload phase
    std::string appVersion;                   // application version
    std::int64_t tcpMss = -1;                 // TCP maximum segment size, bytes
    std::int64_t currentMtu = -1;             // MTU of the test interface, bytes
    double avgCpuUsageBeforeTest = -1.0;      // mean CPU load before the run
    std::int64_t avgBackgroundTrafficUp = -1;    // background traffic sent before the run
    std::int64_t avgBackgroundTrafficDown = -1;  // background traffic received before the run
    std::int64_t retransmissionsDown = -1;    // TCP retransmissions during download
    std::int64_t retransmissionsUp = -1;      // TCP retransmissions during upload
    bool isCustomServer = false;              // the run used a user-entered server
    std::string mainIpAddress;                // address of the test interface
    std::int32_t firstHostIpVersion = -1;     // 4 or 6: address family of the first route hop
    std::int32_t debug = -1;                  // always -1
    bool virtualization = false;              // running in a virtual machine
    double gatewayLatencyDownload = -1.0;     // gateway latency under download load, ms
    double gatewayLatencyUpload = -1.0;       // gateway latency under upload load, ms
    std::string netAdapterDriverProvider;     // driver vendor
    std::string mainIpMask;                   // network mask of the test interface
    bool mainIpDhcp = false;                  // the address came from DHCP
    std::int64_t timestamp = -1;              // always -1
    std::vector<std::string> serviceList;     // running services
    double interfaceDownlinkScore1 = -1.0;    // download score 1 of the test interface
    double interfaceUplinkScore1 = -1.0;      // upload score 1 of the test interface
    double interfaceDownlinkScore2 = -1.0;    // download score 2 of the test interface
    double interfaceUplinkScore2 = -1.0;      // upload score 2 of the test interface
    double interfaceDownlinkScore4 = -1.0;    // download score 4 of the test interface
    double interfaceUplinkScore3 = -1.0;      // upload score 3 of the test interface
    double pretestDownload = -1.0;            // pretest download speed
    double pretestUpload = -1.0;              // pretest upload speed
    double avgMemoryUsageBeforeTest = -1.0;   // mean memory use before the run
    double avgMemoryUsagePretest = -1.0;      // mean memory use during the pretest
    double avgMemoryUsageDownload = -1.0;     // mean memory use during download
    double avgMemoryUsageUpload = -1.0;       // mean memory use during upload
    bool powerStatus = true;                  // on mains power
    std::string appID;                        // installation identifier
    bool correctMeasurement = false;          // the conditions verdict was "correct"
    double interfaceDownlinkScore3Second = -1.0;  // scores of the second interface (not reported)
    double interfaceUplinkScore4Second = -1.0;
    double interfaceDownlinkScore1Second = -1.0;
    double interfaceUplinkScore1Second = -1.0;
    double interfaceDownlinkScore2Second = -1.0;
    double interfaceUplinkScore2Second = -1.0;
    double interfaceDownlinkScore4Second = -1.0;
    double interfaceUplinkScore3Second = -1.0;
    std::int32_t downloadThreadsSecondInterface = -1;     // streams on the second interface (not reported)
    std::int32_t downloadBufferSizeSecondInterface = -1;  // buffer sizes, bytes (not reported)
    std::int32_t uploadThreadsSecondInterface = -1;
    std::int32_t uploadBufferSizeSecondInterface = -1;
    double locationAltitude = -1.0;           // altitude, m; -1 unknown
    double locationSpeed = -1.0;              // speed of movement; -1 unknown
    double locationCourse = 361.0;            // course, degrees; 361 unknown
    bool policyAccepted = false;              // the user accepted the privacy policy
};

}  // namespace ratemark
