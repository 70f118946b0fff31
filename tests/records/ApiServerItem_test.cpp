/*
 * Checks ApiServerItem's defaults and that copy() gives an independent record with every field.
 * Also checks the static helpers that turn a latitude into the length of a degree and a pair of
 * coordinates into a distance in kilometres.
 */
#include "records/ApiServerItem.h"

#include <cmath>

#include <gtest/gtest.h>

namespace ratemark {
namespace {

TEST(ApiServerItem, FreshRecordHasTheDocumentedDefaults) {
    ApiServerItem s;
    EXPECT_EQ(s.serverID, -1);
    EXPECT_EQ(s.port, 8080);
    EXPECT_FALSE(s.icmpAvailable);
    EXPECT_FALSE(s.tcpAvailable);
    EXPECT_EQ(s.icmpPing, 9999);
    EXPECT_EQ(s.tcpPing, 9999);
    EXPECT_EQ(s.assign, -1);
    EXPECT_EQ(s.distanceFromUserInKm, 0.0);
    // description() joins host and port, so an empty host leaves only the colon and the default
    // port.
    EXPECT_EQ(s.description(), ":8080");
}

TEST(ApiServerItem, CopyTakesEveryFieldAndIsIndependent) {
    ApiServerItem s;
    s.serverID = 77;
    s.host = "198.18.0.7";
    s.port = 5201;
    s.icmpAvailable = true;
    s.tcpAvailable = true;
    s.distanceFromUserInKm = 12.345;
    s.icmpPing = 14;
    s.tcpPing = 21;
    s.name = "Serwer A";
    s.city = "Kraków";
    s.assign = 1;

    auto c = s.copy();
    ASSERT_NE(c.get(), &s);
    EXPECT_EQ(c->serverID, 77);
    EXPECT_EQ(c->host, "198.18.0.7");
    EXPECT_EQ(c->port, 5201);
    EXPECT_TRUE(c->icmpAvailable);
    EXPECT_TRUE(c->tcpAvailable);
    EXPECT_EQ(c->distanceFromUserInKm, 12.345);
    EXPECT_EQ(c->icmpPing, 14);
    EXPECT_EQ(c->tcpPing, 21);
    EXPECT_EQ(c->name, "Serwer A");
    EXPECT_EQ(c->city, "Kraków");
    EXPECT_EQ(c->assign, 1);
    EXPECT_EQ(c->description(), "198.18.0.7:5201");

    // Changing the source after copy() must not reach the copy.
    s.icmpPing = 1;
    s.host = "changed";
    EXPECT_EQ(c->icmpPing, 14);
    EXPECT_EQ(c->host, "198.18.0.7");
}

TEST(ApiServerItem, DegreeLengths) {
    // Only second-argument values 0 (latitude) and 1 (longitude) are measured, while 2 and -1 both
    // give 0. A measured result is 1e6 divided by the metres in one degree, which is the number of
    // degrees spanned by 1000 km at that latitude.
    EXPECT_EQ(ApiServerItem::calculateLonLatDist(50.0, 2), 0.0);
    EXPECT_EQ(ApiServerItem::calculateLonLatDist(50.0, -1), 0.0);
    // At the equator a degree of longitude is 111412.84 - 93.5 + 0.118 metres.
    EXPECT_NEAR(ApiServerItem::calculateLonLatDist(0.0, 1), 1e6 / 111319.458, 1e-9);
    // ... and a degree of latitude 111132.92 - 559.82 + 1.175 - 0.0023 metres.
    EXPECT_NEAR(ApiServerItem::calculateLonLatDist(0.0, 0), 1e6 / 110574.2727, 1e-9);
}

TEST(ApiServerItem, DistanceIsInKilometresWithWholeMetres) {
    struct Case {
        double lon1, lat1, lon2, lat2, want;
    };
    const Case cases[] = {
        {19.0, 50.0, 19.0, 50.0, 0.0},
        // One degree of latitude at 50 N: 111132.92 - 559.82 cos 100° + 1.175 cos 200°
        // - 0.0023 cos 300° = 111229.03 m.
        {19.0, 50.0, 19.0, 51.0, 111.229},
        {19.0, 50.0, 19.0, 49.0, 111.229},
        // One degree of longitude at 50 N: 111412.84 cos 50° - 93.5 cos 150° + 0.118 cos 250°.
        {19.0, 50.0, 20.0, 50.0, 71.696},
    };
    for (const auto& c : cases) {
        // Going one degree north or going one degree south from 50 N both give 111.229 km.
        double km = ApiServerItem::calculateDistanceFromLatLonInKm(c.lon1, c.lat1, c.lon2, c.lat2);
        // A tolerance of 0.0005 km is half a metre, which is as far as rounding to whole metres
        // can move the result.
        EXPECT_NEAR(km, c.want, 0.0005) << c.lon2 << "," << c.lat2;
        // Whole metres: km * 1000 is an integer.
        EXPECT_NEAR(km * 1000.0, std::round(km * 1000.0), 1e-6);
    }
}

}  // namespace
}  // namespace ratemark
