// The pre-test monitor and the environment report against a fixture host, with
// the subnet sweep recorded instead of sent.
#include <gtest/gtest.h>

#include "RecordingView.h"
#include "host/DeviceInfoHelper.h"
#include "SessionFixtures.h"
#include "records/CertificationDataItem.h"
#include "records/MiscItem.h"
#include "session/EnvironmentReport.h"
#include "session/EnvironmentCheck.h"

namespace ratemark {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Members are built in declaration order, so the fake host exists before ScopedHostSources takes
// it and the recorders exist before any test body runs; they are torn down in reverse when each
// test ends.
class Environment : public ::testing::Test {
protected:
    CleanSessionState clean;
    std::shared_ptr<FakeHostSources> host = desktopHost("198.18.0.10");
    ScopedHostSources installed{host};
    ScopedEnv api{"RATEMARK_API_URL", "https://198.18.0.10/api/macos/"};
    SweepRecorder sweep;
    RecordingView view;

    // Gives the fake host a wg0 interface with a packet-family entry and an IPv4 address, which
    // the tests below expect to be reported as an active VPN named wg0.
    void addVpn() {
        host->addAddress("wg0", kAfPacket, true);
        host->addAddress("wg0", AF_INET, true, "10.66.0.2", "255.255.255.0");
    }
};

// The first CPU sample of 90 is left out, so the average is (4 + 6 + 8) / 3 = 6.0; the log is
// emptied so that the tail check below sees only this run's text.
TEST_F(Environment, MonitorExaminesEverythingAndStoresTheRecord) {
    auto& g = ProgramGlobalVars::sharedInstance();
    g.cpuLoadList.set({90.0, 4.0, 6.0, 8.0});
    g.certLog.set("");

    EnvironmentCheck loading(view);
    // With true the monitor ends on the before-test screen, unlike the false call in the next
    // test, and mainBarrier lets every view update it posted arrive before the view is read.
    const auto cdi = loading.monitorBeforeStart(true);
    mainBarrier();

    ASSERT_TRUE(cdi);
    EXPECT_EQ(g.appCDI.get(), cdi);
    EXPECT_EQ(cdi->interfaceID, "eth0");
    EXPECT_EQ(cdi->interfaceIDSecond, "wlan0");
    EXPECT_EQ(cdi->interfaceType, 6);
    EXPECT_EQ(cdi->interfaceTypeSecond, 71);
    EXPECT_EQ(cdi->interfaceSpeed, 1'000'000'000);
    EXPECT_EQ(cdi->vpnActive, 0);
    EXPECT_TRUE(cdi->fullDuplex);
    EXPECT_EQ(cdi->avgBackgroundTrafficDown, 0);  // fixture counters stand still
    EXPECT_DOUBLE_EQ(cdi->avgCpuUsage, 6.0);      // the last three samples only
    EXPECT_EQ(cdi->arpDynamicCount, 3);
    EXPECT_FALSE(cdi->isCustomServer);
    EXPECT_FALSE(g.niList.get().empty());

    // The whole /24 but its broadcast address, network address first; then two 3-s waits.
    const auto swept = sweep.addresses();
    ASSERT_EQ(swept.size(), 255u);
    EXPECT_EQ(swept.front(), "192.168.1.0");
    EXPECT_EQ(swept.back(), "192.168.1.254");
    EXPECT_EQ(sweep.waits(), (std::vector<std::chrono::milliseconds>{3s, 3s}));

    // Fourteen steps: 0 to 50 by fives, then 60, 90 and 100.
    EXPECT_EQ(view.progressValues,
              (std::vector<int>{0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 60, 90, 100}));
    EXPECT_EQ(view.panelTop, DeviceInfoHelper::getLanguageText("BadanieCzynnikowSrodowiskaPomiarowego"));
    EXPECT_EQ(view.screens, (std::vector<SessionScreen>{SessionScreen::environmentCheck, SessionScreen::beforeTest}));
    EXPECT_EQ(view.hintRows.size(), 6u);
    EXPECT_FALSE(view.offMainQueue);

    // The record's text closes the certification log.
    const std::string log = g.certLog.get();
    // Guards the substr below, which would throw std::out_of_range on a log shorter than the
    // description and its two newlines.
    ASSERT_GE(log.size(), cdi->description().size() + 2);
    EXPECT_EQ(log.substr(log.size() - cdi->description().size() - 2), cdi->description() + "\n\n");
}

TEST_F(Environment, MonitorWithoutSamplesLeavesTheProcessorUnmeasured) {
    // An average over no samples must not read as an idle processor.
    EnvironmentCheck loading(view);
    const auto cdi = loading.monitorBeforeStart(false);
    EXPECT_DOUBLE_EQ(cdi->avgCpuUsage, -1.0);
    EXPECT_FALSE(cdi->isCpuLoadOK());
    mainBarrier();
    EXPECT_EQ(view.screens, (std::vector<SessionScreen>{SessionScreen::environmentCheck}));  // no switch to the before-test screen
}

// With a VPN up, the neighbour count stays at -1 and no address is swept, and the record is not
// accepted as a correct measurement.
TEST_F(Environment, MonitorWithVpnSkipsSweepAndNeighbours) {
    addVpn();
    EnvironmentCheck loading(view);
    const auto cdi = loading.monitorBeforeStart(false);
    EXPECT_EQ(cdi->vpnActive, 1);
    EXPECT_EQ(cdi->VPNInterfaceInfo, "wg0");
    EXPECT_EQ(cdi->arpDynamicCount, -1);
    EXPECT_TRUE(sweep.addresses().empty());
    EXPECT_FALSE(cdi->isCorrectMeasurement());
}

// The two stored settings take the short path: interfaces are read, but there is no progress, no
// sweep and no wait, the VPN stays at -1, and the certification log is left empty.
TEST_F(Environment, MonitorShortPathForACustomServerOnlyReadsInterfaces) {
    LogStore::setUseCustomServer(true);
    LogStore::setDontCheckEnvironment(true);
    auto& g = ProgramGlobalVars::sharedInstance();
    g.certLog.set("");
    EnvironmentCheck loading(view);
    const auto cdi = loading.monitorBeforeStart(true);
    mainBarrier();
    EXPECT_EQ(g.appCDI.get(), cdi);
    EXPECT_EQ(cdi->interfaceID, "eth0");
    EXPECT_EQ(cdi->interfaceSpeed, 1'000'000'000);
    EXPECT_TRUE(cdi->isCustomServer);
    EXPECT_EQ(cdi->vpnActive, -1);  // not examined
    EXPECT_TRUE(sweep.addresses().empty());
    EXPECT_TRUE(sweep.waits().empty());
    EXPECT_TRUE(view.progressValues.empty());
    EXPECT_EQ(view.screens, (std::vector<SessionScreen>{SessionScreen::beforeTest}));
    EXPECT_EQ(g.certLog.get(), "");
}

// The MiscItem starts with stale values to show that they are cleared or overwritten; an empty
// host string means no route probe, and the report waits 3 s once where the monitor waits twice.
TEST_F(Environment, ReportIsResetThenFilled) {
    ProgramGlobalVars::sharedInstance().niList.set(DeviceInfoHelper::getNetworkInterfacesList());
    MiscItem mi;
    mi.traceRouteList = {"left over"};
    mi.mainIpAddress = "left over";
    CertificationDataItem cdi;
    cdi.avgCpuUsage = 12.5;
    cdi.avgBackgroundTrafficUp = 111;
    cdi.avgBackgroundTrafficDown = 222;
    cdi.powerStatus = false;

    EnvironmentReport::populateMiscObject(&mi, "", &cdi);

    EXPECT_TRUE(mi.traceRouteList.empty());  // no host: no route probe
    EXPECT_EQ(mi.interfaceID, "eth0");
    EXPECT_EQ(mi.interfaceType, 6);
    EXPECT_EQ(mi.interfaceTypeSecond, 71);
    EXPECT_EQ(mi.interfaceSpeed, 1'000'000'000);
    EXPECT_EQ(mi.vpnActive, 0);
    EXPECT_EQ(mi.mainIpAddress, "192.168.1.20");
    EXPECT_EQ(mi.mainIpMask, "255.255.255.0");
    EXPECT_EQ(mi.arpDynamicCount, 3);
    EXPECT_FALSE(mi.arpData.empty());
    EXPECT_FALSE(mi.networkInterfaceList.empty());
    EXPECT_FALSE(mi.osName.empty());
    EXPECT_DOUBLE_EQ(mi.avgCpuUsageBeforeTest, 12.5);
    EXPECT_EQ(mi.avgBackgroundTrafficUp, 111);
    EXPECT_EQ(mi.avgBackgroundTrafficDown, 222);
    EXPECT_FALSE(mi.powerStatus);
    EXPECT_EQ(sweep.addresses().size(), 255u);
    EXPECT_EQ(sweep.waits(), (std::vector<std::chrono::milliseconds>{3s}));

    // The conditions record gets the fresh interface figures.
    EXPECT_EQ(cdi.interfaceID, "eth0");
    EXPECT_EQ(cdi.interfaceIDSecond, "wlan0");
    EXPECT_EQ(cdi.vpnActive, 0);
    EXPECT_EQ(cdi.arpDynamicCount, 3);
}

// With a VPN up, the main address, the neighbour table and the sweep are skipped, and the
// conditions record is still told about the VPN.
TEST_F(Environment, ReportWithVpnKeepsAddressAndNeighboursUnset) {
    addVpn();
    MiscItem mi;
    CertificationDataItem cdi;
    EnvironmentReport::populateMiscObject(&mi, "", &cdi);
    EXPECT_EQ(mi.vpnActive, 1);
    EXPECT_EQ(mi.mainIpAddress, "");
    EXPECT_EQ(mi.arpData, "");
    EXPECT_EQ(mi.arpDynamicCount, -1);
    EXPECT_EQ(cdi.vpnActive, 1);
    EXPECT_TRUE(sweep.addresses().empty());
}

// A null for either record makes the call return without writing the other record and without
// querying the fake host at all.
TEST_F(Environment, ReportNeedsBothRecords) {
    MiscItem mi;
    mi.osName = "kept";
    CertificationDataItem cdi;
    EnvironmentReport::populateMiscObject(&mi, "", nullptr);
    EnvironmentReport::populateMiscObject(nullptr, "", &cdi);
    EXPECT_EQ(mi.osName, "kept");
    EXPECT_EQ(cdi.interfaceID, "");
    EXPECT_TRUE(host->calls().empty());
}

// The cases show that leading spaces are skipped, a sign is read, reading stops at the first
// non-digit, text without digits gives 0, and a value too large for int is clamped to 2147483647.
TEST(EnvironmentReportText, LeadingInteger) {
    const std::pair<const char*, int> cases[] = {
        {"7200", 7200}, {"5400 rpm", 5400}, {"Solid State", 0}, {"", 0},
        {"  42x", 42},  {"-3", -3},         {"99999999999", 2147483647},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(EnvironmentReport::leadingInteger(in), want) << in;
}

}  // namespace
}  // namespace ratemark
