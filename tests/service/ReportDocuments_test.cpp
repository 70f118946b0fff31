/*
 * Checks the text documents ReportDocuments builds from run records: the character filter, the
 * MiscItem report keyed by number strings in a fixed order, the CustomItem settings document, and
 * the array of server IDs taken from ProgramGlobalVars. Outputs are compared as exact strings, so
 * member order and number form (-1 versus -1.0) are both pinned. Most tests build local records.
 * The last one goes through the shared instance, resets its records, and restores the dual flag it
 * changes.
 */
#include "service/ReportDocuments.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "records/ApiServerItem.h"
#include "records/CustomItem.h"
#include "records/MiscItem.h"
#include "records/NetworkInterfaceItem.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {
namespace {

using Json = nlohmann::ordered_json;

// Every member of a freshly reset report, in the document's order (note "50"
// between "27" and "29").
constexpr const char* kDefaultMisc =
    R"({"0":"","1":-1,"3":-1,"4":-1,"5":-1.0,"6":-1.0,"7":-1.0,"8":-1.0,"9":-1.0,"10":-1,)"
    R"("12":[],"13":[],"14":[],"15":[],"16":"","17":"","18":"","19":"","20":-1,"21":"","22":"",)"
    R"("23":-1,"24":"","25":-1,"26":-1,"27":-1,"50":-1,"29":-1,"30":"","31":-1.0,"32":"","33":-1,)"
    R"("34":"","35":"","36":"","37":"","38":-1.0,"39":-1.0,"40":"","41":-1,"42":-1,"43":-1,"44":-1,)"
    R"("45":-1.0,"46":-1.0,"47":"","48":-1,"49":-1,"51":-1.0,"52":-1,"53":-1,"54":-1,"55":-1,)"
    R"("57":false,"58":"","61":-1,"62":-1,"64":false,"66":-1.0,"67":-1.0,"68":"","69":"",)"
    R"("70":false,"78":-1,"79":[],"80":-1.0,"81":-1.0,"82":-1.0,"83":-1.0,"84":-1.0,"85":-1.0,)"
    R"("86":-1.0,"87":-1.0,"88":-1.0,"89":-1.0,"90":-1.0,"91":-1.0,"101":true,"appid":"",)"
    R"("correct_measurement":false,"200":-1.0,"201":-1.0,"202":361.0,"policy_accepted":false})";

// The filter removes only '+', '/', '&' and backslash. Every other byte passes through unchanged,
// including multi-byte UTF-8, '%', quotes and brackets, and an input made only of those four
// characters yields an empty string.
TEST(ReportDocuments, OptimizeJSONStringDropsOnlyTheFourCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"a+b/c&d", "abcd"},
        {"a\\b", "ab"},
        {"++//&&\\\\", ""},
        {"", ""},
        {"zażółć %20 = ? \"q\" ; -_.", "zażółć %20 = ? \"q\" ; -_."},
        {"[12,7]", "[12,7]"},
    };
    // Streaming the input after the expectation names the failing case in the gtest output.
    for (const auto& [in, want] : cases) EXPECT_EQ(ReportDocuments::optimizeJSONString(in), want) << in;
}

TEST(ReportDocuments, ResetReportSerializesEveryMemberInOrder) {
    MiscItem misc;
    misc.processList = {"p"};
    misc.wifiInfoSNR = 30;
    misc.locationCourse = 0.0;
    // The members were first moved off their defaults, so an exact match shows reset() restores
    // them and not just the constructor.
    misc.reset();
    // false selects single-interface mode, so no "1b"/"3b" members appear, matching kDefaultMisc.
    EXPECT_EQ(ReportDocuments::miscToJsonString(misc, false), kDefaultMisc);
}

TEST(ReportDocuments, SecondInterfaceMembersOnlyInDualMode) {
    MiscItem misc;
    const std::string single = ReportDocuments::miscToJsonString(misc, false);
    const std::string dual = ReportDocuments::miscToJsonString(misc, true);
    EXPECT_EQ(single.find("\"1b\""), std::string::npos);
    EXPECT_EQ(single.find("\"3b\""), std::string::npos);
    // On a default record both extra members are -1. Matching this exact substring pins them right
    // after "3" and before "4", not merely their presence.
    EXPECT_NE(dual.find(R"("3":-1,"1b":-1,"3b":-1,"4":-1)"), std::string::npos) << dual;
}

TEST(ReportDocuments, ValuesKeepTheirTypesAndTextsAreFiltered) {
    MiscItem misc;
    misc.interfaceID = "en0";
    misc.interfaceSpeed = 10'000'000'000;  // wider than 32 bits
    misc.wifiInfoRSSI = -67;
    misc.configRamSize = 16.5;
    misc.pretestDownload = 250000.0;
    misc.virtualization = true;
    misc.powerStatus = false;
    misc.osName = "GNU/Linux";
    misc.processList = {"a+b/c&d", "x\\y"};
    misc.serviceList = {"cron"};
    misc.networkInterfaceList = {
        std::make_shared<NetworkInterfaceItem>(1500, 68, 9000, "Wi+Fi", "en0", "aa", "IEEE80211"),
        nullptr,  // a hole in the list is skipped, not dereferenced
        std::make_shared<NetworkInterfaceItem>(1500, 68, 1500, "Ethernet", "en1", "bb", "Ethernet"),
    };

    const std::string text = ReportDocuments::miscToJsonString(misc, false);
    ASSERT_FALSE(text.empty());
    const Json doc = Json::parse(text);
    EXPECT_EQ(doc["0"], "en0");
    // Key "1" carries interfaceSpeed: it must stay an integer with its full 64-bit value, not
    // become a float or be cut down.
    EXPECT_TRUE(doc["1"].is_number_integer());
    EXPECT_EQ(doc["1"].get<std::int64_t>(), 10'000'000'000);
    EXPECT_EQ(doc["26"], -67);
    // Doubles keep a float type even when the value is whole in other members.
    EXPECT_TRUE(doc["31"].is_number_float());
    EXPECT_EQ(doc["31"], 16.5);
    EXPECT_EQ(doc["86"], 250000.0);
    EXPECT_EQ(doc["64"], true);
    // "101" follows powerStatus; its reset default is true.
    EXPECT_EQ(doc["101"], false);
    // Single texts go through the same four-character filter ("GNU/Linux" becomes "GNULinux"), as
    // does each element of the lists checked next.
    EXPECT_EQ(doc["34"], "GNULinux");
    EXPECT_EQ(doc["12"], Json::array({"abcd", "xy"}));
    EXPECT_EQ(doc["79"], Json::array({"cron"}));
    // Each interface becomes name, ID and type joined by spaces, filtered ("Wi+Fi" becomes
    // "WiFi"). The null entry produces no element. Only the first entry, whose ID equals
    // interfaceID, carries the extra suffix.
    EXPECT_EQ(doc["13"], Json::array({"WiFi en0 IEEE80211 (wybrany do testu)", "Ethernet en1 Ethernet"}));
}

TEST(ReportDocuments, NonFiniteNumberGivesEmptyDocument) {
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (double value : bad) {
        MiscItem misc;
        // Any NaN or infinity in a double member makes the whole result an empty string rather
        // than partial or invalid JSON. Two different members are tried for each value.
        misc.avgCpuUsageDownload = value;
        EXPECT_EQ(ReportDocuments::miscToJsonString(misc, false), "") << value;
        MiscItem course;
        course.locationCourse = value;
        EXPECT_EQ(ReportDocuments::miscToJsonString(course, false), "") << value;
    }
}

TEST(ReportDocuments, InvalidUtf8InATextIsReplacedNotFatal) {
    MiscItem misc;
    // 0xFF and 0xFE never occur in valid UTF-8. The document must still parse, and the following
    // element stays intact.
    misc.processList = {std::string("proc\xff\xfe") + "ess", "ok"};
    const std::string text = ReportDocuments::miscToJsonString(misc, false);
    ASSERT_FALSE(text.empty());
    const Json doc = Json::parse(text);
    EXPECT_EQ(doc["12"][0], "proc\xEF\xBF\xBD\xEF\xBF\xBD" "ess");  // U+FFFD per bad byte
    EXPECT_EQ(doc["12"][1], "ok");
}

TEST(ReportDocuments, CustomDocument) {
    CustomItem custom;
    // In the defaults every number is -1 except custom_server at -2, and servers is an empty
    // string.
    EXPECT_EQ(ReportDocuments::customToJsonString(custom),
              R"({"max_servers":-1,"custom_server":-2,"servers":"","dual":-1,"dual_speed":-1,)"
              R"("dual_download":-1,"dual_upload":-1,"sort":-1})");

    custom.maxServers = 3;
    custom.customServer = -1;
    // servers holds array text but is written as a JSON string, not as a nested array.
    custom.servers = "[12,7]";
    custom.dual = 1;
    custom.dualSpeed = 900;
    custom.dualDownload = 0;
    custom.dualUpload = 1;
    custom.sort = 1;
    EXPECT_EQ(ReportDocuments::customToJsonString(custom),
              R"({"max_servers":3,"custom_server":-1,"servers":"[12,7]","dual":1,"dual_speed":900,)"
              R"("dual_download":0,"dual_upload":1,"sort":1})");
}

// reachable sets ICMP and TCP availability together, and the host is fixed.
ApiServerItemPtr server(std::int64_t id, bool reachable = true, std::int64_t assign = 0) {
    auto s = std::make_shared<ApiServerItem>();
    s->serverID = id;
    s->host = "127.0.0.1";
    s->icmpAvailable = reachable;
    s->tcpAvailable = reachable;
    s->assign = assign;
    return s;
}

TEST(ReportDocuments, ServersListNamesEachRecordUsedOnce) {
    auto a = server(12);
    auto b = server(7);
    auto twinOfA = server(12);  // equal content, another record
    struct Case {
        const char* name;
        std::vector<ApiServerItemPtr> servers;
        std::int32_t maxServers;
        std::int32_t customID;
        std::string want;
    };
    const Case cases[] = {
        {"no streams", {a, b}, 0, -1, "[]"},
        {"streams 0 and 2 share a record", {a, b}, 3, -1, "[12,7]"},
        {"round robin over the first n", {a, b, server(3)}, 2, -1, "[12,7]"},
        {"equal content is not the same record", {a, twinOfA}, 2, -1, "[12,12]"},
        {"picked server", {a, b}, 3, 7, "[7]"},
        {"no usable server: a fresh empty record per stream", {server(5, false)}, 2, -1, "[-1,-1]"},
        {"a huge count from the service stays bounded", {a, b}, 2'000'000'000, -1, "[12,7]"},
    };
    for (const auto& c : cases) {
        // A fresh ProgramGlobalVars per case keeps the cases apart from each other and from the
        // shared instance.
        ProgramGlobalVars vars;
        vars.serversToTest.set(c.servers);
        vars.taskMaxServers = c.maxServers;
        vars.taskCustomID = c.customID;
        EXPECT_EQ(ReportDocuments::serversListToJsonArray(vars), c.want) << c.name;
    }
}

TEST(ReportDocuments, SharedStateOverloadsReadTheRunRecords) {
    auto& vars = ProgramGlobalVars::sharedInstance();
    ASSERT_TRUE(vars.appMisc);
    ASSERT_TRUE(vars.appCustom);
    vars.appMisc->reset();
    vars.appCustom->reset();
    // The parameterless overloads read the shared records and dual flag. Forcing taskDual off
    // keeps "1b"/"3b" out, and the saved value is put back afterwards.
    const bool dual = vars.taskDual;
    vars.taskDual = false;
    EXPECT_EQ(ReportDocuments::miscToJsonString(), kDefaultMisc);
    EXPECT_EQ(ReportDocuments::customToJsonString(), ReportDocuments::customToJsonString(CustomItem()));
    vars.taskDual = dual;
}

}  // namespace
}  // namespace ratemark
