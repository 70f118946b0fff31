/*
 * Checks how ServerCatalogue::setApiServerItemData turns one catalogue JSON entry into an
 * ApiServerItem pointer or an empty result, and checks isPlausibleHost. The tests cover member
 * mapping, the distance from the user, entries rejected for their host or port, and members given
 * with the wrong type. The distance reads the shared ProgramGlobalVars singleton. The fixture
 * therefore writes the user's position and the init answer there, and TearDown restores the
 * unknown marks (longitude 181, latitude 91) and an empty init answer.
 */
#include "state/ServerCatalogue.h"

#include <gtest/gtest.h>

#include "records/ApiServerItem.h"
#include "records/InitDataItem.h"

namespace ratemark {
namespace {

using nlohmann::json;

// Each test sets the user's location and the init answer; put them back.
class ServerCatalogueTest : public ::testing::Test {
protected:
    // A reference to the one shared instance, so every write here is seen by the code under test
    // and stays in place until TearDown undoes it.
    ProgramGlobalVars& vars = ProgramGlobalVars::sharedInstance();
    void TearDown() override {
        vars.userLon = 181.0;
        vars.userLat = 91.0;
        vars.appIDI.set(nullptr);
    }
    void setInitAnswer(double lon, double lat) {
        auto idi = std::make_shared<InitDataItem>();
        idi->lon = lon;
        idi->lat = lat;
        vars.appIDI.set(idi);
    }
};

// 19.0 E, 50.0 N in the catalogue's 1e-7 degree units.
json entryAt19E50N() {
    return json{{"id", 12},          {"host", "198.18.0.12"}, {"port", 8080},
                {"name", "Serwer"},  {"city", "Kraków"},      {"assign", 1},
                {"longitude", 190000000}, {"latitude", 500000000}};
}

TEST_F(ServerCatalogueTest, MapsEveryMember) {
    auto s = ServerCatalogue::setApiServerItemData(entryAt19E50N(), false);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->serverID, 12);
    EXPECT_EQ(s->host, "198.18.0.12");
    EXPECT_EQ(s->port, 8080);
    EXPECT_EQ(s->name, "Serwer");
    EXPECT_EQ(s->city, "Kraków");
    EXPECT_EQ(s->assign, 1);
    // The probes fill these later.
    EXPECT_FALSE(s->icmpAvailable);
    EXPECT_FALSE(s->tcpAvailable);
    EXPECT_EQ(s->icmpPing, 9999);
    EXPECT_EQ(s->tcpPing, 9999);
}

TEST_F(ServerCatalogueTest, DistanceFromTheUserOrTheInitAnswer) {
    struct Case {
        const char* what;
        double userLon, userLat;
        bool haveInit;
        double initLon, initLat;
        double want;
    };
    const Case cases[] = {
        {"unknown location, no init answer", 181.0, 91.0, false, 0, 0, 0.0},
        {"known location but no init answer", 19.0, 51.0, false, 0, 0, 0.0},
        {"user at the server", 19.0, 50.0, true, 0, 0, 0.0},
        {"user one degree north", 19.0, 51.0, true, 0, 0, 111.229},
        {"unknown location: the init answer's position", 181.0, 91.0, true, 19.0, 51.0, 111.229},
        {"only the longitude known counts as unknown", 19.0, 91.0, true, 19.0, 50.0, 0.0},
        {"only the latitude known counts as unknown", 181.0, 51.0, true, 19.0, 50.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vars.userLon = c.userLon;
        vars.userLat = c.userLat;
        // Each case sets or clears the init answer itself, because all cases run inside one test
        // and TearDown only runs after the last of them.
        if (c.haveInit) setInitAnswer(c.initLon, c.initLat);
        else vars.appIDI.set(nullptr);
        auto s = ServerCatalogue::setApiServerItemData(entryAt19E50N(), false);
        ASSERT_TRUE(s);
        EXPECT_NEAR(s->distanceFromUserInKm, c.want, 0.0005);
    }
}

// A longitude or latitude that is null, text or an array is not an error. The entry is still
// accepted with its id, and only the distance keeps its default of 0, even though both the user
// and the init positions are set.
TEST_F(ServerCatalogueTest, UnknownServerPositionLeavesTheDistanceUnset) {
    vars.userLon = 19.0;
    vars.userLat = 51.0;
    setInitAnswer(19.0, 51.0);
    for (const char* member : {"longitude", "latitude"}) {
        for (const json& bad : {json(nullptr), json("north"), json::array()}) {
            json e = entryAt19E50N();
            e[member] = bad;
            auto s = ServerCatalogue::setApiServerItemData(e, false);
            ASSERT_TRUE(s) << member << " = " << bad.dump();
            EXPECT_EQ(s->distanceFromUserInKm, 0.0) << member << " = " << bad.dump();
            EXPECT_EQ(s->serverID, 12);
        }
    }
}

// Every case must give an empty result. The entry must be an object, and the host a non-empty
// string with no spaces, line feeds, shell characters or leading dash. The port must be from 1 to
// 65535, given as a number or as digits.
TEST_F(ServerCatalogueTest, EntriesThatCannotBeAServerAreSkipped) {
    const std::pair<const char*, json> cases[] = {
        {"not an object", json::array({1, 2})},
        {"null", json(nullptr)},
        {"no host", json{{"id", 1}, {"port", 8080}}},
        {"empty host", json{{"host", ""}, {"port", 8080}}},
        {"host as number", json{{"host", 198}, {"port", 8080}}},
        {"host with a space", json{{"host", "a b"}, {"port", 8080}}},
        {"host with shell text", json{{"host", "x;reboot"}, {"port", 8080}}},
        {"host with a substitution", json{{"host", "$(id)"}, {"port", 8080}}},
        {"host like an option", json{{"host", "-oProxy"}, {"port", 8080}}},
        {"host with a line feed", json{{"host", "h\nx"}, {"port", 8080}}},
        {"no port", json{{"host", "198.18.0.1"}}},
        {"port 0", json{{"host", "198.18.0.1"}, {"port", 0}}},
        {"port 70000", json{{"host", "198.18.0.1"}, {"port", 70000}}},
        {"port -1", json{{"host", "198.18.0.1"}, {"port", -1}}},
        {"port as array", json{{"host", "198.18.0.1"}, {"port", json::array({8080})}}},
        {"port as words", json{{"host", "198.18.0.1"}, {"port", "eighty"}}},
    };
    for (const auto& [what, entry] : cases)
        EXPECT_FALSE(ServerCatalogue::setApiServerItemData(entry, false)) << what;
}

// With the custom flag true, a text id is parsed ("0" gives 0), a missing assign gives -1, a
// missing name gives an empty string, and description() shows host:port. Without the flag, an
// unreadable id gives -1, a non-string name or a null city gives an empty string, and assign given
// as the text "1" is still read as 1.
TEST_F(ServerCatalogueTest, LenientMembers) {
    // The user-entered server arrives with its id as text.
    auto custom = ServerCatalogue::setApiServerItemData(
        json{{"id", "0"}, {"host", "::1"}, {"port", "9000"}}, true);
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->serverID, 0);
    EXPECT_EQ(custom->port, 9000);
    EXPECT_EQ(custom->assign, -1);
    EXPECT_EQ(custom->name, "");
    EXPECT_EQ(custom->description(), "::1:9000");

    auto odd = ServerCatalogue::setApiServerItemData(
        json{{"id", "abc"}, {"host", "srv-1.example"}, {"port", 65535}, {"name", 5},
             {"city", nullptr}, {"assign", "1"}},
        false);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->serverID, -1);
    EXPECT_EQ(odd->port, 65535);
    EXPECT_EQ(odd->name, "");
    EXPECT_EQ(odd->city, "");
    EXPECT_EQ(odd->assign, 1);

    // Hosts with an IPv6 zone, brackets, an underscore or a bare name all pass the host check.
    for (const char* host : {"fe80::1%eth0", "[2001:db8::1]", "node_7.example.net", "localhost"})
        EXPECT_TRUE(ServerCatalogue::isPlausibleHost(host)) << host;
}

}  // namespace
}  // namespace ratemark
