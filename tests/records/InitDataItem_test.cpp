/*
 * Checks that InitDataItem and ResultStatusDataItem read a JSON answer member by member. A member
 * is kept only when it has the expected type and fits. Anything else leaves that member empty or
 * zero without affecting the others. All input goes through parsed(), so malformed text reaches
 * the constructors as a value rather than as an exception.
 */
#include "records/InitDataItem.h"

#include <gtest/gtest.h>

#include "records/ResultStatusDataItem.h"

namespace ratemark {
namespace {

using nlohmann::json;

// With no callback and exceptions turned off, nlohmann::json::parse returns a discarded value for
// bad text instead of throwing.
json parsed(const char* text) { return json::parse(text, nullptr, false); }

// The state of every member in an empty record: optional members hold no value and numbers are
// zero.
void expectEmpty(const InitDataItem& d) {
    EXPECT_FALSE(d.version);
    EXPECT_FALSE(d.stats);
    EXPECT_FALSE(d.key);
    EXPECT_FALSE(d.ip);
    EXPECT_FALSE(d.servers);
    EXPECT_FALSE(d.isp);
    EXPECT_FALSE(d.org);
    EXPECT_EQ(d.lon, 0.0);
    EXPECT_EQ(d.lat, 0.0);
    EXPECT_FALSE(d.status);
    EXPECT_EQ(d.multi, 0);
    EXPECT_EQ(d.sort, 0);
}

TEST(InitDataItem, ReadsEveryMemberOfAWellFormedAnswer) {
    InitDataItem d(parsed(R"({
        "version": "1.2.0", "stats": {"a": 1}, "key": "k3y", "ip": "198.18.0.5",
        "servers": [{"id": 1, "host": "198.18.0.9", "port": 8080}],
        "isp": "Operator S.A.", "org": "Org", "lon": 19.94, "lat": 50.06,
        "status": "OK", "multi": 3, "sort": 1})"));
    EXPECT_EQ(d.version, "1.2.0");
    ASSERT_TRUE(d.stats);
    EXPECT_EQ((*d.stats)["a"], 1);
    EXPECT_EQ(d.key, "k3y");
    EXPECT_EQ(d.ip, "198.18.0.5");
    ASSERT_TRUE(d.servers);
    EXPECT_EQ(d.servers->size(), 1u);
    EXPECT_EQ(d.isp, "Operator S.A.");
    EXPECT_EQ(d.org, "Org");
    EXPECT_DOUBLE_EQ(d.lon, 19.94);
    EXPECT_DOUBLE_EQ(d.lat, 50.06);
    EXPECT_EQ(d.status, "OK");
    EXPECT_EQ(d.multi, 3);
    EXPECT_EQ(d.sort, 1);
}

TEST(InitDataItem, AnythingButAnObjectGivesAnEmptyRecord) {
    // Covers bad text, non-object JSON and a truncated object, all of which must match a
    // default-constructed record.
    for (const char* text : {"not json at all", "[1, 2, 3]", "\"OK\"", "42", "null", "",
                             "{\"status\": \"OK\""}) {
        SCOPED_TRACE(text);
        expectEmpty(InitDataItem(parsed(text)));
    }
    expectEmpty(InitDataItem());
}

TEST(InitDataItem, AWrongTypedMemberStaysEmptyWhileTheOthersAreRead) {
    // Each case spoils one member of an otherwise good answer.
    struct Case {
        const char* member;
        const char* bad;
    };
    // Numbers too large for the member, non-numeric text, arrays, objects, booleans and null are
    // all rejected; a bare 1.2 for version fails because it is a number, not a string.
    const Case cases[] = {
        {"servers", R"("198.18.0.9")"}, {"servers", R"({"id": 1})"},
        {"multi", "1e99"},              {"multi", "-1e99"},
        {"multi", "\"many\""},          {"multi", "[3]"},
        {"multi", "true"},              {"multi", "4294967296"},
        {"sort", "18446744073709551615"}, {"lon", "null"},
        {"lat", "\"north\""},           {"lat", "{}"},
        {"status", "1"},                {"key", "null"},
        {"version", "1.2"},             {"ip", "[\"198.18.0.5\"]"},
        {"stats", "7"},
    };
    const json good = parsed(R"({"version": "1.2.0", "stats": {"a": 1}, "key": "k3y",
        "ip": "198.18.0.5", "servers": [], "isp": "Op", "org": "Org", "lon": 19.5,
        "lat": 50.5, "status": "OK", "multi": 3, "sort": 1})");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " = " + c.bad);
        json doc = good;
        // Only the named member is replaced, so every other expectation below checks that one bad
        // member does not spoil the rest.
        doc[c.member] = parsed(c.bad);
        InitDataItem d(doc);
        const std::string m = c.member;
        EXPECT_EQ(d.version, m == "version" ? std::nullopt : std::optional<std::string>("1.2.0"));
        EXPECT_EQ(d.stats.has_value(), m != "stats");
        EXPECT_EQ(d.key, m == "key" ? std::nullopt : std::optional<std::string>("k3y"));
        EXPECT_EQ(d.ip, m == "ip" ? std::nullopt : std::optional<std::string>("198.18.0.5"));
        EXPECT_EQ(d.servers.has_value(), m != "servers");
        // No case spoils isp, so it must always be read.
        EXPECT_EQ(d.isp, "Op");
        EXPECT_EQ(d.lon, m == "lon" ? 0.0 : 19.5);
        EXPECT_EQ(d.lat, m == "lat" ? 0.0 : 50.5);
        EXPECT_EQ(d.status, m == "status" ? std::nullopt : std::optional<std::string>("OK"));
        EXPECT_EQ(d.multi, m == "multi" ? 0 : 3);
        EXPECT_EQ(d.sort, m == "sort" ? 0 : 1);
    }
}

TEST(InitDataItem, NumbersAcceptNumericTextAndTruncateFractions) {
    // Numeric text, even with spaces around it, is read as a number.
    InitDataItem d(parsed(R"({"multi": " 4 ", "sort": "1", "lon": "19.25", "lat": -7,
                              "status": "OK"})"));
    EXPECT_EQ(d.multi, 4);
    EXPECT_EQ(d.sort, 1);
    EXPECT_EQ(d.lon, 19.25);
    EXPECT_EQ(d.lat, -7.0);

    // Fractions truncate toward zero, so 2.9 becomes 2 and -3.7 becomes -3; nan and the
    // overflowing 1e999 are not finite and give 0.
    InitDataItem f(parsed(R"({"multi": 2.9, "sort": "-3.7", "lon": "nan", "lat": "1e999"})"));
    EXPECT_EQ(f.multi, 2);
    EXPECT_EQ(f.sort, -3);
    EXPECT_EQ(f.lon, 0.0);  // not a finite number
    EXPECT_EQ(f.lat, 0.0);
}

TEST(InitDataItem, ServersAbsentIsNullButAnEmptyArrayIsKept) {
    // A missing servers member leaves the optional empty, while an empty array counts as a present
    // value.
    EXPECT_FALSE(InitDataItem(parsed(R"({"status": "OK"})")).servers);
    auto withEmpty = InitDataItem(parsed(R"({"servers": []})")).servers;
    ASSERT_TRUE(withEmpty);
    EXPECT_TRUE(withEmpty->is_array());
    EXPECT_TRUE(withEmpty->empty());
}

TEST(ResultStatusDataItem, ReadsTheAnswerAndJudgesTheSubmission) {
    ResultStatusDataItem ok(parsed(R"({"id": "r-123", "status": "OK", "integrity": 1})"));
    EXPECT_EQ(ok.resultId, "r-123");
    EXPECT_EQ(ok.status, "OK");
    EXPECT_EQ(ok.integrity, 1);
    // hasResultId needs id to be a non-empty string; an empty, null, numeric or missing id, or an
    // answer that is not an object, gives false.
    EXPECT_TRUE(ok.hasResultId());

    for (const char* text : {R"({"id": "", "status": "OK"})", R"({"status": "ERROR"})",
                             R"({"id": null})", R"({"id": 123})", "[]", "garbage"}) {
        SCOPED_TRACE(text);
        ResultStatusDataItem r(parsed(text));
        EXPECT_FALSE(r.hasResultId());
    }
    // An integrity value too large to hold reads as 0, and id is still read.
    ResultStatusDataItem bad(parsed(R"({"id": "x", "integrity": "1e99"})"));
    EXPECT_EQ(bad.integrity, 0);
    EXPECT_EQ(bad.resultId, "x");
}

}  // namespace
}  // namespace ratemark
