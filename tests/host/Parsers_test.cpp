// Pure parsers of tool outputs and system files, fed with fixture texts.
#include <gtest/gtest.h>

#include <cmath>

#include "FakeHost.h"
#include "host/CpuLoadSampler.h"
#include "host/FirewallRulesParser.h"
#include "host/IpAddrParser.h"
#include "host/IpLinkParser.h"
#include "host/IpRouteParser.h"
#include "host/IwParser.h"
#include "host/LabelledLines.h"
#include "host/LsblkParser.h"
#include "host/NeighbourTableParser.h"
#include "host/PciIds.h"
#include "host/ProcNetWirelessParser.h"
#include "host/ProcStatParser.h"
#include "host/PsParser.h"
#include "host/SystemctlParser.h"
#include "host/TextUtil.h"

namespace ratemark {
namespace {

using testing::fixtureText;

TEST(TextUtil, LeadingNumbersFollowTheToolRules) {
    // A text that begins with digits reads as those digits; anything else is 0.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"1500", 1500},
        {" 1500\n", 1500},
        {"1500 bytes", 1500},
        {"-1", -1},
        {"", 0},
        {"mtu", 0},
        {"+7", 7},
        {"99999999999999999999", INT64_MAX},
    };
    for (auto const& [in, want] : cases) EXPECT_EQ(text::leadingInt(in), want) << in;
    EXPECT_DOUBLE_EQ(text::leadingDouble("866.7 MBit/s"), 866.7);
    EXPECT_DOUBLE_EQ(text::leadingDouble("-40."), -40.0);
    EXPECT_DOUBLE_EQ(text::leadingDouble("n/a"), 0.0);
}

TEST(IpRouteParser, RouteGetAndDefaultRoutes) {
    EXPECT_EQ(IpRouteParser::firstDevice(fixtureText("cmd/ip-route-get.json")), "eth0");
    const std::string defaults = fixtureText("cmd/ip-route-default.json");
    // Printed wlan0 first, but eth0 has the better metric; eth0's second route is no new interface.
    EXPECT_EQ(IpRouteParser::interfacesByMetric(defaults),
              (std::vector<std::string>{"eth0", "wlan0"}));
    EXPECT_EQ(IpRouteParser::defaultGateway(defaults), "192.168.1.1");
    for (const char* bad : {"", "not json", "{}", "[1,2]", "[{\"dev\":5}]"}) {
        EXPECT_EQ(IpRouteParser::firstDevice(bad), "") << bad;
        EXPECT_EQ(IpRouteParser::defaultGateway(bad), "") << bad;
    }
}

TEST(NeighbourTableParser, RendersTheTableLines) {
    auto entries = NeighbourTableParser::parse(fixtureText("cmd/ip-neigh-eth0.txt"));
    // The three IPv6 neighbours at the end of the fixture are left out.
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[0].lladdr, "00:11:22:33:44:55");
    EXPECT_EQ(entries[0].state, "REACHABLE");
    EXPECT_EQ(entries[2].state, "INCOMPLETE");

    const std::string table =
        NeighbourTableParser::formatTable(entries, "00:11:22:33:44:55", "192.168.1.1");
    // Incomplete, failed and broadcast entries leave no line.
    EXPECT_EQ(table,
              "IP: 192.168.1.1 TYPE: GATEWAY_DYNAMIC MAC: 00:11:22:33:44:55\r\n"
              "IP: 192.168.1.30 TYPE: DYNAMIC MAC: A4:83:E7:01:02:03\r\n"
              "IP: 192.168.1.40 TYPE: DYNAMIC MAC: 0A:0B:0C:0D:0E:0F\r\n"
              "IP: 192.168.1.50 TYPE: STATIC MAC: DE:AD:BE:EF:00:01\r\n");
    EXPECT_EQ(NeighbourTableParser::countDynamic(table), 3);
}

TEST(NeighbourTableParser, GatewayFormsAndCounts) {
    struct Case {
        std::string line, gwMac, gwIp, want;
    };
    const Case cases[] = {
        {"10.0.0.1 lladdr aa:bb:cc:dd:ee:01 PERMANENT", "aa:bb:cc:dd:ee:01", "10.0.0.1",
         "IP: 10.0.0.1 TYPE: GATEWAY_STATIC MAC: AA:BB:CC:DD:EE:01\r\n"},
        // Without a gateway address the gateway's entry is a plain GATEWAY line.
        {"10.0.0.1 lladdr aa:bb:cc:dd:ee:01 STALE", "aa:bb:cc:dd:ee:01", "",
         "IP: 10.0.0.1 TYPE: GATEWAY MAC: AA:BB:CC:DD:EE:01\r\n"},
        // The gateway's MAC on another IPv4 address is a plain GATEWAY line.
        {"10.0.0.2 lladdr aa:bb:cc:dd:ee:01 STALE", "aa:bb:cc:dd:ee:01", "10.0.0.1",
         "IP: 10.0.0.2 TYPE: GATEWAY MAC: AA:BB:CC:DD:EE:01\r\n"},
        // IPv6 neighbours and lines that name no IPv4 address are not in the table.
        {"fe80::1 dev eth0 lladdr aa:bb:cc:dd:ee:01 router STALE", "aa:bb:cc:dd:ee:01", "", ""},
        {"2001:db8::7 lladdr 02:00:00:00:00:07 REACHABLE", "", "", ""},
        {"::ffff:10.0.0.7 lladdr 02:00:00:00:00:07 REACHABLE", "", "", ""},
        {"10.0.0.300 lladdr 02:00:00:00:00:07 REACHABLE", "", "", ""},
        {"Dump was interrupted and may be inconsistent.", "", "", ""},
        // Without a gateway MAC nothing is a gateway.
        {"10.0.0.1 lladdr aa:bb:cc:dd:ee:01 STALE", "", "10.0.0.1",
         "IP: 10.0.0.1 TYPE: DYNAMIC MAC: AA:BB:CC:DD:EE:01\r\n"},
        {"10.0.0.9 dev eth0 lladdr 02:00:00:00:00:09 NOARP", "", "",
         "IP: 10.0.0.9 TYPE: DYNAMIC MAC: 02:00:00:00:00:09\r\n"},
        {"10.0.0.7 dev eth0 INCOMPLETE", "", "", ""},
        {"", "", "", ""},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(
            NeighbourTableParser::formatTable(NeighbourTableParser::parse(c.line), c.gwMac, c.gwIp),
            c.want)
            << c.line;
    }
    // One dynamic gateway line and two other dynamic lines count 3, whatever the case.
    EXPECT_EQ(NeighbourTableParser::countDynamic(
                  "TYPE: GATEWAY_DYNAMIC\r\nTYPE: DYNAMIC\r\ntype: dynamic\r\n"
                  "TYPE: STATIC\r\n"),
              3);
    auto all = NeighbourTableParser::parse(fixtureText("cmd/ip-neigh-all.txt"));
    EXPECT_EQ(NeighbourTableParser::lladdrOf(all, "192.168.1.1"), "00:11:22:33:44:55");
    EXPECT_EQ(NeighbourTableParser::lladdrOf(all, "192.168.1.31"), "");
    EXPECT_EQ(all[1].dev, "eth0");
}

TEST(IpLinkParser, MtuLimitsKindsAndFlags) {
    auto links = IpLinkParser::parse(fixtureText("cmd/ip-link.json"));
    ASSERT_EQ(links.size(), 5u);
    EXPECT_EQ(links["eth0"].minMtu, 68);
    EXPECT_EQ(links["eth0"].maxMtu, 9216);
    EXPECT_EQ(links["eth0"].kind, "");
    EXPECT_TRUE(links["eth0"].up);
    EXPECT_EQ(links["veth1"].kind, "veth");
    EXPECT_EQ(links["wg0"].kind, "wireguard");
    // 2147483552 fits; a value past int32 would read as 0 rather than wrap.
    EXPECT_EQ(links["wg0"].maxMtu, 2147483552);
    EXPECT_EQ(IpLinkParser::parse("[{\"ifname\":\"x\",\"max_mtu\":9999999999}]")["x"].maxMtu, 0);
    EXPECT_TRUE(IpLinkParser::parse("garbage").empty());
}

TEST(IpAddrParser, DhcpIsTheDynamicFlagOfTheFirstIPv4Address) {
    const std::string json = fixtureText("cmd/ip-addr-eth0.json");
    EXPECT_TRUE(IpAddrParser::firstIPv4IsDynamic(json, "eth0"));
    EXPECT_FALSE(IpAddrParser::firstIPv4IsDynamic(json, "wlan0"));
    EXPECT_FALSE(IpAddrParser::firstIPv4IsDynamic(
        R"([{"ifname":"eth0","addr_info":[{"family":"inet","local":"10.0.0.2"},{"family":"inet","dynamic":true}]}])",
        "eth0"));
    EXPECT_FALSE(IpAddrParser::firstIPv4IsDynamic("", "eth0"));
}

TEST(IwParser, LinkRateSignalChannelAndMode) {
    WifiLink link = IwParser::parseLink(fixtureText("cmd/iw-link-wlan0.txt"));
    EXPECT_TRUE(link.connected);
    EXPECT_EQ(link.txRate, "866.7");
    EXPECT_EQ(link.txUnit, "MBit/s");
    ASSERT_TRUE(link.signalDbm.has_value());
    EXPECT_EQ(*link.signalDbm, -56);
    EXPECT_EQ(link.freqMHz, 5180);
    EXPECT_EQ(IwParser::txBitsPerSecond(link), 866'700'000);
    EXPECT_EQ(IwParser::phyMode(link), 5);
    EXPECT_EQ(IwParser::parseChannel(fixtureText("cmd/iw-info-wlan0.txt")), 36);
    EXPECT_EQ(IwParser::parseChannel("Interface wlan0\n\ttype managed\n"), -1);

    WifiLink none = IwParser::parseLink("Not connected.\n");
    EXPECT_FALSE(none.connected);
    EXPECT_EQ(IwParser::txBitsPerSecond(none), 0);
    EXPECT_FALSE(none.signalDbm.has_value());
}

TEST(IwParser, UnitRuleAndModeTable) {
    struct Case {
        const char* bitrate;
        int freq;
        std::int64_t bps;
        int mode;
    };
    const Case cases[] = {
        {"1.2 Gbps", 5500, 1'200'000'000, 1},  // only "Gbps" exactly multiplies by 10^9
        {"1.2 gbps", 5500, 1'200'000, 1},      // any other unit, lower case included, is Mb/s
        {"54.0 MBit/s", 2437, 54'000'000, 3},  // legacy rate on 2.4 GHz: g
        {"144.4 MBit/s MCS 15 short GI", 2437, 144'400'000, 4},
        {"1200.9 MBit/s 80MHz HE-MCS 11 HE-NSS 2 HE-GI 0 HE-DCM 0", 5180, 1'200'900'000, 6},
        {"6.0", 0, 6'000'000, 0},  // no unit, no band known
    };
    for (auto const& c : cases) {
        std::string out =
            "Connected to 00:00:00:00:00:01 (on wlan0)\n\tfreq: " + std::to_string(c.freq) +
            "\n\ttx bitrate: " + c.bitrate + "\n";
        WifiLink link = IwParser::parseLink(out);
        EXPECT_EQ(IwParser::txBitsPerSecond(link), c.bps) << c.bitrate;
        EXPECT_EQ(IwParser::phyMode(link), c.mode) << c.bitrate;
    }
}

TEST(ProcNetWirelessParser, NoiseOfTheInterface) {
    const std::string text = fixtureText("desktop/proc/net/wireless");
    EXPECT_EQ(ProcNetWirelessParser::noiseDbm(text, "wlan0"), -92);
    EXPECT_FALSE(ProcNetWirelessParser::noiseDbm(text, "wlan1").has_value());
    EXPECT_FALSE(
        ProcNetWirelessParser::noiseDbm(" wlan0: 0000   54.  -56.  -256.  0 0 0 0 0 0", "wlan0"));
}

TEST(ProcStatParser, LinuxTickFields) {
    // In use: user nice system irq softirq steal; idle: idle iowait. Guest time is
    // already part of user and nice. Older kernels print fewer fields.
    struct Case {
        const char* line;
        std::uint32_t cpu;
        std::uint64_t inUse, idle;
    };
    const Case cases[] = {
        {"cpu0 100 0 50 350", 0, 150, 350},
        {"cpu0 100 0 50 350 40", 0, 150, 390},
        {"cpu0 100 0 50 350 0 5 7", 0, 162, 350},
        {"cpu0 100 0 50 350 0 0 0 30", 0, 180, 350},
        {"cpu3 100 20 50 350 0 0 0 0 60 10", 3, 170, 350},
        {"cpu12 1 2 3 4 5 6 7 8 9 10", 12, 27, 9},
    };
    for (auto const& c : cases) {
        auto cpus = ProcStatParser::parse(c.line);
        ASSERT_EQ(cpus.size(), 1u) << c.line;
        EXPECT_EQ(cpus[0].cpu, c.cpu) << c.line;
        EXPECT_EQ(cpus[0].inUse(), c.inUse) << c.line;
        EXPECT_EQ(cpus[0].idleTime(), c.idle) << c.line;
    }
    for (const char* skipped :
         {"cpu  300 0 100 600 0 0 0 0 0 0", "cpu0 100 0 50", "cpux 1 2 3 4", "cpu1a 1 2 3 4",
          "cpu0 -1 0 50 350", "cpu0 1e3 0 50 350", "cpu0 100 0 50 350 abc",
          "cpu0 99999999999999999999999 0 0 0", "intr 1 2 3 4 5", ""})
        EXPECT_TRUE(ProcStatParser::parse(skipped).empty()) << skipped;
}

TEST(CpuLoadSampler, SampleFromTickCounters) {
    auto first = ProcStatParser::parse(fixtureText("desktop/proc/stat"));
    ASSERT_EQ(first.size(), 2u);  // the summary "cpu" line is not a processor
    EXPECT_EQ(first[1].user, 200u);
    // Without a previous read the counters count as they are: (150/500 + 250/500) / 2.
    EXPECT_FLOAT_EQ(CpuLoadSampler::computeSample({}, first, 2), 40.0f);

    auto second = ProcStatParser::parse("cpu0 110 0 60 430\ncpu1 290 0 60 250\n");
    // cpu0: 20 in use of 100; cpu1: 100 in use of 100 -> (0.2 + 1.0) * 100 / 2.
    EXPECT_FLOAT_EQ(CpuLoadSampler::computeSample(first, second, 2), 60.0f);
    // No tick passed: not a number, which the sampler drops.
    EXPECT_TRUE(std::isnan(CpuLoadSampler::computeSample(second, second, 2)));
    // Counters that step back (a processor went offline) read as 0, not as a wrap-around.
    auto reset = ProcStatParser::parse("cpu0 0 0 0 530\ncpu1 290 0 60 350\n");
    EXPECT_FLOAT_EQ(CpuLoadSampler::computeSample(second, reset, 2), 0.0f);
}

TEST(CpuLoadSampler, LoadOfOneProcessorBetweenTwoReads) {
    struct Case {
        const char* what;
        const char* before;
        const char* after;
        float load;
    };
    const Case cases[] = {
        {"short lines", "cpu0 100 0 100 800", "cpu0 120 0 100 880", 20.0f},
        {"waiting on a disk is idle", "cpu0 100 0 100 800 0", "cpu0 105 0 105 820 70", 10.0f},
        {"stolen by the hypervisor is in use", "cpu0 100 0 100 800 0 0 0 0",
         "cpu0 105 0 105 870 0 0 0 20", 30.0f},
        {"interrupts are in use", "cpu0 100 0 100 800 0 0 0", "cpu0 105 0 105 870 0 10 10", 30.0f},
        {"guest time is not counted twice", "cpu0 100 0 100 800 0 0 0 0 50 0",
         "cpu0 150 10 100 840 0 0 0 0 100 10", 60.0f},
        // Time the kernel moves back from iowait to idle is still idle time.
        {"iowait stepping back", "cpu0 100 0 100 800 50", "cpu0 110 0 110 890 40", 20.0f},
    };
    for (auto const& c : cases) {
        EXPECT_FLOAT_EQ(CpuLoadSampler::computeSample(ProcStatParser::parse(c.before),
                                                      ProcStatParser::parse(c.after), 1),
                        c.load)
            << c.what;
    }
}

TEST(CpuLoadSampler, ProcessorsAreMatchedByNumber) {
    // cpu1 went offline between the reads: cpu2 is compared with its own counters.
    auto before = ProcStatParser::parse("cpu0 0 0 0 100\ncpu1 500 0 0 500\ncpu2 100 0 0 100\n");
    auto after = ProcStatParser::parse("cpu0 50 0 0 150\ncpu2 200 0 0 200\n");
    EXPECT_FLOAT_EQ(CpuLoadSampler::computeSample(before, after, 2), 50.0f);
    // A processor that came online since is taken from its counters alone.
    auto back = ProcStatParser::parse("cpu0 60 0 0 240\ncpu1 30 0 0 70\ncpu2 210 0 0 290\n");
    EXPECT_FLOAT_EQ(CpuLoadSampler::computeSample(after, back, 3), 50.0f / 3.0f);
}

TEST(LabelledLines, ValuesOfLabelledTexts) {
    EXPECT_EQ(LabelledLines::value(fixtureText("desktop/proc/cpuinfo"), "model name"),
              "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
    const std::string osr = fixtureText("desktop/etc/os-release");
    EXPECT_EQ(LabelledLines::value(osr, "NAME", '='), "Debian GNU/Linux");
    EXPECT_EQ(LabelledLines::value(osr, "VERSION_ID", '='), "12");
    EXPECT_FALSE(LabelledLines::value(osr, "BUILD_ID", '=').has_value());
    const std::string ethtool = fixtureText("cmd/ethtool-eth0.txt");
    EXPECT_EQ(LabelledLines::value(ethtool, "version"),
              "6.1.0-18-amd64");  // not "expansion-rom-version"
    EXPECT_EQ(LabelledLines::value(ethtool, "expansion-rom-version"), "");
}

TEST(FirewallRulesParser, SummarisesTablesChainsAndPolicies) {
    EXPECT_EQ(FirewallRulesParser::summariseNftRuleset(fixtureText("cmd/nft-ruleset.txt")),
              (std::vector<std::string>{
                  "table inet filter",
                  "chain input: type filter hook input priority filter; policy drop;",
                  "chain forward: type filter hook forward priority filter; policy drop;",
                  "chain allowed_services",
                  "table ip nat",
                  "chain postrouting: type nat hook postrouting priority srcnat; policy accept;",
              }));
    EXPECT_TRUE(FirewallRulesParser::summariseNftRuleset("").empty());
    EXPECT_EQ(FirewallRulesParser::summariseUfwStatus(
                  "Status: active\nLogging: on (low)\n\nDefault: deny (incoming)\n"),
              (std::vector<std::string>{"Status: active", "Logging: on (low)",
                                        "Default: deny (incoming)"}));
    EXPECT_TRUE(FirewallRulesParser::summariseUfwStatus("Status: inactive\n").empty());
}

TEST(LsblkParser, DiskHoldingTheRootFileSystem) {
    RootDisk disk = LsblkParser::rootDisk(fixtureText("cmd/lsblk.json"));
    EXPECT_TRUE(disk.found);
    EXPECT_EQ(disk.name, "nvme0n1");
    EXPECT_EQ(disk.model, "Samsung SSD 970 EVO Plus 500GB");
    EXPECT_FALSE(disk.rotational);
    // Older lsblk writes ROTA as "1"; a virtual disk has no model.
    RootDisk vm = LsblkParser::rootDisk(
        R"({"blockdevices":[{"name":"vda","model":null,"rota":"1","mountpoint":"/"}]})");
    EXPECT_TRUE(vm.found);
    EXPECT_EQ(vm.model, "");
    EXPECT_TRUE(vm.rotational);
    EXPECT_FALSE(LsblkParser::rootDisk("[]").found);
}

TEST(SystemctlAndPs, ServiceNamesAndMemorySum) {
    EXPECT_EQ(SystemctlParser::unitNames(fixtureText("cmd/systemctl-running.txt")),
              (std::vector<std::string>{"cron.service", "dbus.service", "netlimiter-agent.service",
                                        "ssh.service"}));
    EXPECT_DOUBLE_EQ(PsParser::sumColumn(fixtureText("cmd/ps-mem.txt")), 14.9);
    EXPECT_DOUBLE_EQ(PsParser::sumColumn(""), 0.0);
}

TEST(PciIds, NamesByPositionNotBySubstring) {
    const std::string db = fixtureText("desktop/usr/share/misc/pci.ids");
    struct Case {
        const char* vendor;
        const char* device;
        const char* want;
    };
    const Case cases[] = {
        // "8086" first occurs in Compaq's subsystem line; the vendor is still Intel.
        {"0x8086", "0x15b8", "Intel Corporation Ethernet Connection (2) I219-V"},
        {"8086", "2723", "Intel Corporation Wi-Fi 6 AX200"},
        {"0x8086", "", "Intel Corporation"},
        {"0x8086", "ffff", "Intel Corporation"},
        {"0x1043", "0x8672",
         "ASUSTeK Computer Inc."},  // 8672 is Intel's subsystem, not an ASUS device
        {"0xBEEF", "", ""},
        {"", "15b8", ""},
        {"0x", "", ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(PciIds::lookup(db, c.vendor, c.device), c.want) << c.vendor << "/" << c.device;
    EXPECT_EQ(PciIds::lookup("", "8086", ""), "");
}

}  // namespace
}  // namespace ratemark
