// DeviceInfoHelper operations against a fixture host: a desktop with a wired
// port, a Wi-Fi card, a veth and a WireGuard tunnel (tests/host/fixtures/desktop)
// and tool outputs from tests/host/fixtures/cmd.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>

#include "FakeHost.h"
#include "fixtures.h"
#include "host/CpuLoadSampler.h"
#include "host/DeviceInfoHelper.h"
#include "records/CertificationDataItem.h"
#include "records/MiscItem.h"
#include "records/NetworkInterfaceItem.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {
namespace {

using D = DeviceInfoHelper;
using testing::FakeHostSources;
using testing::ScopedEnv;
using testing::ScopedHostSources;
using testing::TempDir;

#ifndef AF_PACKET
// Supplies the link-level address family where the system headers don't define it, so the
// fixture's per-interface link entries still compile.
constexpr int AF_PACKET = 17;
#endif

// Builds the fake desktop. Files are read from the fixtures' desktop tree, and each answer is
// keyed by the exact command text. The address entries give each interface's family, up flag,
// address and mask. Tests that need a different answer call host->answer again with the same
// command text.
std::shared_ptr<FakeHostSources> desktop() {
    auto host = std::make_shared<FakeHostSources>((testing::hostFixtures() / "desktop").string());
    host->answerFromFixture("ip -j route get 198.18.0.10", "ip-route-get.json");
    // The default routes print wlan0 first but give eth0 the better metric, which makes wlan0 the
    // second interface.
    host->answerFromFixture("ip -j -4 route show default", "ip-route-default.json");
    host->answerFromFixture("ip -d -j link show", "ip-link.json");
    host->answerFromFixture("ip -4 neigh show dev eth0", "ip-neigh-eth0.txt");
    host->answerFromFixture("ip -4 neigh show", "ip-neigh-all.txt");
    host->answerFromFixture("ip -j addr show dev eth0", "ip-addr-eth0.json");
    host->answerFromFixture("iw dev wlan0 link", "iw-link-wlan0.txt");
    host->answerFromFixture("iw dev wlan0 info", "iw-info-wlan0.txt");
    host->answerFromFixture("ethtool -i eth0", "ethtool-eth0.txt");
    // This inline answer's firmware-version is what the Wi-Fi adapter test expects back as the
    // driver version.
    host->answer("ethtool -i wlan0",
                 "driver: iwlwifi\nversion: 6.1.0\nfirmware-version: 77.2df8986f.0\n");
    host->answerFromFixture("lsblk -J -o NAME,MODEL,ROTA,MOUNTPOINT", "lsblk.json");
    host->answerFromFixture(
        "systemctl list-units --type=service --state=running --plain --no-legend",
        "systemctl-running.txt");
    host->answerFromFixture("ps -A -o %mem", "ps-mem.txt");
    host->answerFromFixture("nft list ruleset", "nft-ruleset.txt");
    host->answerFromFixture("findmnt -no UUID /", "findmnt-uuid.txt");
    // "none" keeps isSystemVirtualized false for this host.
    host->answer("systemd-detect-virt --vm", "none\n");
    host->addAddress("lo", AF_INET, true, "127.0.0.1", "255.0.0.0");
    // A link-level entry for eth0 with no address or mask.
    host->addAddress("eth0", AF_PACKET, true);
    host->addAddress("eth0", AF_INET6, true, "fe80::3e7c:3fff:fe11:2233", "ffff:ffff:ffff:ffff::");
    host->addAddress("eth0", AF_INET, true, "192.168.1.20", "255.255.255.0");
    host->addAddress("eth0", AF_INET, true, "192.168.1.21", "255.255.0.0");
    return host;
}

// Writes `text` to `root`/`relative`, creating folders.
void put(const TempDir& root, const std::string& relative, const std::string& text) {
    // The path lies under the temp root, so each case builds its own sys, proc or etc tree.
    auto path = root.path() / relative;
    // Parent folders come first, because an ofstream on a path whose folder is missing fails to
    // open and writes nothing.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text << "\n";
}

// Members initialise in declaration order, so host exists before installed takes it. Test bodies
// reach the fake through host to change answers or read its calls.
class HostFacts : public ::testing::Test {
  protected:
    std::shared_ptr<FakeHostSources> host = desktop();
    ScopedHostSources installed{host};
    ScopedEnv api{"RATEMARK_API_URL", "https://198.18.0.10/api/macos/"};
};

TEST_F(HostFacts, InterfaceListFromSysfsAndLinkDetails) {
    // The expected items follow BSD-name order. wg0 has no MAC and a minimum MTU of 0, and the
    // veth and WireGuard items carry an empty type.
    auto list = D::getNetworkInterfacesList();
    std::vector<std::string> described;
    for (const auto& item : list) described.push_back(item->description());
    EXPECT_EQ(described,
              (std::vector<std::string>{
                  "Name: Ethernet | Type: Ethernet | BSD: eth0 | MAC:3c:7c:3f:11:22:33 | MTU "
                  "curr;min;max: 1500;68;9216",
                  "Name: veth1 | Type:  | BSD: veth1 | MAC:8e:01:02:03:04:05 | MTU curr;min;max: "
                  "1500;68;65535",
                  "Name: wg0 | Type:  | BSD: wg0 | MAC: | MTU curr;min;max: 1420;0;2147483552",
                  "Name: Wi-Fi | Type: IEEE80211 | BSD: wlan0 | MAC:00:21:6a:aa:bb:cc | MTU "
                  "curr;min;max: 1500;256;2304",
              }));
}

TEST_F(HostFacts, LookupsUseTheListWhenGivenAndSysfsOtherwise) {
    auto list = D::getNetworkInterfacesList();
    // Taking the call count here lets the later check prove that lookups on a non-empty list run
    // no command.
    const auto callsBefore = host->calls().size();
    EXPECT_EQ(D::getNetworkInterfaceName("wlan0", list), "Wi-Fi");
    EXPECT_EQ(D::getNetworkInterfaceMTU("eth0", list), 1500);
    // The types come from the list items: wlan0 carries 71 and veth1 carries 1.
    EXPECT_EQ(D::getNetworkInterfaceType("wlan0", list), 71);
    EXPECT_EQ(D::getNetworkInterfaceType("veth1", list), 1);
    // Missing from a non-empty list: the not-found values, without running anything.
    EXPECT_EQ(D::getNetworkInterfaceName("eth9", list), "");
    EXPECT_EQ(D::getNetworkInterfaceMTU("eth9", list), -1);
    EXPECT_EQ(D::getNetworkInterfaceType("eth9", list), -1);
    EXPECT_EQ(host->calls().size(), callsBefore);

    // With an empty list the lookups read sysfs instead. A known port gives its label. An unknown
    // one gives its own id as name, -1 as MTU and 1 as type, unlike the -1 type a list lookup
    // returns.
    EXPECT_EQ(D::getNetworkInterfaceName("eth0", {}), "Ethernet");
    EXPECT_EQ(D::getNetworkInterfaceName("eth9", {}), "eth9");
    EXPECT_EQ(D::getNetworkInterfaceMTU("wg0", {}), 1420);
    EXPECT_EQ(D::getNetworkInterfaceMTU("eth9", {}), -1);
    EXPECT_EQ(D::getNetworkInterfaceType("eth0", {}), 6);
    EXPECT_EQ(D::getNetworkInterfaceType("eth9", {}), 1);
    // A name with parent-directory parts must give the not-found MTU rather than a number read
    // from a file outside the interface folders.
    EXPECT_EQ(D::getNetworkInterfaceMTU("../../../etc", {}), -1);
}

TEST_F(HostFacts, DefaultAndSecondInterfaceAndDual) {
    // The default comes from the route to the service host. The second is the next interface by
    // default-route metric, here wlan0.
    EXPECT_EQ(D::getDefaultNetworkInterfaceID(), "eth0");
    EXPECT_EQ(D::getDefaultNetworkSecondInterfaceID(), "wlan0");
    // Dual holds both with the full list and with an empty list, where it rests on the second
    // interface alone, as the override below shows.
    EXPECT_TRUE(D::isDualAvailable(D::getNetworkInterfacesList()));
    EXPECT_TRUE(D::isDualAvailable({}));
    // A second interface missing from a non-empty list makes dual unavailable.
    D::InterfaceList onlyEthernet = {
        std::make_shared<NetworkInterfaceItem>(1500, 0, 0, "Ethernet", "eth0", "", "Ethernet")};
    EXPECT_FALSE(D::isDualAvailable(onlyEthernet));

    // With a single default route there is no second interface, so dual turns false even when no
    // list is given.
    host->answer("ip -j -4 route show default",
                 R"([{"dst":"default","gateway":"192.168.1.1","dev":"eth0"}])");
    EXPECT_EQ(D::getDefaultNetworkSecondInterfaceID(), "");
    EXPECT_FALSE(D::isDualAvailable({}));
}

TEST_F(HostFacts, ServiceHostThatIsNotAnAddressNeverReachesTheTool) {
    // The nested variable replaces the fixture's for this test. A bracketed host that is not an
    // address yields an empty id, and the loop checks that no route lookup ran.
    ScopedEnv odd("RATEMARK_API_URL", "https://[not-an-address]/api/macos/");
    EXPECT_EQ(D::getDefaultNetworkInterfaceID(), "");
    for (const auto& call : host->calls())
        EXPECT_EQ(call.find("route get"), std::string::npos) << call;
}

TEST_F(HostFacts, LinkSpeedsAndCounters) {
    // The type picks the source. Type 6 reads the wired speed, and type 71 turns the iw rate of
    // 866.7 MBit/s into 866'700'000. The same Wi-Fi card asked with type 6 gives 0.
    EXPECT_EQ(D::getNetworkInterfaceSpeed("eth0", 6), 1'000'000'000);
    EXPECT_EQ(D::getNetworkInterfaceSpeed("veth1", 1), 0);  // sysfs -1: unknown
    EXPECT_EQ(D::getNetworkInterfaceSpeed("wlan0", 71), 866'700'000);
    EXPECT_EQ(D::getNetworkInterfaceSpeed("wlan0", 6), 0);  // no speed file for a Wi-Fi card
    EXPECT_EQ(D::getNetworkInterfaceSpeed("", 6), 0);

    // The counters come from eth0's statistics files in the fixture. An empty or unknown name
    // gives 0.
    EXPECT_EQ(D::getInterfaceReceivedBytes("eth0"), 987654321);
    EXPECT_EQ(D::getInterfaceSentBytes("eth0"), 123456789);
    EXPECT_EQ(D::getInterfacePacketsReceived("eth0"), 700000);
    EXPECT_EQ(D::getInterfacePacketsSent("eth0"), 300000);
    EXPECT_EQ(D::getInterfacePacketsResent("eth0"), 7);
    EXPECT_EQ(D::getInterfacePacketsResent("wlan0"), 0);  // error counters unreadable
    EXPECT_EQ(D::getInterfaceReceivedBytes(""), 0);
    EXPECT_EQ(D::getInterfaceReceivedBytes("eth9"), 0);
}

TEST_F(HostFacts, MeasureSystemLoadWithoutCountersIsNotMeasured) {
    CertificationDataItem cdi;
    // eth9 has no counters, so both averages stay at the not-measured -1 whatever the second
    // argument is.
    D::measureSystemLoad("eth9", 0, 0, &cdi);
    EXPECT_EQ(cdi.avgBackgroundTrafficDown, -1);
    D::measureSystemLoad("eth9", 1, 0, &cdi);
    EXPECT_EQ(cdi.avgBackgroundTrafficDown, -1);
    EXPECT_EQ(cdi.avgBackgroundTrafficUp, -1);
    // Both counter reads see the same fixture files, so the difference and both averages are 0
    // rather than -1.
    D::measureSystemLoad("eth0", 1, 0, &cdi);  // fixed fixture counters: no traffic
    EXPECT_EQ(cdi.avgBackgroundTrafficDown, 0);
    EXPECT_EQ(cdi.avgBackgroundTrafficUp, 0);
}

TEST_F(HostFacts, AddressesGatewayAndDhcp) {
    // IPv4 lookups return the first eth0 entry, and passing true switches to the IPv6 entry. wlan0
    // has no address entries, so it gives an empty string and no value.
    EXPECT_EQ(D::getInterfaceIPAddress("eth0", false), "192.168.1.20");
    EXPECT_EQ(D::getInterfaceMask("eth0", false), "255.255.255.0");
    EXPECT_EQ(D::getInterfaceIPAddress("eth0", true), "fe80::3e7c:3fff:fe11:2233");
    EXPECT_EQ(D::getInterfaceIPAddress("wlan0", false), "");
    EXPECT_FALSE(D::getIPv4Address("wlan0").has_value());
    ASSERT_TRUE(D::getIPv4Address("eth0").has_value());
    EXPECT_EQ(D::getIPv4Address("eth0")->Addresses.size(), 2u);
    // The gateway comes from the default routes, and its MAC from the all-interfaces neighbour
    // entry for 192.168.1.1.
    EXPECT_EQ(D::getGatewayIP(), "192.168.1.1");
    EXPECT_EQ(D::getMacAddressGateway(), "00:11:22:33:44:55");
    // DHCP is the dynamic flag of eth0's first IPv4 address in the ip addr answer. wlan0 is absent
    // from that answer, so it reads false.
    EXPECT_TRUE(D::getNetworkAdapterDHCP("eth0"));
    EXPECT_FALSE(D::getNetworkAdapterDHCP("wlan0"));
}

TEST_F(HostFacts, NeighbourTableAndDynamicCount) {
    const std::string table = D::getArpTable("eth0", "ignored");
    // The gateway row comes first, typed GATEWAY_DYNAMIC because both its MAC and its address
    // match the gateway's.
    EXPECT_EQ(table.substr(0, table.find("\r\n")),
              "IP: 192.168.1.1 TYPE: GATEWAY_DYNAMIC MAC: 00:11:22:33:44:55");
    // The fixture holds IPv6 neighbours too; only the IPv4 ones count or show.
    EXPECT_EQ(table.find("FE80"), std::string::npos);
    EXPECT_EQ(table.find("2001:"), std::string::npos);
    MiscItem mi;
    CertificationDataItem cdi;
    // Worked count: the eth0 table has one GATEWAY_DYNAMIC row, two DYNAMIC rows and one STATIC
    // row. Leaving the static row out gives 3.
    EXPECT_EQ(D::getArpDynamicCount("eth0", "", "192.168.1.20", &mi, &cdi), 3);
    // Any neighbour query that ran must begin with the IPv4-only form.
    for (const auto& call : host->calls()) {
        if (call.find("neigh") != std::string::npos) {
            EXPECT_EQ(call.rfind("ip -4 neigh show", 0), 0u) << call;
        }
    }
    EXPECT_EQ(mi.arpDynamicCount, 3);
    EXPECT_EQ(cdi.arpDynamicCount, 3);
    EXPECT_EQ(mi.arpData, table);
    // A null MiscItem is accepted. An unknown interface yields 0 and resets the certification
    // count to 0.
    EXPECT_EQ(D::getArpDynamicCount("eth9", "", "", nullptr, &cdi), 0);
    EXPECT_EQ(cdi.arpDynamicCount, 0);

    // A crowded segment: the stored text keeps 3200 characters and an ellipsis.
    std::string many;
    // Each of the 200 distinct STALE addresses renders as a DYNAMIC row of about 52 characters,
    // some 10,400 in all, well past the 3200 kept.
    for (int i = 0; i < 200; ++i)
        many += "10.0.0." + std::to_string(i % 250) + " lladdr 02:00:00:00:00:01 STALE\n";
    host->answer("ip -4 neigh show dev eth0", many);
    // The count covers all 200 rows even though the stored text is cut. A null certification
    // record is accepted.
    EXPECT_EQ(D::getArpDynamicCount("eth0", "", "", &mi, nullptr), 200);
    EXPECT_EQ(mi.arpData.size(), 3203u);
    EXPECT_EQ(mi.arpData.substr(3200), "...");
}

TEST_F(HostFacts, VpnFromTunnelEntriesAndTheActiveInterface) {
    // An entry with no address stands for a link-level record.
    struct Entry {
        std::string name;
        int family;
        bool up;
        std::string address = "";
    };
    struct Case {
        const char* what;
        std::vector<Entry> addresses;
        std::string active;
        bool want;
        std::string info;
    };
    // A link entry alone never counts, nor does an IPv6 address or a down tunnel. The info names
    // the interface that carries the IPv4 address, such as ppp0 rather than the tap0 link.
    const Case cases[] = {
        {"nothing tunnel-like",
         {{"eth0", AF_PACKET, true}, {"eth0", AF_INET, true, "1.2.3.4"}},
         "eth0",
         false,
         ""},
        {"active interface named like a tunnel", {}, "utun2", true, "utun2"},
        {"link entry only", {{"tun0", AF_PACKET, true}}, "eth0", false, ""},
        {"link and address from different tunnels",
         {{"tap0", AF_PACKET, true}, {"ppp0", AF_INET, true, "10.8.0.2"}},
         "eth0",
         true,
         "ppp0"},
        {"tunnel down",
         {{"tun0", AF_PACKET, false}, {"tun0", AF_INET, false, "10.8.0.2"}},
         "eth0",
         false,
         ""},
        {"IPv6 address does not count",
         {{"tun0", AF_PACKET, true}, {"tun0", AF_INET6, true, "fd00::2"}},
         "eth0",
         false,
         ""},
        {"WireGuard under any name",
         {{"wg0", AF_PACKET, true}, {"wg0", AF_INET, true, "10.9.0.2"}},
         "eth0",
         true,
         "wg0"},
    };
    for (auto const& c : cases) {
        // Each case gets a fresh host holding only its own address entries, installed in place of
        // the fixture's for this iteration.
        auto exact =
            std::make_shared<FakeHostSources>((testing::hostFixtures() / "desktop").string());
        // Only the link details are answered. They give wg0 the wireguard kind the last case
        // relies on.
        exact->answerFromFixture("ip -d -j link show", "ip-link.json");
        for (const auto& a : c.addresses) exact->addAddress(a.name, a.family, a.up, a.address);
        ScopedHostSources use(exact);
        MiscItem mi;
        CertificationDataItem cdi;
        // Both fields start as "stale", so each case proves they are overwritten, and cleared to
        // empty when no VPN is found.
        mi.VPNInterfaceInfo = cdi.VPNInterfaceInfo = "stale";
        EXPECT_EQ(D::isVpnActive(c.active, &cdi, &mi), c.want) << c.what;
        EXPECT_EQ(mi.VPNInterfaceInfo, c.info) << c.what;
        EXPECT_EQ(cdi.VPNInterfaceInfo, c.info) << c.what;
    }
}

TEST_F(HostFacts, EthernetAdapterDescription) {
    MiscItem mi;
    CertificationDataItem cdi;
    // The model joins the pci.ids vendor and device names with the subsystem ids in brackets. The
    // driver version puts another ethtool field before the bar and the version 6.1.0-18-amd64
    // after it.
    D::getNetworkAdapterInfo("eth0", 6, 1'000'000'000, &mi, &cdi);
    EXPECT_EQ(mi.netAdapterType, "Ethernet Controller");
    EXPECT_EQ(mi.netAdapterModel,
              "[Intel Corporation Ethernet Connection (2) I219-V] [0x1043, 0x8672, 0x00]");
    EXPECT_EQ(mi.netAdapterDescription, "e1000e");
    EXPECT_EQ(mi.netAdapterDriverVersion, "0.4-4 | 6.1.0-18-amd64");
    // Full duplex reads 1 for this port, and the speed argument is stored as given.
    EXPECT_EQ(mi.netAdapterFullDuplex, 1);
    EXPECT_EQ(mi.netAdapterSpeed, 1'000'000'000);
    EXPECT_TRUE(cdi.fullDuplex);

    // A driver without firmware gives the driver version alone.
    host->answer("ethtool -i eth0", "driver: virtio_net\nversion: 1.0.0\nfirmware-version: \n");
    // With an empty firmware-version only the version remains. A null certification record is
    // accepted.
    D::getNetworkAdapterInfo("eth0", 6, 5, &mi, nullptr);
    EXPECT_EQ(mi.netAdapterDriverVersion, "1.0.0");
}

TEST_F(HostFacts, WifiAdapterAndUnknownInterfacesLeaveTheRecordAlone) {
    MiscItem mi;
    CertificationDataItem cdi;
    cdi.fullDuplex = true;
    // For a Wi-Fi card the model is the plain pci.ids name without subsystem ids, and the driver
    // version is the firmware-version alone. Duplex reads 0, clearing the fullDuplex that was set
    // true.
    D::getNetworkAdapterInfo("wlan0", 71, 866'700'000, &mi, &cdi);
    EXPECT_EQ(mi.netAdapterModel, "Intel Corporation Wi-Fi 6 AX200");
    EXPECT_EQ(mi.netAdapterDriverVersion, "77.2df8986f.0");
    EXPECT_EQ(mi.netAdapterFullDuplex, 0);
    EXPECT_FALSE(cdi.fullDuplex);

    // An unknown name, a type-1 veth and an empty id leave fresh records at their defaults.
    for (auto const& [id, type] :
         std::vector<std::pair<std::string, int>>{{"eth9", 6}, {"veth1", 1}, {"", 6}}) {
        MiscItem fresh;
        CertificationDataItem freshCdi;
        D::getNetworkAdapterInfo(id, type, 1, &fresh, &freshCdi);
        EXPECT_EQ(fresh.netAdapterModel, "") << id;
        EXPECT_EQ(fresh.netAdapterFullDuplex, -1) << id;
        EXPECT_EQ(fresh.netAdapterSpeed, -1) << id;
        EXPECT_FALSE(freshCdi.fullDuplex) << id;
    }
}

TEST_F(HostFacts, WifiFigures) {
    MiscItem mi;
    // The figures come from iw link and info for wlan0, plus the noise column of
    // proc/net/wireless, which is -92 here.
    D::getWifiInfo(&mi);
    EXPECT_EQ(mi.wifiInfoType, "802.11ac");
    EXPECT_EQ(mi.wifiInfoChannel, 36);
    EXPECT_EQ(mi.wifiInfoRSSI, -56);
    EXPECT_EQ(mi.wifiInfoSpeed, 866'700'000);
    EXPECT_EQ(mi.wifiInfoSignalQuality, 88);
    EXPECT_EQ(mi.wifiInfoSNR, 36);  // -56 - (-92)

    // Not associated: no radio figures rather than a 0 dBm "perfect" signal.
    host->answer("iw dev wlan0 link", "Not connected.\n");
    MiscItem idle;
    D::getWifiInfo(&idle);
    EXPECT_EQ(idle.wifiInfoRSSI, -1);
    EXPECT_EQ(idle.wifiInfoSignalQuality, -1);
    EXPECT_EQ(idle.wifiInfoType, "");
    // The call with a null record must return normally.
    D::getWifiInfo(nullptr);
}

TEST_F(HostFacts, SystemDescription) {
    EXPECT_EQ(D::getOSName(), "Debian GNU/Linux");
    EXPECT_EQ(D::getOSVersion(), "12");
    EXPECT_EQ(D::getOSBuild(), "6.1.0-18-amd64");
    EXPECT_EQ(D::getCPUName(), "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
    EXPECT_EQ(D::getTotalMemory(), 15935);  // 16318412 kB >> 10
    // The value is the sum of the ps %mem column.
    EXPECT_DOUBLE_EQ(D::getMemoryPercentage(), 14.9);
    EXPECT_EQ(D::getDiskModel(), "Samsung SSD 970 EVO Plus 500GB");
    // The root disk is not rotational, hence Solid State.
    EXPECT_EQ(D::getDiskRPM(), "Solid State");
    // Six entries: the tables, chains and policies summarised from the nft ruleset.
    EXPECT_EQ(D::getSecurityList().size(), 6u);
    EXPECT_FALSE(D::isSystemVirtualized());
    EXPECT_TRUE(D::getPowerOnlineStatus());
    EXPECT_FALSE(D::getDeviceArchitecture().empty());
    // Passing true keeps only cfosspeed-daemon of the four processes, and only
    // netlimiter-agent.service of the four running units.
    EXPECT_EQ(D::getProcessesList(false),
              (std::vector<std::string>{"systemd", "kthreadd", "NetLimiter", "cfosspeed-daemon"}));
    EXPECT_EQ(D::getProcessesList(true), (std::vector<std::string>{"cfosspeed-daemon"}));
    EXPECT_EQ(D::getServicesList(false).size(), 4u);
    EXPECT_EQ(D::getServicesList(true), (std::vector<std::string>{"netlimiter-agent.service"}));
}

// With an empty root every file and command is missing, so each getter returns its fallback. Power
// still reads online, and a session id is still derived.
TEST(HostFactsTrees, MissingSourcesGiveFallBacks) {
    TempDir empty;
    auto host = std::make_shared<FakeHostSources>(empty.str());
    ScopedHostSources installed(host);
    ScopedEnv api("RATEMARK_API_URL", "https://198.18.0.10/api/macos/");
    EXPECT_EQ(D::getDefaultNetworkInterfaceID(), "");
    EXPECT_EQ(D::getDefaultNetworkSecondInterfaceID(), "");
    EXPECT_TRUE(D::getNetworkInterfacesList().empty());
    EXPECT_EQ(D::getGatewayIP(), "");
    EXPECT_EQ(D::getMacAddressGateway(), "");
    EXPECT_EQ(D::getArpTable("eth0", ""), "");
    EXPECT_EQ(D::getOSName(), "");
    EXPECT_EQ(D::getCPUName(), "");
    EXPECT_EQ(D::getTotalMemory(), 0);
    EXPECT_DOUBLE_EQ(D::getMemoryPercentage(), 0.0);
    EXPECT_EQ(D::getDiskModel(), "");
    EXPECT_EQ(D::getDiskRPM(), "");
    EXPECT_TRUE(D::getSecurityList().empty());
    EXPECT_FALSE(D::isSystemVirtualized());
    EXPECT_TRUE(D::getPowerOnlineStatus());
    EXPECT_TRUE(D::getProcessesList(false).empty());
    EXPECT_TRUE(D::getServicesList(false).empty());
    EXPECT_FALSE(D::getPlatformSerialNumber().has_value());
    EXPECT_FALSE(D::getPlatformUUID().has_value());
    EXPECT_EQ(D::getDiskUUID(), "");
    EXPECT_EQ(D::getSessionID(), "0a912ce6a7174c52fb84e143199f06bd");  // MD5 of "(null)(null)"
}

// Only the discharging laptop with its mains supply offline reads as not online. No supply, an
// online USB source or a device-scope battery all read as online.
TEST(HostFactsTrees, PowerSupplies) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        bool want;
    };
    const Case cases[] = {
        {"no supply at all", {}, true},
        {"laptop on battery",
         {{"BAT0/type", "Battery"},
          {"BAT0/status", "Discharging"},
          {"AC/type", "Mains"},
          {"AC/online", "0"}},
         false},
        {"laptop plugged in",
         {{"BAT0/type", "Battery"}, {"AC/type", "Mains"}, {"AC/online", "1"}},
         true},
        {"USB-C charger",
         {{"BAT0/type", "Battery"},
          {"ucsi-source-psy-1/type", "USB"},
          {"ucsi-source-psy-1/online", "1"}},
         true},
        {"only a wireless mouse's battery",
         {{"hidpp_battery_0/type", "Battery"}, {"hidpp_battery_0/scope", "Device"}},
         true},
    };
    for (auto const& c : cases) {
        TempDir root;
        // Each case writes its supply files under sys/class/power_supply in a fresh root.
        for (auto const& [file, text] : c.files) put(root, "sys/class/power_supply/" + file, text);
        ScopedHostSources installed(std::make_shared<FakeHostSources>(root.str()));
        EXPECT_EQ(D::getPowerOnlineStatus(), c.want) << c.what;
    }
}

// The DMI vendor match is case-sensitive. Among systemd-detect-virt answers, kvm and vmware count
// but microsoft does not.
TEST(HostFactsTrees, VirtualisationMarkers) {
    struct Case {
        const char* what;
        std::string sysVendor;
        std::string detectVirt;
        bool want;
    };
    const Case cases[] = {
        {"QEMU in DMI", "QEMU", "", true},
        {"lower-case vendor does not count", "qemu", "", false},
        {"VirtualBox board", "innotek GmbH VIRTUALBOX", "", true},
        {"KVM seen by systemd-detect-virt", "", "kvm\n", true},
        {"VMware seen by systemd-detect-virt", "", "vmware\n", true},
        {"bare metal", "Dell Inc.", "none\n", false},
        {"a hypervisor without a marker", "Microsoft Corporation", "microsoft\n", false},
    };
    for (auto const& c : cases) {
        TempDir root;
        // An empty vendor writes no file, so those cases run with sys_vendor missing.
        if (!c.sysVendor.empty()) put(root, "sys/class/dmi/id/sys_vendor", c.sysVendor);
        auto host = std::make_shared<FakeHostSources>(root.str());
        host->answer("systemd-detect-virt --vm", c.detectVirt);
        ScopedHostSources installed(host);
        EXPECT_EQ(D::isSystemVirtualized(), c.want) << c.what;
    }
}

// There are 250 process folders and 250 running units, and both lists are capped at 200 entries.
TEST(HostFactsTrees, ProcessAndServiceListsStopAt200) {
    TempDir root;
    for (int pid = 1; pid <= 250; ++pid)
        put(root, "proc/" + std::to_string(pid) + "/comm", "cfosspeed" + std::to_string(pid));
    auto host = std::make_shared<FakeHostSources>(root.str());
    std::string services;
    for (int i = 0; i < 250; ++i)
        services += "unit" + std::to_string(i) + ".service loaded active running x\n";
    host->answer("systemctl list-units --type=service --state=running --plain --no-legend",
                 services);
    ScopedHostSources installed(host);
    auto processes = D::getProcessesList(true);
    ASSERT_EQ(processes.size(), 200u);
    EXPECT_EQ(processes.front(), "cfosspeed1");  // numeric PID order, not file-name order
    // Sorted as file names, 10 and 100 would precede 2, so the 200th entry would not be
    // cfosspeed200.
    EXPECT_EQ(processes.back(), "cfosspeed200");
    EXPECT_EQ(D::getServicesList(false).size(), 200u);
}

TEST_F(HostFacts, SessionIdFromSerialUuidAndDisk) {
    // No readable serial: "(null)", then the DMI UUID and the root file system's UUID.
    EXPECT_EQ(D::getSessionID(), "1a7d6824523ca737c3c82ce0d6cf9d5c");
    // The id is the same on every call.
    EXPECT_EQ(D::getSessionID(), D::getSessionID());
    // The disk id is the root file system's UUID as answered by findmnt.
    EXPECT_EQ(D::getDiskUUID(), "a1b2c3d4-1111-2222-3333-444455556666");

    // Without DMI the machine id stands in for the platform UUID.
    TempDir root;
    put(root, "etc/machine-id", "0123456789abcdef0123456789abcdef");
    auto noDmi = std::make_shared<FakeHostSources>(root.str());
    noDmi->answer("findmnt -no UUID /", "a1b2c3d4-1111-2222-3333-444455556666\nsecond-line\n");
    ScopedHostSources installed(noDmi);
    // Without DMI, the machine-id text is the platform UUID, and the session id changes with it.
    EXPECT_EQ(D::getPlatformUUID(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(D::getSessionID(), "69c86f321139a03060947dac61aa3d66");
}

TEST_F(HostFacts, CpuSamplerAppendsToTheSharedList) {
    // The list is program-wide, so its size is taken first and only the growth is checked.
    auto& list = ProgramGlobalVars::sharedInstance().cpuLoadList;
    const auto before = list.get().size();
    CpuLoadSampler sampler;
    // A new sampler has no previous read, so the first sample uses the counters as they are.
    auto sample = sampler.updateCpuInfo();
    ASSERT_TRUE(sample.has_value());
    // Two fixture processors at 30 % and 50 %, spread over the real processor count.
    EXPECT_FLOAT_EQ(*sample, 80.0f / static_cast<float>(sampler.processorCount()));
    // The same counters again: no tick passed, nothing appended.
    EXPECT_FALSE(sampler.updateCpuInfo().has_value());
    // The second call appended nothing, so across both calls the list grew by exactly one.
    EXPECT_EQ(list.get().size(), before + 1);
}

}  // namespace
}  // namespace ratemark
