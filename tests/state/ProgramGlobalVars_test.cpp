/*
 * Tests the program-wide state: the defaults of a fresh object, the shared instance, the upload
 * packets, the random string and clock helpers, the speed-to-angle curve, the choice and naming of
 * a test server, and the values kept in the settings store. A global gtest environment points the
 * configuration folder at a temporary directory before any test runs, so the store's path is fixed
 * inside it. Tests that change the shared instance derive from SharedStateTest, whose TearDown
 * puts back the fields they touch.
 */
#include "state/ProgramGlobalVars.h"

#include <cmath>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/UserDefaults.h"
#include "records/ApiServerItem.h"
#include "records/CertificationDataItem.h"
#include "records/CustomItem.h"
#include "records/InitDataItem.h"
#include "records/MiscItem.h"

namespace ratemark {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// The persisted values go through the process-wide store, which fixes its
// path on first use: point the configuration folder at a sandbox before any
// test runs, so no test ever writes the developer's own settings.
class ConfigSandbox : public ::testing::Environment {
public:
    // Runs while gSandbox is initialised at load time, before any test and so before the settings
    // store first picks its path.
    ConfigSandbox() { ::setenv("XDG_CONFIG_HOME", dir_.str().c_str(), 1); }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
};
// gtest takes ownership of the environment; the pointer is kept so the persistence test can check
// the store's path lies under the sandbox.
ConfigSandbox* const gSandbox =
    static_cast<ConfigSandbox*>(::testing::AddGlobalTestEnvironment(new ConfigSandbox));

// Builds a server with a host derived from its id; assign defaults to -1, so a server given assign
// 1 stands out as assigned.
ApiServerItemPtr server(std::int64_t id, bool icmp, bool tcp, std::int64_t assign = -1) {
    auto s = std::make_shared<ApiServerItem>();
    s->serverID = id;
    s->host = "198.18.0." + std::to_string(id);
    s->icmpAvailable = icmp;
    s->tcpAvailable = tcp;
    s->assign = assign;
    s->city = "City" + std::to_string(id);
    s->name = "Name" + std::to_string(id);
    return s;
}

// Restores the shared fields a test changes.
class SharedStateTest : public ::testing::Test {
protected:
    ProgramGlobalVars& vars = ProgramGlobalVars::sharedInstance();
    void TearDown() override {
        // Back to the defaults a fresh object holds: no servers, no picked id (-1) and no limit
        // (0).
        vars.serversToTest.set({});
        vars.taskCustomID = -1;
        vars.taskMaxServers = 0;
        vars.lang.set(savedLang_);
    }

private:
    // Captured when the fixture is built, before the test body can change the language.
    std::string savedLang_ = ProgramGlobalVars::sharedInstance().lang.get();
};

// Builds its own object rather than the shared one, so earlier tests cannot have changed these
// values.
TEST(ProgramGlobalVars, ANewStateHoldsEveryDefault) {
    ProgramGlobalVars v;
    EXPECT_EQ(v.appIdentifier.get(), "5423");
    EXPECT_FALSE(v.debugMode);
    EXPECT_FALSE(v.version.get().empty());
    EXPECT_TRUE(v.lang.get() == "pl" || v.lang.get() == "en");
    for (double r : {v.preDownloadResult.load(), v.preUploadResult.load(),
                     v.downloadResult.load(), v.uploadResult.load()})
        EXPECT_EQ(r, -1.0);
    ASSERT_TRUE(v.appCDI.get());
    EXPECT_EQ(v.appCDI.get()->vpnActive, -1);  // a freshly reset record
    EXPECT_FALSE(v.appIDI.get());
    EXPECT_TRUE(v.niList.get().empty());
    EXPECT_TRUE(v.serversToTest.get().empty());
    ASSERT_TRUE(v.appMisc);
    ASSERT_TRUE(v.appCustom);
    EXPECT_EQ(v.appCustom->customServer, -2);
    EXPECT_FALSE(v.hostIcmpPingerDownload.get());
    EXPECT_FALSE(v.TEST_FORCE_STOP);
    EXPECT_TRUE(v.cpuLoadList.get().empty());
    EXPECT_EQ(v.appLog.get(), "");
    EXPECT_EQ(v.certLog.get(), "");
    EXPECT_EQ(v.taskMaxServers, 0);
    EXPECT_EQ(v.taskCustomID, -1);
    EXPECT_EQ(v.taskDualSpeed, 0);
    for (int b : {v.downloadBufferSizeFirstInterface.load(), v.uploadBufferSizeFirstInterface.load(),
                  v.downloadBufferSizeSecondInterface.load(),
                  v.uploadBufferSizeSecondInterface.load()})
        EXPECT_EQ(b, -1);
    EXPECT_EQ(v.totalDownloadThreadsCountFirstInterface, 0);
    // The location reads "unknown" until the first fix.
    EXPECT_EQ(v.userLon, 181.0);
    EXPECT_EQ(v.userLat, 91.0);
    EXPECT_EQ(v.userCoordinatesAccuracy, -1.0);
    EXPECT_EQ(v.userAltitude, -1.0);
    EXPECT_EQ(v.userSpeed, -1.0);
    // Like 181 and 91 just above, 361 lies outside the range a real fix can give.
    EXPECT_EQ(v.userCourse, 361.0);
    EXPECT_FALSE(v.isInitActive);
}

// Eight threads fetch the instance at once; each must get the same address as the main thread.
TEST(ProgramGlobalVars, SharedInstanceIsOneObjectAcrossThreads) {
    std::vector<ProgramGlobalVars*> seen(8);
    std::vector<std::thread> threads;
    for (auto& p : seen) threads.emplace_back([&p] { p = &ProgramGlobalVars::sharedInstance(); });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, &ProgramGlobalVars::sharedInstance());
}

// Block i holds 4096 << i bytes, so block 10 has 4096 × 1024 = 4194304; each block is the previous
// one written twice, and the first is all letters and digits.
TEST(ProgramGlobalVars, UploadPacketsAreElevenDoublingBlocks) {
    ProgramGlobalVars v;
    ASSERT_EQ(v.packetsArray.size(), 11u);
    const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const Bytes& first = *v.packetsArray[0];
    ASSERT_EQ(first.size(), 4096u);
    for (auto b : first) ASSERT_NE(alphabet.find(static_cast<char>(b)), std::string::npos);
    for (std::size_t i = 1; i < 11; ++i) {
        const Bytes& prev = *v.packetsArray[i - 1];
        const Bytes& cur = *v.packetsArray[i];
        ASSERT_EQ(cur.size(), 4096u << i);
        EXPECT_TRUE(std::equal(prev.begin(), prev.end(), cur.begin()));
        EXPECT_TRUE(std::equal(prev.begin(), prev.end(), cur.begin() + prev.size()));
    }
}

// Zero and negative lengths give an empty string rather than failing.
TEST(ProgramGlobalVars, AlphaNumericString) {
    EXPECT_EQ(ProgramGlobalVars::getAlphaNumericString(0), "");
    EXPECT_EQ(ProgramGlobalVars::getAlphaNumericString(-5), "");
    std::string s = ProgramGlobalVars::getAlphaNumericString(4096);
    ASSERT_EQ(s.size(), 4096u);
    // 4096 uniform draws miss one of 62 characters with a chance of about e^-66:
    // every letter and digit shows, and nothing else does.
    std::set<char> chars(s.begin(), s.end());
    EXPECT_EQ(chars.size(), 62u);
    for (char c : chars) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
    // Two draws of the same length differ, so the string is freshly random on each call.
    EXPECT_NE(s, ProgramGlobalVars::getAlphaNumericString(4096));
}

TEST(ProgramGlobalVars, NanoTimeDoesNotGoBack) {
    auto a = ProgramGlobalVars::getNanoTime();
    auto b = ProgramGlobalVars::getNanoTime();
    EXPECT_GE(b, a);
    EXPECT_GT(a, 0u);
}

// Near zero the angle rises 30 degrees per 50000, so a speed of 1 gives 30/50000; from 2500000 up
// it stays at 240. Negative values, NaN and minus infinity give 0; plus infinity gives the cap.
TEST(ProgramGlobalVars, SpeedAngle) {
    const std::pair<double, double> cases[] = {
        {0, 0},          {50000, 30},      {75000, 45},    {100000, 60},
        {1250000, 165},  {2000000, 210},   {2250000, 225}, {2500000, 240},
        {3000000, 240},  {-100, 0},        {1, 30.0 / 50000},
        {NAN, 0},        {INFINITY, 240},  {-INFINITY, 0},
    };
    for (const auto& [speed, want] : cases)
        EXPECT_NEAR(ProgramGlobalVars::getSpeedAngle(speed), want, 1e-9) << speed;
}

// A picked id (not -1) returns that server whatever its probes show; otherwise only servers that
// answered both probes count, an assigned one takes every stream, and stream i goes to the pool
// entry i mod the limit, where 0 means the whole pool.
TEST_F(SharedStateTest, TestServerChoice) {
    struct Case {
        const char* what;
        std::vector<ApiServerItemPtr> servers;
        std::int64_t customID;
        std::int32_t maxServers;
        std::vector<std::int64_t> wantIDs;  // for indices 0, 1, 2, ...; -1 = an empty record
    };
    auto s1 = server(1, true, true), s2 = server(2, true, true), s3 = server(3, true, true),
         s4 = server(4, true, true), s5 = server(5, true, true);
    const Case cases[] = {
        {"no servers", {}, -1, 1, {-1, -1}},
        {"picked server, even unreachable", {s1, server(7, false, false)}, 7, 1, {7, 7}},
        {"picked server missing", {s1, s2}, 9, 1, {-1}},
        {"picked id above 32 bits is not its low half",
         {s1, server(4294967297, true, true)}, 4294967297, 1, {4294967297}},
        {"low half of a picked id is not a match", {s1}, 4294967297, 1, {-1}},
        {"one assigned server takes every stream",
         {s1, server(8, true, true, 1), s3}, -1, 2, {8, 8, 8, 8}},
        {"nobody answered both probes",
         {server(1, true, false), server(2, false, true), server(3, false, false)}, -1, 1, {-1}},
        {"round robin over the first three of five",
         {s1, s2, s3, s4, s5}, -1, 3, {1, 2, 3, 1, 2, 3}},
        {"no limit uses the whole pool", {s1, s2, s3}, -1, 0, {1, 2, 3, 1}},
        {"limit above the pool size", {s1, s2}, -1, 10, {1, 2, 1}},
        {"half-reachable servers are left out",
         {server(1, true, false), s2, server(3, false, true), s4}, -1, 0, {2, 4, 2}},
        {"assigned but unreachable does not count",
         {server(1, false, true, 1), s2, s3}, -1, 0, {2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vars.serversToTest.set(c.servers);
        vars.taskCustomID = c.customID;
        vars.taskMaxServers = c.maxServers;
        for (std::size_t i = 0; i < c.wantIDs.size(); ++i) {
            // Each stream number is asked for in turn, so the round-robin wrap shows in the
            // expected id lists.
            auto got = vars.getTestServer(static_cast<std::int32_t>(i));
            ASSERT_TRUE(got);
            EXPECT_EQ(got->serverID, c.wantIDs[i]) << "index " << i;
            if (c.wantIDs[i] == -1) {
                // An empty record has no host, so its description is only the port part.
                EXPECT_EQ(got->description(), ":8080");
            }
        }
    }
    // The chosen record is the shared one, not a copy: probe results stay visible.
    vars.serversToTest.set({s1});
    EXPECT_EQ(vars.getTestServer(0), s1);
    // A negative stream number still lands inside the pool.
    vars.serversToTest.set({s1, s2, s3});
    // -1 lands on the last of three servers, id 3.
    EXPECT_EQ(vars.getTestServer(-1)->serverID, 3);
}

// Writes a Polish text table into a temporary resource folder and points RATEMARK_RESOURCES at it,
// so the name comes from these two texts alone.
TEST_F(SharedStateTest, TestServerName) {
    TempDir res;
    std::filesystem::create_directories(res / "pl.lproj");
    std::ofstream(res / "pl.lproj" / "LanguageTexts.json")
        << R"({"Automatycznie1": "Automatycznie", "Automatycznie2": "najlepszy serwer"})";
    ScopedEnv env("RATEMARK_RESOURCES", res.str());
    vars.lang.set("pl");
    vars.serversToTest.set({server(4, false, false), server(5, true, true)});

    vars.taskCustomID = -1;
    // With no picked id the two automatic texts are joined with " - "; a picked id shows that
    // server's city and name, and an id not in the list leaves both sides empty.
    EXPECT_EQ(vars.getTestServerName(), "Automatycznie - najlepszy serwer");
    vars.taskCustomID = 5;
    EXPECT_EQ(vars.getTestServerName(), "City5 - Name5");
    vars.taskCustomID = 6;
    EXPECT_EQ(vars.getTestServerName(), " - ");
    // A language without a table shows no text rather than failing.
    vars.lang.set("en");
    vars.taskCustomID = -1;
    EXPECT_EQ(vars.getTestServerName(), " - ");
}

// Each read starts at 0 because the sandbox folder starts empty; writes must read back exactly,
// including the fractional timestamp.
TEST(ProgramGlobalVars, PersistedValuesSurviveInTheStore) {
    const std::string path = UserDefaults::standard().filePath();
    // A starts-with check: the store's file must lie inside the sandbox folder.
    ASSERT_EQ(path.rfind(gSandbox->dir().str(), 0), 0u) << path;

    EXPECT_EQ(ProgramGlobalVars::readPrivacyPolicyShown(), 0);
    EXPECT_EQ(ProgramGlobalVars::readLocationScreenShown(), 0);
    EXPECT_EQ(ProgramGlobalVars::readLocationScreenTimestamp(), 0.0);

    ProgramGlobalVars::writePrivacyPolicyShown(1);
    ProgramGlobalVars::writeLocationScreenShown(2);
    ProgramGlobalVars::writeLocationScreenTimestamp(1765550000.25);
    EXPECT_EQ(ProgramGlobalVars::readPrivacyPolicyShown(), 1);
    EXPECT_EQ(ProgramGlobalVars::readLocationScreenShown(), 2);
    EXPECT_EQ(ProgramGlobalVars::readLocationScreenTimestamp(), 1765550000.25);

    // Another reader of the same file sees the values under their exact keys.
    UserDefaults reread(path);
    EXPECT_EQ(reread.integerForKey("PrivacyPolicyShown"), 1);
    EXPECT_EQ(reread.integerForKey("LocationScreenShown"), 2);
    EXPECT_EQ(reread.doubleForKey("LocationScreenTimestamp"), 1765550000.25);
}

}  // namespace
}  // namespace ratemark
