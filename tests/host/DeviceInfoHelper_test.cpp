// The pure operations of DeviceInfoHelper: type codes, address and number
// helpers, radio figures, load averages, markers and the profiler lookup.
#include "host/DeviceInfoHelper.h"

#include <gtest/gtest.h>

#include "records/ApiServerItem.h"
#include "records/CertificationDataItem.h"

namespace ratemark {
namespace {

using D = DeviceInfoHelper;

// Matching is exact and case-sensitive, though a trailing line break is ignored ("Ethernet\n"
// gives 6); anything unknown, including "ethernet" and the empty string, gives 1.
TEST(InterfaceTypes, WordsAndConstantsMapToCodes) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"Ethernet", 6},       {"Wi-Fi", 71},     {"IEEE80211", 71},
        {"Bluetooth PAN", -2}, {"Bluetooth", -2}, {"Thunderbolt Bridge", -3},
        {"PPP", 23},           {"Modem", 48},     {"WWAN", 243},
        {"Ethernet\n", 6},     {"", 1},           {"ethernet", 1},
        {"Bridge", 1},         {"wifi", 1},
    };
    for (auto const& [in, want] : cases) EXPECT_EQ(D::typeStringToInt(in), want) << in;
    // Codes with no name, here 1, -1 and 0, give an empty string.
    const std::pair<std::int32_t, const char*> back[] = {
        {6, "Ethernet"}, {71, "Wi-Fi"}, {-2, "Bluetooth PAN"}, {-3, "Thunderbolt Bridge"},
        {23, "PPP"},     {48, "Modem"}, {243, "WWAN"},         {1, ""},
        {-1, ""},        {0, ""},
    };
    for (auto const& [in, want] : back) EXPECT_EQ(D::typeIntToString(in), want) << in;
}

TEST(AddressHelpers, VersionsAndIntegerForms) {
    // Anything that is not a full address literal gives -2, including a host name, three parts and
    // a part above 255.
    const std::pair<const char*, std::int32_t> versions[] = {
        {"192.168.1.1", 4}, {"::1", 6},    {"fe80::1", 6},    {"localhost", -2},
        {"", -2},           {"1.2.3", -2}, {"256.1.1.1", -2}, {"a;touch X", -2},
    };
    for (auto const& [in, want] : versions) EXPECT_EQ(D::getIPAddressVersion(in), want) << in;
    // The parts are packed high byte first: 192<<24 | 168<<16 | 1<<8 | 2 = 0xC0A80102.
    EXPECT_EQ(D::IPStringToUint("192.168.1.2"), 0xC0A80102u);
    EXPECT_EQ(D::IPStringToUint("not an address"), 0u);
    for (const char* ip : {"192.168.1.2", "0.0.0.0", "255.255.255.255", "10.20.30.40"})
        EXPECT_EQ(D::UintIPToString(D::IPStringToUint(ip)), ip);
}

TEST(AddressHelpers, InternalAddresses) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},    {"10.1.2.3", true},     {"172.16.0.1", true},
        {"172.31.255.1", true}, {"172.32.0.1", false},  {"192.168.0.1", true},
        {"::1", true},          {"fd00::2", true},      {"FC00::1", true},
        {"8.8.8.8", false},     {"2001:db8::1", false}, {"", false},
    };
    for (auto const& [in, want] : cases) EXPECT_EQ(D::isIpAddressInternal(in), want) << in;
}

TEST(SubnetSweep, RangeFromNetworkUpToBroadcast) {
    auto slash16 = D::getSubnetSweepAddresses("10.1.200.7", "255.255.0.0");
    ASSERT_EQ(slash16.size(), 1024u);
    EXPECT_EQ(slash16.front(), "10.1.0.0");  // the network address is included
    EXPECT_EQ(slash16.back(), "10.1.3.255");

    // A /24 gives .0 to .254: 255 addresses, because the broadcast .255 is dropped.
    auto slash24 = D::getSubnetSweepAddresses("192.168.1.20", "255.255.255.0");
    ASSERT_EQ(slash24.size(), 255u);  // broadcast excluded
    EXPECT_EQ(slash24.back(), "192.168.1.254");

    // For a /31 the pair is .20 and .21; dropping .21 as broadcast leaves only .20.
    EXPECT_EQ(D::getSubnetSweepAddresses("192.168.1.20", "255.255.255.254"),
              (std::vector<std::string>{"192.168.1.20"}));
    EXPECT_TRUE(D::getSubnetSweepAddresses("192.168.1.20", "255.255.255.255").empty());
    EXPECT_TRUE(D::getSubnetSweepAddresses("", "").empty());
    EXPECT_TRUE(D::getSubnetSweepAddresses("a;touch X", "255.255.255.0").empty());
    // An all-zero mask must not wrap around to sweep from 0.0.0.0 to the end of the space.
    auto all = D::getSubnetSweepAddresses("1.2.3.4", "0.0.0.0");
    ASSERT_EQ(all.size(), 1024u);
    EXPECT_EQ(all.front(), "0.0.0.0");
}

TEST(NumberHelpers, MssAdjustAndRounding) {
    // Trace for the first case: 65536 / 1460 = 44.88, cut to 44 segments, 44 × 1460 = 64240; a
    // buffer under one segment is raised to 1460, an exact multiple stays, and an MSS of 0 or less
    // leaves the buffer unchanged.
    const std::tuple<std::int32_t, std::int32_t, std::int32_t> mss[] = {
        {65536, 1460, 64240}, {1000, 1460, 1460}, {0, -1, 0},
        {5000, -1, 5000},     {2920, 1460, 2920}, {4000, 0, 4000},
    };
    for (auto const& [buffer, m, want] : mss)
        EXPECT_EQ(D::adjustBufferToMss(buffer, m), want) << buffer << "/" << m;

    // The cases follow ties-to-even on the decimal digits: 1.005 goes to 1.0, 1.015 to 1.02, 1.025
    // to 1.02, 0.125 to 0.12 and 0.135 to 0.14.
    const std::pair<double, double> rounding[] = {
        {1.005, 1.0},    {1.015, 1.02}, {1.025, 1.02},   {2.675, 2.68},
        {0.125, 0.12},   {0.135, 0.14}, {-1.125, -1.12}, {19.999, 20.0},
        {3.14159, 3.14}, {7.0, 7.0},    {99.995, 100.0}, {0.1, 0.1},
    };
    for (auto const& [in, want] : rounding) EXPECT_DOUBLE_EQ(D::round(in, 2), want) << in;
    // Five digits are asked for, but the result has two decimals.
    EXPECT_DOUBLE_EQ(D::round(1.234, 5), 1.23);  // the digit count is not consulted
}

TEST(RadioFigures, QualityAndStandard) {
    // Quality is 2 × (dBm + 100) held within 0 to 100: -75 gives 50, -99 gives 2, and anything
    // from -50 up gives 100.
    const std::pair<std::int32_t, std::int32_t> quality[] = {
        {-100, 0}, {-99, 2}, {-75, 50}, {-51, 98}, {-50, 100}, {0, 100},
    };
    for (auto const& [dbm, want] : quality) EXPECT_EQ(D::dbmToQuality(dbm), want) << dbm;
    const std::pair<std::int32_t, const char*> types[] = {
        {1, "802.11a"},  {2, "802.11b"}, {3, "802.11g"}, {4, "802.11n"},
        {5, "802.11ac"}, {6, ""},        {0, ""},
    };
    for (auto const& [mode, want] : types) EXPECT_EQ(D::getWifiType(mode), want) << mode;
}

TEST(LoadFigures, CpuAverageOfTheLastSamples) {
    // The mean of the last n samples: n = 3 averages 20, 30, 40 to 30; an n of 0 or larger than
    // the list averages all four to 25, and an empty list gives 0.
    const std::vector<double> samples = {10, 20, 30, 40};
    EXPECT_DOUBLE_EQ(D::getCPUAverageLoadFromList(samples, 3), 30.0);
    EXPECT_DOUBLE_EQ(D::getCPUAverageLoadFromList(samples, 5), 25.0);
    EXPECT_DOUBLE_EQ(D::getCPUAverageLoadFromList({}, 3), 0.0);
    EXPECT_DOUBLE_EQ(D::getCPUAverageLoadFromList(samples, 0), 25.0);
}

TEST(LoadFigures, BackgroundTrafficFromTwoCounterReads) {
    CertificationDataItem cdi;
    // Down: 375000 bytes × 8 / 3 s = 1,000,000 bits per second; up: 3 bytes × 8 / 3 s = 8.
    D::setBackgroundTraffic(1000, 5000, 1000 + 375'000, 5000 + 3, 3, &cdi);
    EXPECT_EQ(cdi.avgBackgroundTrafficDown, 1'000'000);
    EXPECT_EQ(cdi.avgBackgroundTrafficUp, 8);  // 24 bits over 3 s

    CertificationDataItem unread;
    // A first reading of 0 counts as not measured, so both averages stay -1.
    D::setBackgroundTraffic(0, 0, 500, 500, 3, &unread);  // first read gave 0: not measured
    EXPECT_EQ(unread.avgBackgroundTrafficDown, -1);
    EXPECT_EQ(unread.avgBackgroundTrafficUp, -1);

    CertificationDataItem wentBack;  // second read failed (0) or the interface was made anew
    // A second reading below the first cannot be a real difference, so both are -1, and the record
    // then fails the cross-traffic check.
    D::setBackgroundTraffic(1000, 5000, 0, 4000, 3, &wentBack);
    EXPECT_EQ(wentBack.avgBackgroundTrafficDown, -1);
    EXPECT_EQ(wentBack.avgBackgroundTrafficUp, -1);
    EXPECT_FALSE(wentBack.isCrossTrafficOK());

    CertificationDataItem untouched;
    // Zero seconds gives -1 instead of a division by zero.
    D::setBackgroundTraffic(1000, 1000, 9000, 9000, 0, &untouched);
    EXPECT_EQ(untouched.avgBackgroundTrafficDown, -1);
    EXPECT_EQ(untouched.avgBackgroundTrafficUp, -1);
    D::setBackgroundTraffic(1, 1, 2, 2, 3, nullptr);  // no record: nothing to do, no crash
}

TEST(Markers, VirtualisationIsCaseSensitiveShapersAreNot) {
    // Virtualisation markers must appear in upper case: "qemu" does not match, and the third
    // vendor string is not among the markers.
    EXPECT_TRUE(D::containsVirtualizationMarker("QEMU Standard PC (Q35 + ICH9, 2009)"));
    EXPECT_TRUE(D::containsVirtualizationMarker("innotek GmbH\nVIRTUALBOX"));
    EXPECT_FALSE(D::containsVirtualizationMarker("VMware, Inc."));
    EXPECT_FALSE(D::containsVirtualizationMarker("qemu"));
    // Shaper markers match in any case, for process names and service names alike.
    EXPECT_TRUE(D::containsShaperProcessMarker("CFOSSPEED"));
    EXPECT_TRUE(D::containsShaperProcessMarker("com.seriousbit.netbalancer.agent"));
    EXPECT_FALSE(D::containsShaperProcessMarker("firefox"));
    EXPECT_TRUE(D::containsShaperServiceMarker("netlimiter-agent.service"));
    EXPECT_FALSE(D::containsShaperServiceMarker("ssh.service"));
    // Tunnel prefixes are matched in lower case only, so "TUN0" is not a tunnel.
    EXPECT_TRUE(D::containsTunnelMarker("utun3"));
    EXPECT_TRUE(D::containsTunnelMarker("ppp0"));
    EXPECT_FALSE(D::containsTunnelMarker("TUN0"));
    EXPECT_FALSE(D::containsTunnelMarker("eth0"));
}

TEST(ProfilerLookup, ForwardAndBackwardSearch) {
    const std::string out =
        "Ethernet:\n"
        "    Type: Ethernet Controller\n"
        "      Vendor ID: 0x8086\n"
        "      BSD name: en0\n"
        "      Kext name: e1000e\n"
        "      Version: 3.1\n"
        "    Type: Other\n"
        "      BSD name: en1\n";
    // The forward search goes down from the line holding the ID to the first line with the key and
    // returns the rest of that line, trimmed.
    EXPECT_EQ(D::getValueFromProfiler(out, "Kext name:", "en0", false), "e1000e");
    // The backward search goes up from the ID to the nearest line with the key, so en0 and en1
    // each get their own Type line.
    EXPECT_EQ(D::getValueFromProfiler(out, "Type:", "en0", true), "Ethernet Controller");
    EXPECT_EQ(D::getValueFromProfiler(out, "Type:", "en1", true), "Other");
    // No "Kext name:" below en1 before the end gives an empty result.
    EXPECT_EQ(D::getValueFromProfiler(out, "Kext name:", "en1", false), "");
    EXPECT_EQ(D::getValueFromProfiler(out, "Type:", "en9", false), "");
    // The first line is never examined backwards, and an ID on it gives nothing.
    EXPECT_EQ(D::getValueFromProfiler("Type: A\nen0\n", "Type:", "en0", true), "");
    EXPECT_EQ(D::getValueFromProfiler("en0 Type: A\n", "Type:", "en0", true), "");
    // Here the ID's own line holds the key; the expected "en0  A" is that whole line with both
    // "Type:" taken out and its ends trimmed.
    EXPECT_EQ(D::getValueFromProfiler("x\nen0 Type: A Type:\n", "Type:", "en0", true), "en0  A");
}

TEST(ServerHelpers, FirstHostThatAnsweredBothProbes) {
    // Builds a server entry with the given host and results of the two probes.
    auto server = [](std::string host, bool tcp, bool icmp) {
        auto s = std::make_shared<ApiServerItem>();
        s->host = std::move(host);
        s->tcpAvailable = tcp;
        s->icmpAvailable = icmp;
        return s;
    };
    EXPECT_EQ(D::getFirstWorkingHost({}), "");
    // Entries are skipped when either probe failed, the host is empty or the pointer is null; the
    // first one left wins, so "c" is never reached.
    EXPECT_EQ(D::getFirstWorkingHost({server("a", true, false), server("", true, true), nullptr,
                                      server("127.0.0.1", true, true), server("c", true, true)}),
              "127.0.0.1");
    EXPECT_EQ(D::firstHostIpVersion({server("127.0.0.1", true, true)}), 4);
    EXPECT_EQ(D::firstHostIpVersion({server("::1", true, true)}), 6);
    // With no working host the version is -2, as for an address that does not parse.
    EXPECT_EQ(D::firstHostIpVersion({server("x", false, true)}), -2);
}

}  // namespace
}  // namespace ratemark
