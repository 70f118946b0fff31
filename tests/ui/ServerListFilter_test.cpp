#include "ui/ServerListFilter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "records/ApiServerItem.h"

namespace ratemark::ui {
namespace {

ApiServerItemPtr server(std::int64_t id, const std::string& name, const std::string& city,
                        double km) {
    auto item = std::make_shared<ApiServerItem>();
    item->serverID = id;
    item->name = name;
    item->city = city;
    item->distanceFromUserInKm = km;
    return item;
}

std::vector<std::int64_t> ids(const std::vector<ApiServerItemPtr>& list) {
    std::vector<std::int64_t> out;
    for (const auto& item : list) out.push_back(item->serverID);
    return out;
}

TEST(ServerListFilterTest, FoldsToUpperCaseAscii) {
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"warszawa 2", "WARSZAWA 2"},
        {"ąćęłńóśźż", "ACELNOSZZ"},
        {"ĄĆĘŁŃÓŚŹŻ", "ACELNOSZZ"},
        {"Łódź", "LODZ"},
        {"Zürich Straße", "ZURICH STRASSE"},
        {"Ærø Øst", "AERO OST"},
        {"Cafe\xCC\x81", "CAFE"},  // combining acute accent dropped
        {"Моск", "????"},          // no Latin form: one mark per letter
        {"a\xFF"
         "b",
         "A?B"},             // a stray byte is not text
        {"x\xC3", "X?"},     // truncated sequence at the end
        {"\xC0\xAF", "??"},  // overlong form
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServerListFilter::foldForSearch(c.in), c.want) << c.in;
    }
}

TEST(ServerListFilterTest, AutomaticEntryFirstAndNeverFiltered) {
    const std::vector<ApiServerItemPtr> servers = {
        server(11, "NETIA KRAKÓW", "Kraków", 250.4),
        server(12, "Orange", "Łódź", 120.0),
        server(13, "Vectra", "Gdańsk", -1.0),
    };
    const auto automatic = ServerListFilter::automaticEntry("Automatycznie", "najlepszy");
    const struct {
        const char* search;
        std::vector<std::int64_t> want;
    } cases[] = {
        {"", {-1, 11, 12, 13}},                       // empty search keeps every server, in order
        {"krak", {-1, 11}},                           // lower case finds a name in capitals
        {"lodz", {-1, 12}},                           // plain letters find a city with diacritics
        {"GDAŃSK", {-1, 13}},                         // and the other way round
        {"ŁÓDŹ", {-1, 12}},     {"o", {-1, 11, 12}},  // name or city
        {"automat", {-1}},                            // the automatic entry appears once...
        {"zzz", {-1}},                                // ...and never goes away
    };
    for (const auto& c : cases) {
        const auto list = ServerListFilter::buildList(servers, c.search, automatic);
        EXPECT_EQ(ids(list), c.want) << c.search;
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.front(), automatic);
    }
}

TEST(ServerListFilterTest, AutomaticEntryHasNoServerAndNoDistance) {
    const auto automatic = ServerListFilter::automaticEntry("A", "B");
    EXPECT_EQ(automatic->serverID, -1);
    EXPECT_EQ(automatic->name, "A");
    EXPECT_EQ(automatic->city, "B");
    EXPECT_EQ(ServerListFilter::distanceText(automatic->distanceFromUserInKm), "");
}

TEST(ServerListFilterTest, DistanceShownOnlyWhenKnown) {
    const struct {
        double km;
        const char* want;
    } cases[] = {
        {0.0, "~0 km"}, {12.4, "~12 km"}, {1234.6, "~1235 km"},
        {-1.0, ""},     {-0.2, ""},       {std::nan(""), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ServerListFilter::distanceText(c.km), c.want) << c.km;
}

}  // namespace
}  // namespace ratemark::ui
