#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ratemark {

class ApiServerItem;
class CertificationDataItem;
class MiscItem;
class NetworkInterfaceItem;
class TracerouteTest;

// Facts about the host, its network and the user's texts, as class-level operations.
class DeviceInfoHelper {
public:
    DeviceInfoHelper() = delete;

    // --- localised texts and debug marker (DeviceInfoHelperTexts.cpp) ---
    // Text of `key` in the shared state's language; the key itself when the table lacks it,
    // "" when the language has no table.
    static std::string getLanguageText(const std::string& key);
    // The same key in the other language ("pl" when lang is "en", else "en").
    static std::string getLanguageText(const std::string& key, bool reversed);
    // "debug_mode.txt" exists in the user's documents folder.
    static bool debugModeFileExists();

    // --- host environment (other DeviceInfoHelper*.cpp files) ---
    // Facts that cannot be found come back as -1, "", 0 or false, never as errors.
    // Every tool with a variable argument runs from an argument vector (HostSources),
    // never through the shell. Files are read below HostSources::current()->root().
    using InterfaceList = std::vector<std::shared_ptr<NetworkInterfaceItem>>;

    // Interface type codes.
    static constexpr std::int32_t kTypeEthernet = 6;
    static constexpr std::int32_t kTypeWifi = 71;

    // commands and small helpers (DeviceInfoHelperCommands.cpp)
    // `/bin/sh -c commandLine` for FIXED command lines; its standard output as printed,
    // "" when it printed nothing or not valid UTF-8. The shell is killed after 60 s.
    static std::string runAsCommand(const std::string& commandLine);
    // `/bin/sh -c commandLine` started without waiting for it.
    static void runAsCommandNoOutput(const std::string& commandLine);
    // 4 for IPv4 text, 6 for IPv6 text, -2 otherwise.
    static std::int32_t getIPAddressVersion(const std::string& address);
    // Dotted IPv4 text to a host-order integer (first octet most significant); 0 when unparsable.
    static std::uint32_t IPStringToUint(const std::string& address);
    static std::string UintIPToString(std::uint32_t address);
    static bool isIpAddressInternal(const std::string& address);
    // Host of the first server with a host that answered both probes; "" when none.
    static std::string getFirstWorkingHost(
        const std::vector<std::shared_ptr<ApiServerItem>>& servers);
    // 4, 6 or -2 for that host, resolved.
    static std::int32_t firstHostIpVersion(
        const std::vector<std::shared_ptr<ApiServerItem>>& servers);
    static std::int32_t adjustBufferToMss(std::int32_t buffer, std::int32_t mss);
    // At most two fraction digits, half to even; the digit count is not consulted.
    static double round(double value, std::int32_t maxFracionDigits);

    // interfaces (DeviceInfoHelperInterfaces.cpp)
    // Interface of the route to the measurement service's host; "" when unknown.
    static std::string getDefaultNetworkInterfaceID();
    // The second distinct interface with a default route, by metric; "" when none.
    static std::string getDefaultNetworkSecondInterfaceID();
    // Names of the host's interfaces (loopback excluded).
    static std::vector<std::string> getNetworkInterfaces();
    static InterfaceList getNetworkInterfacesList();
    static std::string getNetworkInterfaceName(const std::string& interfaceID,
                                               const InterfaceList& niList);
    static std::int32_t getNetworkInterfaceMTU(const std::string& interfaceID,
                                               const InterfaceList& niList);
    static std::int32_t getNetworkInterfaceType(const std::string& interfaceID,
                                                const InterfaceList& niList);
    static std::int32_t typeStringToInt(const std::string& type);
    static std::string typeIntToString(std::int32_t type);
    static bool isDualAvailable(const InterfaceList& niList);
    // Link speed in bit/s; 0 when unknown.
    static std::int64_t getNetworkInterfaceSpeed(const std::string& interfaceID,
                                                 std::int32_t interfaceType);
    // Addresses and masks of the interface, in the order the system lists them.
    struct AddressEntry {
        std::vector<std::string> Addresses;    // numeric addresses
        std::vector<std::string> SubnetMasks;  // masks, same order
    };
    static std::optional<AddressEntry> getIPv4Address(const std::string& interfaceID);
    static std::optional<AddressEntry> getIPv6Address(const std::string& interfaceID);
    static std::string getInterfaceIPAddress(const std::string& interfaceID, bool ipv6);
    static std::string getInterfaceMask(const std::string& interfaceID, bool ipv6);
    static std::string getGatewayIP();
    static std::string getMacAddressGateway();
    static bool getNetworkAdapterDHCP(const std::string& interfaceID);

    // neighbours (DeviceInfoHelperNeighbours.cpp)
    static std::string getArpTable(const std::string& interfaceID,
                                   const std::string& interfaceGateway);
    static std::int32_t getArpDynamicCount(const std::string& interfaceID,
                                           const std::string& interfaceGateway,
                                           const std::string& mainIpAddress, MiscItem* mi,
                                           CertificationDataItem* cdi);
    // Addresses the subnet sweep tries, ascending: the network address up to, not
    // including, the broadcast address; at most 1024.
    static std::vector<std::string> getSubnetSweepAddresses(const std::string& address,
                                                            const std::string& mask);

    // load and counters (DeviceInfoHelperLoad.cpp)
    static std::int64_t getInterfacePacketsReceived(const std::string& interfaceID);
    static std::int64_t getInterfaceReceivedBytes(const std::string& interfaceID);
    static std::int64_t getInterfacePacketsSent(const std::string& interfaceID);
    static std::int64_t getInterfaceSentBytes(const std::string& interfaceID);
    static std::int64_t getInterfacePacketsResent(const std::string& interfaceID);
    static void measureSystemLoad(const std::string& interfaceID, std::int32_t seconds,
                                  std::int64_t interfaceSpeed, CertificationDataItem* cdi);
    // Sets the two background-traffic figures from counter reads taken `seconds` apart.
    static void setBackgroundTraffic(std::int64_t r1, std::int64_t s1, std::int64_t r2,
                                     std::int64_t s2, std::int32_t seconds,
                                     CertificationDataItem* cdi);
    static double getCPUAverageLoadFromList(const std::vector<double>& list,
                                            std::int32_t itemsToCalculate);
    static std::int64_t getTotalMemory();
    static double getMemoryPercentage();

    // system description (DeviceInfoHelperSystem.cpp)
    static std::string getDeviceArchitecture();
    static std::string getDeviceModel();
    static std::string getOSName();
    static std::string getOSVersion();
    static std::string getOSBuild();
    static std::string getCPUName();
    static std::string getDiskModel();
    // "Solid State" for a non-rotational root disk, "" when the rate is unknown.
    static std::string getDiskRPM();
    static std::vector<std::string> getSecurityList();
    static bool isSystemVirtualized();
    static bool getPowerOnlineStatus();
    static std::vector<std::string> getProcessesList(bool onlyShapers);
    static std::vector<std::string> getServicesList(bool onlyShapers);
    // Marker tests on texts (pure).
    static bool containsVirtualizationMarker(const std::string& text);
    static bool containsShaperProcessMarker(const std::string& name);
    static bool containsShaperServiceMarker(const std::string& label);
    static bool containsTunnelMarker(const std::string& name);

    // adapter (DeviceInfoHelperAdapter.cpp)
    static void getNetworkAdapterInfo(const std::string& interfaceID, std::int32_t interfaceType,
                                      std::int64_t interfaceSpeed, MiscItem* mi,
                                      CertificationDataItem* cdi);
    static std::string getValueFromProfiler(const std::string& output, const std::string& valueName,
                                            const std::string& activeInterfaceID, bool reverse);
    static std::string getNetworkAdapterName(const std::string& key, const std::string& subkey);

    // Wi-Fi (DeviceInfoHelperWifi.cpp)
    static void getWifiInfo(MiscItem* mi);
    static std::string getWifiType(std::int32_t phyMode);
    static std::int32_t dbmToQuality(std::int32_t dbm);

    // VPN (DeviceInfoHelperVpn.cpp)
    static bool isVpnActive(const std::string& activeInterfaceID, CertificationDataItem* cdi,
                            MiscItem* mi);

    // installation identity (DeviceInfoHelperIdentity.cpp)
    static std::optional<std::string> getPlatformSerialNumber();
    static std::optional<std::string> getPlatformUUID();
    static std::string getDiskUUID();
    static std::string getSessionID();

    // --- ICMP echo and route probe (defined in src/probes/DeviceInfoHelperIcmp.cpp and
    // DeviceInfoHelperRoute.cpp; only layers above probes may call them) ---
    // One echo: whole ms, or -1. Payload never below 32 bytes; timeout in ms.
    static std::int64_t pingIPAddress(const std::string& address, std::int32_t timeout, std::int32_t dataSize);
    // The same echo started in the background; its result is not read.
    static void pingIPAddressNoOutput(const std::string& address, std::int32_t timeout, std::int32_t dataSize);
    // pingIPAddress with the server's host and 32 bytes.
    static std::int64_t doRTT(const ApiServerItem& server, std::int32_t timeout);
    // Median of the list; 0 for an empty list.
    static float median(const std::vector<double>& list);
    // Tokens of the one-hop route probe at hop `ttl`; nothing when the tool gave no usable line.
    static std::optional<std::vector<std::string>> getTraceRouteData(const std::string& address,
                                                                     std::int32_t addressVersion,
                                                                     std::int32_t timeout, std::int32_t ttl);
    // Appends one line per hop to mi->traceRouteList, up to the hop where the target answered.
    static void getTraceRoute(const std::string& hostName, MiscItem* mi);
    static bool checkIfAllTracerouteTestsFinished(
        const std::vector<std::shared_ptr<TracerouteTest>>& tests);
};

}  // namespace ratemark
