/*
 * Checks CertificationDataItem's verdict on whether a measurement qualifies, its reset state, its
 * Polish log text and its copy, along with CustomItem's reset. Each verdict case starts from
 * good(), which passes every check, and changes one field, so a failure points to that field's
 * rule.
 */
#include "records/CertificationDataItem.h"

#include <functional>

#include <gtest/gtest.h>

#include "records/CustomItem.h"

namespace ratemark {
namespace {

// A record that passes every check; each case spoils one thing.
CertificationDataItem good() {
    CertificationDataItem c;
    c.interfaceID = "eth0";
    c.interfaceType = 6;
    c.interfaceSpeed = 1000000000;
    c.avgCpuUsage = 5.0;
    c.avgBackgroundTrafficDown = 1000;
    c.avgBackgroundTrafficUp = 1000;
    c.vpnActive = 0;
    c.fullDuplex = true;
    c.virtualization = false;
    c.powerStatus = true;
    return c;
}

TEST(CertificationDataItem, VerdictAtTheBoundaries) {
    struct Case {
        const char* what;
        std::function<void(CertificationDataItem&)> change;
        bool correct;
    };
    // Limits shown by the cases: Ethernet speed of at least 1000000000, CPU load in [0, 20),
    // background traffic in [0, 1000000) in each direction, vpnActive exactly 0 (the unexamined -1
    // fails too), full duplex, no virtualization and mains power.
    const Case cases[] = {
        {"all good", [](auto&) {}, true},
        {"speed 999999999", [](auto& c) { c.interfaceSpeed = 999999999; }, false},
        {"wifi", [](auto& c) { c.interfaceType = 71; }, false},
        {"cpu 19.99", [](auto& c) { c.avgCpuUsage = 19.99; }, true},
        {"cpu 20.0", [](auto& c) { c.avgCpuUsage = 20.0; }, false},
        {"cpu 0.0", [](auto& c) { c.avgCpuUsage = 0.0; }, true},
        {"cpu -1", [](auto& c) { c.avgCpuUsage = -1.0; }, false},
        {"traffic 999999 both",
         [](auto& c) { c.avgBackgroundTrafficDown = c.avgBackgroundTrafficUp = 999999; }, true},
        {"traffic down 1000000", [](auto& c) { c.avgBackgroundTrafficDown = 1000000; }, false},
        {"traffic up 1000000", [](auto& c) { c.avgBackgroundTrafficUp = 1000000; }, false},
        {"traffic up -1", [](auto& c) { c.avgBackgroundTrafficUp = -1; }, false},
        {"traffic down -1", [](auto& c) { c.avgBackgroundTrafficDown = -1; }, false},
        {"vpn found", [](auto& c) { c.vpnActive = 1; }, false},
        {"vpn not examined", [](auto& c) { c.vpnActive = -1; }, false},
        {"half duplex", [](auto& c) { c.fullDuplex = false; }, false},
        {"virtual machine", [](auto& c) { c.virtualization = true; }, false},
        {"on battery", [](auto& c) { c.powerStatus = false; }, false},
    };
    for (const auto& c : cases) {
        auto r = good();
        c.change(r);
        EXPECT_EQ(r.isCorrectMeasurement(), c.correct) << c.what;
    }

    // A Wi-Fi record with speed 1 still passes the speed check, which is why the speed case above
    // keeps the Ethernet type in order to fail.
    CertificationDataItem wifi = good();
    wifi.interfaceType = 71;
    wifi.interfaceSpeed = 1;
    EXPECT_TRUE(wifi.isInterfaceWifi());
    EXPECT_TRUE(wifi.isInterfaceSpeedOK());  // the speed rule only binds Ethernet
    EXPECT_FALSE(wifi.isInterfaceEthernet());
}

TEST(CertificationDataItem, ResetRecordIsNotACorrectMeasurement) {
    CertificationDataItem c = good();
    c.VPNInterfaceInfo = "tun0";
    // reset() clears the strings and leaves CPU, traffic and VPN at values that fail their checks,
    // while power returns to the passing state.
    c.reset();
    EXPECT_FALSE(c.isCorrectMeasurement());
    EXPECT_FALSE(c.isVpnOK());
    EXPECT_FALSE(c.isCpuLoadOK());
    EXPECT_FALSE(c.isCrossTrafficOK());
    EXPECT_TRUE(c.isPowerLineStatusOK());
    EXPECT_EQ(c.VPNInterfaceInfo, "");
    EXPECT_EQ(c.interfaceID, "");
}

TEST(CertificationDataItem, LogTextOfAResetRecord) {
    // Speed prints as whole Mb/s padded to two digits, and traffic prints divided by 1000 with two
    // decimals, so a small negative reset value reads -0.00.
    EXPECT_EQ(CertificationDataItem().description(),
              "ID interfejsu: \n"
              "Prędkość: 00 Mb/s\n"
              "Typ: -1\n"
              "ARP Dynamiczne: -1\n"
              "Ruch na interfejsie (download): -0.00 kb/s\n"
              "Ruch na interfejsie (upload): -0.00 kb/s\n"
              "Średnie obciążenie CPU: -1.00%\n"
              "VPN: 0\n"
              "Full Duplex: 0\n"
              "Wirtualizacja: 0\n"
              "Zasilanie: 1\n");
}

TEST(CertificationDataItem, LogTextOfAFilledRecord) {
    CertificationDataItem c = good();
    c.interfaceSpeed = 2500999999;  // truncated to whole Mb/s
    c.arpDynamicCount = 3;
    // Traffic is printed in kb/s with two decimals: 123456 gives 123.46 and 5 gives 0.01.
    c.avgBackgroundTrafficDown = 123456;
    c.avgBackgroundTrafficUp = 5;
    // 12.346 rounds to 12.35 in the output.
    c.avgCpuUsage = 12.346;
    c.vpnActive = 1;
    c.virtualization = true;
    c.powerStatus = false;
    EXPECT_EQ(c.description(),
              "ID interfejsu: eth0\n"
              "Prędkość: 2500 Mb/s\n"
              "Typ: 6\n"
              "ARP Dynamiczne: 3\n"
              "Ruch na interfejsie (download): 123.46 kb/s\n"
              "Ruch na interfejsie (upload): 0.01 kb/s\n"
              "Średnie obciążenie CPU: 12.35%\n"
              "VPN: 1\n"
              "Full Duplex: 1\n"
              "Wirtualizacja: 1\n"
              "Zasilanie: 0\n");
    // 5000000 is 5 Mb/s, padded to two digits as 05.
    c.interfaceSpeed = 5000000;
    EXPECT_NE(c.description().find("Prędkość: 05 Mb/s\n"), std::string::npos);
}

TEST(CertificationDataItem, CopyIsIndependent) {
    CertificationDataItem c = good();
    // The copy must keep the original's values when the source changes afterwards.
    auto copy = c.copy();
    c.interfaceID = "wlan0";
    c.vpnActive = 1;
    EXPECT_EQ(copy->interfaceID, "eth0");
    EXPECT_TRUE(copy->isCorrectMeasurement());
}

TEST(CustomItem, ResetRestoresTheNotSetValues) {
    CustomItem item;
    item.maxServers = 3;
    item.customServer = 12;
    item.servers = "[1,2]";
    item.dual = item.dualSpeed = item.dualDownload = item.dualUpload = item.sort = 1;
    item.reset();
    // reset() sets -1 as the not-set value for each number except customServer, which uses -2.
    EXPECT_EQ(item.maxServers, -1);
    EXPECT_EQ(item.customServer, -2);
    EXPECT_EQ(item.servers, "");
    EXPECT_EQ(item.dual, -1);
    EXPECT_EQ(item.dualSpeed, -1);
    EXPECT_EQ(item.dualDownload, -1);
    EXPECT_EQ(item.dualUpload, -1);
    EXPECT_EQ(item.sort, -1);
}

}  // namespace
}  // namespace ratemark
