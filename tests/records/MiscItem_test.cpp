/*
 * Checks that MiscItem::reset puts every field set here back to its default sentinel and empties
 * each list, and that NetworkInterfaceItem::description renders its fields in a fixed
 * pipe-separated layout. The reset test fills lists, strings, numbers and booleans with
 * non-default values, calls reset once, and then compares each field with its expected default. It
 * reads processList through a reference taken before any assignment.
 */
#include "records/MiscItem.h"

#include <gtest/gtest.h>

#include "records/NetworkInterfaceItem.h"

namespace ratemark {
namespace {

TEST(MiscItem, ResetRestoresDefaultsAndEmptiesListsInPlace) {
    MiscItem misc;
    // The reference is bound before the list is filled, so the checks below see the list the
    // member names after reset.
    std::vector<std::string>& processes = misc.processList;  // a probe may hold the list
    misc.processList = {"a", "b"};
    misc.serviceList = {"s"};
    misc.securityList = {"x"};
    misc.traceRouteList = {"1 hop"};
    misc.networkInterfaceList.push_back(std::make_shared<NetworkInterfaceItem>());
    misc.interfaceID = "eth0";
    misc.interfaceSpeed = 1000;
    misc.avgCpuUsageDownload = 12.5;
    misc.powerStatus = false;
    misc.locationCourse = 10.0;
    misc.correctMeasurement = true;
    misc.uploadBufferSizeSecondInterface = 4;

    misc.reset();

    // The reference still names the member, and the list it sees must be empty after reset.
    EXPECT_EQ(&processes, &misc.processList);
    EXPECT_TRUE(processes.empty());
    EXPECT_TRUE(misc.serviceList.empty());
    EXPECT_TRUE(misc.securityList.empty());
    EXPECT_TRUE(misc.traceRouteList.empty());
    EXPECT_TRUE(misc.networkInterfaceList.empty());
    EXPECT_EQ(misc.interfaceID, "");
    // Numeric fields default to -1 meaning "not measured", apart from the two exceptions checked
    // below.
    EXPECT_EQ(misc.interfaceSpeed, -1);
    EXPECT_EQ(misc.avgCpuUsageDownload, -1.0);
    EXPECT_TRUE(misc.powerStatus);           // the one boolean that starts true
    EXPECT_EQ(misc.locationCourse, 361.0);   // the "no course" sentinel, not -1
    EXPECT_FALSE(misc.correctMeasurement);
    EXPECT_EQ(misc.uploadBufferSizeSecondInterface, -1);
    EXPECT_EQ(misc.debug, -1);
    EXPECT_EQ(misc.timestamp, -1);
}

TEST(NetworkInterfaceItem, Description) {
    // A default item shows empty name, type and BSD fields and three zero MTUs; the MAC label has
    // no space after its colon while the other labels do.
    EXPECT_EQ(NetworkInterfaceItem().description(), "Name:  | Type:  | BSD:  | MAC: | MTU curr;min;max: 0;0;0");
    // As the expected text shows, the first three arguments appear as current, minimum and maximum
    // MTU, and the strings fill the name, BSD, MAC and type slots.
    NetworkInterfaceItem eth(1500, 68, 9000, "Ethernet", "eth0", "aa:bb:cc:dd:ee:ff", "Ethernet");
    EXPECT_EQ(eth.description(),
              "Name: Ethernet | Type: Ethernet | BSD: eth0 | MAC:aa:bb:cc:dd:ee:ff | MTU curr;min;max: 1500;68;9000");
}

}  // namespace
}  // namespace ratemark
