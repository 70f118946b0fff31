/*
 * Tests how Catalogue is built from JSON text, from a file, or from a bare list of stream ports,
 * and how parseCommandLine fills ServerConfig. Each refusal must come with an error text naming
 * the offending part, which the tests match by fragment. The demo-catalogue test reads the
 * catalogue shipped in the source tree through RATEMARK_SOURCE_DIR. The command-line tests cover
 * both "--flag value" and "--flag=value", switches, the default stream port and a set of bad
 * usages that must each leave a non-empty error.
 */
#include "Catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ServerConfig.h"
#include "fixtures.h"

using ratemark::server::Catalogue;
using ratemark::server::parseCommandLine;

TEST(Catalogue, RefusesUnusableFilesWithAClearReason) {
    // Each pair is a catalogue text and a fragment its error must contain: a non-object, a missing
    // servers list, a string id, an empty host, a port above 65535, a fractional longitude where
    // valid entries give integers, and a string "multi".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[]", "not a JSON object"},
        {"{", "not a JSON object"},
        {"{}", "\"servers\""},
        {R"({"servers":[{"id":"1","host":"h","port":1,"name":"","city":"","longitude":0,"latitude":0,"assign":1}]})",
         "servers[0].id"},
        {R"({"servers":[{"id":1,"host":"","port":1,"name":"","city":"","longitude":0,"latitude":0,"assign":1}]})",
         "host is empty"},
        {R"({"servers":[{"id":1,"host":"h","port":70000,"name":"","city":"","longitude":0,"latitude":0,"assign":1}]})",
         "port"},
        {R"({"servers":[{"id":1,"host":"h","port":1,"name":"","city":"","longitude":19.5,"latitude":0,"assign":1}]})",
         "longitude"},
        {R"({"servers":[],"multi":"3"})", "\"multi\""},
    };
    for (const auto& [text, why] : cases) {
        std::string error;
        EXPECT_FALSE(Catalogue::fromText(text, error)) << text;
        EXPECT_NE(error.find(why), std::string::npos) << text << " -> " << error;
    }
    std::string error;
    // A file that cannot be opened is reported as "cannot read".
    EXPECT_FALSE(Catalogue::load("/nonexistent/catalogue.json", error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

TEST(Catalogue, TheShippedDemoCatalogueLoads) {
    std::string error;
    auto path =
        std::filesystem::path(RATEMARK_SOURCE_DIR) / "resources/data/catalogue.json";
    auto catalogue = Catalogue::load(path.string(), error);
    ASSERT_TRUE(catalogue) << error;
    const auto& doc = catalogue->document();
    EXPECT_EQ(doc["version"], "1.0.0");
    ASSERT_EQ(doc["servers"].size(), 3u);
    // Every server in the demo catalogue is on loopback.
    for (const auto& s : doc["servers"]) EXPECT_EQ(s["host"], "127.0.0.1");
}

TEST(Catalogue, WithoutAFileEveryStreamPortIsAServer) {
    // Servers are numbered from 1 in port order, so the second port gets id 2.
    auto catalogue = Catalogue::forPorts("127.0.0.1", {18081, 18082});
    // The init answer carries the given key and peer address with status OK.
    auto answer = catalogue.initAnswer("k", "::1");
    ASSERT_EQ(answer["servers"].size(), 2u);
    EXPECT_EQ(answer["servers"][1]["port"], 18082);
    EXPECT_EQ(answer["servers"][1]["id"], 2);
    EXPECT_EQ(answer["key"], "k");
    EXPECT_EQ(answer["ip"], "::1");
    EXPECT_EQ(answer["status"], "OK");
}

TEST(ServerCommandLine, ReadsEveryFlag) {
    // Both "--flag value" and "--flag=value" forms are accepted, and repeated --stream-port flags
    // accumulate.
    auto cl = parseCommandLine({"--stream-port",
                                "18081",
                                "--stream-port=18082",
                                "--api-port",
                                "0",
                                "--bind",
                                "127.0.0.1",
                                "--catalogue",
                                "c.json",
                                "--results-db",
                                "r.db",
                                "--close-after-bytes",
                                "100000",
                                "--silent",
                                "--probe-answer",
                                "OK",
                                "--probe-delay-ms",
                                "250",
                                "--quiet",
                                "--idle-timeout-ms",
                                "900",
                                "--first-line-timeout-ms",
                                "80",
                                "--max-connections",
                                "10",
                                "--threads",
                                "3"});
    ASSERT_EQ(cl.error, "");
    const auto& c = cl.config;
    EXPECT_EQ(c.streamPorts, (std::vector<std::uint16_t>{18081, 18082}));
    EXPECT_EQ(c.apiPort, 0);
    EXPECT_EQ(c.bindAddress, "127.0.0.1");
    EXPECT_EQ(c.cataloguePath, "c.json");
    EXPECT_EQ(c.resultsDbPath, "r.db");
    EXPECT_EQ(c.closeAfterBytes, 100000u);
    EXPECT_TRUE(c.silent);
    EXPECT_EQ(c.probeAnswer, "OK");
    EXPECT_EQ(c.probeDelay.count(), 250);
    // --quiet turns logging off.
    EXPECT_FALSE(c.log);
    EXPECT_EQ(c.idleTimeout.count(), 900);
    EXPECT_EQ(c.firstLineTimeout.count(), 80);
    EXPECT_EQ(c.maxConnections, 10u);
    EXPECT_EQ(c.ioThreads, 3);
    // With no flags at all, the effective stream ports fall back to 8080.
    EXPECT_EQ(parseCommandLine({}).config.effectiveStreamPorts(),
              (std::vector<std::uint16_t>{8080}));
    EXPECT_TRUE(parseCommandLine({"--help"}).help);
}

TEST(ServerCommandLine, RefusesBadUsage) {
    // A missing value, ports out of range or with trailing text, an unknown flag, a value on a
    // switch, an empty probe answer, exponent notation and a stray positional argument must each
    // fail.
    const std::vector<std::vector<std::string>> cases = {
        {"--stream-port"},
        {"--stream-port", "65536"},
        {"--stream-port", "-1"},
        {"--api-port", "80x"},
        {"--bogus"},
        {"--silent=1"},
        {"--probe-answer", ""},
        {"--probe-delay-ms", "1e3"},
        {"stray"},
    };
    for (const auto& args : cases) EXPECT_NE(parseCommandLine(args).error, "") << args[0];
}
