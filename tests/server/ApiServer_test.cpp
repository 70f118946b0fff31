/*
 * Exercises ApiServer end to end over loopback HTTP. Each fixture test starts a server on a
 * system-chosen port, with a fixed catalogue and a results database in a temporary directory, then
 * posts form bodies to /api/macos/. Submission builds a result as the client does and computes its
 * MD5 checksum independently of the server, so a test can tamper with one field, hash or key and
 * check the status code, the JSON error text and the row stored with its verdict. rawPost opens
 * sockets from chosen 127.0.0.x source addresses so that separate peers hit per-address limits.
 */
#include "ApiServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSocket.h"
#include "fixtures.h"
#include "platform/Digest.h"

using namespace std::chrono_literals;
using ratemark::testing::TestSocket;

using ratemark::server::ApiServer;
using ratemark::server::Catalogue;
using ratemark::server::ServerConfig;
using ratemark::testing::TempDir;

namespace {

// The catalogue served by every fixture test; the init test expects each of these values echoed
// back, with server coordinates as the integers given here.
const char* kCatalogue = R"({
  "version": "1.0.0", "multi": 3, "sort": 1, "isp": "Test ISP", "lon": 19.9, "lat": 50.1,
  "stats": {"n": 1},
  "servers": [
    {"id": 7, "host": "127.0.0.1", "port": 18081, "name": "A", "city": "X",
     "longitude": 199449000, "latitude": 500647000, "assign": 1}
  ]})";

// What the client sends, with the checksum computed as the client computes it
// (printf formats, MD5 of the concatenation), independently of the server.
struct Submission {
    // 32 lowercase hex digits, the same shape as issued keys.
    std::string session = "0123456789abcdef0123456789abcdef";
    // An upload of -1 travels as a plain negative integer and is stored as the text "-1".
    int latency = 14, jitter = 2, download = 512345, upload = -1;
    std::string server = "7";
    // With %f these print as "19.944900", "50.064700" and "35.500000", the text the stored row
    // shows.
    double longitude = 19.9449, latitude = 50.0647, accuracy = 35.5;
    std::string misc =
        R"j({"0":"en0","13":["Ethernet en0 Ethernet (wybrany do testu)"],"101":true})j";
    std::string custom = R"({"max_servers":1,"servers":"[7]","sort":1})";
    std::string key;

    // 181 and 91 are the unknown-location sentinels; mode is 100 only when neither coordinate
    // holds its sentinel, so the defaults give 100 and 181 with 91 give 0.
    int mode() const { return (latitude != 91.0 && longitude != 181.0) ? 100 : 0; }
    std::string checksum() const {
        // The checksum text is "mresult", the session, the four integers with no separator, the
        // server, a literal "1" for the socket field, the three %f coordinates and the mode, then
        // misc, custom and key; the defaults give "142512345-1" for the integers.
        char numbers[512];
        std::snprintf(numbers, sizeof numbers, "%d%d%d%d", latency, jitter, download, upload);
        char coords[512];
        std::snprintf(coords, sizeof coords, "%f%f%f%d", longitude, latitude, accuracy, mode());
        // The key comes last and is never sent in the body, so the server can check the hash only
        // against keys it has issued.
        return ratemark::digest::md5Hex("mresult" + session + numbers + server + "1" + coords +
                                        misc + custom + key);
    }
    std::string body(const std::string& hash) const {
        char buf[512];
        // The same printf formats as in checksum, so the server can rebuild the signed text byte
        // for byte from what it receives.
        std::snprintf(buf, sizeof buf,
                      "action=mresult&session=%s&latency=%d&jitter=%d&download=%d&upload=%d&server="
                      "%s&socket=1"
                      "&longitude=%f&latitude=%f&accuracy=%f&coordinates_mode=%d",
                      session.c_str(), latency, jitter, download, upload, server.c_str(), longitude,
                      latitude, accuracy, mode());
        // misc and custom are appended without URL encoding, which the server accepts because it
        // splits the form without decoding.
        return std::string(buf) + "&misc=" + misc + "&custom=" + custom + "&hash=" + hash;
    }
    // The default overload signs the current fields; passing a hash lets a test send a stale or
    // malformed one.
    std::string body() const { return body(checksum()); }
};

class ApiServerTest : public ::testing::Test {
  protected:
    // Tests that need other limits reset api and call startServer again with a tweak.
    void SetUp() override { startServer(); }

    void startServer(const std::function<void(ServerConfig&)>& tweak = {}) {
        ServerConfig c;
        c.bindAddress = "127.0.0.1";
        // Port 0 lets the system pick a free port; api->port() reports the one chosen.
        c.apiPort = 0;
        // The database sits in the fixture's TempDir, so a server restarted within one test
        // reopens the same file.
        c.resultsDbPath = (dir / "results.db").string();
        c.log = false;
        c.apiThreads = 2;
        // The tweak runs after the defaults, so it can override any of them.
        if (tweak) tweak(c);
        std::string error;
        auto catalogue = Catalogue::fromText(kCatalogue, error);
        ASSERT_TRUE(catalogue) << error;
        api = std::make_unique<ApiServer>(c, *catalogue);
        ASSERT_TRUE(api->start(&error)) << error;
        client = std::make_unique<httplib::Client>("127.0.0.1", api->port());
        client->set_read_timeout(10, 0);
    }

    httplib::Result post(const std::string& body) {
        return client->Post("/api/macos/", body, "application/x-www-form-urlencoded");
    }
    nlohmann::json json(const httplib::Result& r) {
        // Parsed without exceptions: a body that is not JSON yields a discarded value here instead
        // of throwing.
        return nlohmann::json::parse(r->body, nullptr, false);
    }

    std::string init() {
        auto r = post("action=init&app=ratemark-test");
        EXPECT_TRUE(r);
        if (!r) return "";
        EXPECT_EQ(r->status, 200);
        // Yields an empty string when the answer carries no key.
        return json(r).value("key", "");
    }

    // One request on a connection of its own from `source` (127.0.0.0/8);
    // the status code, 0 when no answer came.
    int rawPost(const char* source, const std::string& body, std::string* answer = nullptr) {
        // The client end is bound to `source`, so the server sees that address as the peer.
        TestSocket s(api->port(), "127.0.0.1", source);
        if (!s.valid()) return 0;
        s.send("POST /api/macos/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body);
        std::string seen;
        // The request asks for Connection: close, so the answer is everything received until the
        // server closes, waiting at most ten seconds.
        s.closedByPeer(10s, &seen);
        if (answer) *answer = seen.substr(std::min(seen.size(), seen.find("\r\n\r\n") + 4));
        // The status is read from the digits after "HTTP/1.1 "; any other start, including no
        // reply at all, counts as 0.
        return seen.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(seen.c_str() + 9) : 0;
    }

    nlohmann::json results(int limit = 50) {
        // The server lists rows newest first, which several tests below depend on.
        auto r = client->Get(("/api/results?limit=" + std::to_string(limit)).c_str());
        EXPECT_TRUE(r && r->status == 200);
        return r ? json(r) : nlohmann::json();
    }

    // Declared before api and client, so it is destroyed after both and the directory outlives the
    // server's database.
    TempDir dir;
    std::unique_ptr<ApiServer> api;
    std::unique_ptr<httplib::Client> client;
};

}  // namespace

TEST_F(ApiServerTest, InitAnswersTheCatalogueWithAFreshKeyAndTheClientAddress) {
    auto r = post("action=init&app=ratemark-test");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    auto a = json(r);
    ASSERT_TRUE(a.is_object()) << r->body;
    EXPECT_EQ(a["status"], "OK");
    EXPECT_EQ(a["ip"], "127.0.0.1");
    EXPECT_EQ(a["version"], "1.0.0");
    EXPECT_EQ(a["multi"], 3);
    EXPECT_EQ(a["sort"], 1);
    EXPECT_EQ(a["isp"], "Test ISP");
    EXPECT_EQ(a["lon"], 19.9);
    EXPECT_EQ(a["lat"], 50.1);
    EXPECT_EQ(a["stats"]["n"], 1);
    ASSERT_EQ(a["servers"].size(), 1u);
    EXPECT_EQ(a["servers"][0]["id"], 7);
    EXPECT_EQ(a["servers"][0]["port"], 18081);
    EXPECT_EQ(a["servers"][0]["longitude"], 199449000);
    // The key must be 32 lowercase hex digits.
    std::string key = a["key"];
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Every init issues a new key, so a second call must differ.
    EXPECT_NE(init(), key);
    EXPECT_TRUE(api->keys().knows(key));
}

TEST_F(ApiServerTest, CorrectSubmissionIsAcceptedAndStored) {
    Submission s;
    // The checksum includes the key, so it must come from this server's own init.
    s.key = init();
    auto r = post(s.body());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    auto a = json(r);
    EXPECT_EQ(a["status"], "OK");
    EXPECT_EQ(a["integrity"], 1);
    ASSERT_TRUE(a["id"].is_string());
    auto rows = results();
    ASSERT_EQ(rows.size(), 1u);
    auto row = rows[0];
    // The answer gives the id as a string while the listing gives an integer; both must name the
    // same row.
    EXPECT_EQ(std::to_string(row["id"].get<std::int64_t>()), a["id"].get<std::string>());
    EXPECT_EQ(row["verdict"], "accepted");
    EXPECT_EQ(row["remote_addr"], "127.0.0.1");
    // Figures are stored as the text received, so download is "512345" and longitude keeps its six
    // decimals.
    EXPECT_EQ(row["download"], "512345");
    EXPECT_EQ(row["upload"], "-1");
    EXPECT_EQ(row["longitude"], "19.944900");
    EXPECT_EQ(row["misc"], s.misc);
    EXPECT_EQ(row["custom"], s.custom);
    EXPECT_EQ(row["matched_key"], s.key);
    // An accepted submission keeps no raw body, unlike the rejected ones in the next test.
    EXPECT_EQ(row["raw_body"], "");
}

TEST_F(ApiServerTest, UnknownLocationAndEmptyDocumentsAreAccepted) {
    Submission s;
    s.key = init();
    // 181 and 91 switch the mode to 0 in both the checksum and the body; empty misc and custom are
    // allowed.
    s.longitude = 181.0;
    s.latitude = 91.0;
    s.accuracy = -1.0;
    s.misc = "";
    s.custom = "";
    auto r = post(s.body());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
}

TEST_F(ApiServerTest, TamperedSubmissionsAreRejectedAndStoredWithTheirVerdict) {
    Submission good;
    good.key = init();
    std::string key = good.key;

    Submission changed = good;
    // The hash is taken before download changes, so the body carries 512346 while the hash signs
    // 512345.
    std::string hash = good.checksum();
    changed.download += 1;  // same hash, different figure

    Submission wrongKey = good;
    // A well-formed key that was never issued: no remembered key explains the hash, so the answer
    // is 403 rather than 400.
    wrongKey.key = "ffffffffffffffffffffffffffffffff";

    Submission droppedKey = good;
    // The hash is well formed but computed with no key at all, so again no issued key matches it.
    droppedKey.key = "";

    struct Case {
        std::string name, body;
        int status;
        std::string error;
    };
    // Each case gives the expected status and a fragment of the error text; malformed bodies give
    // 400, while well-formed ones whose hash no issued key explains give 403.
    const std::vector<Case> cases = {
        {"changed download", changed.body(hash), 403, "checksum"},
        {"key never issued", wrongKey.body(), 403, "checksum"},
        {"no key", droppedKey.body(), 403, "checksum"},
        {"upper-case hash", good.body(std::string(32, 'A')), 400, "hash"},
        {"short hash", good.body("abc"), 400, "hash"},
        {"misc not an object",
         [&] {
             // A correctly signed copy whose misc is a JSON array, so only the shape check can
             // refuse it.
             auto s = good;
             s.misc = "[1,2]";
             return s.body();
         }(),
         400, "misc"},
        {"extra field", good.body() + "&x=1", 400, "unknown field"},
        {"unknown action", "action=delete&id=1", 400, "unknown action"},
        {"no action", "app=x", 400, "missing field"},
        {"field without =", "action=mresult&session", 400, "malformed form"},
        {"duplicate field", good.body() + "&download=1", 400, "twice"},
        {"binary garbage", std::string("\x00\xff&=\x01\x80=", 7), 400, "malformed form"},
    };
    for (const auto& c : cases) {
        auto r = post(c.body);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->status, c.status) << c.name << ": " << r->body;
        auto a = json(r);
        EXPECT_EQ(a.value("status", ""), "ERROR") << c.name;
        EXPECT_NE(a.value("error", "").find(c.error), std::string::npos)
            << c.name << ": " << r->body;
    }
    auto rows = results(100);
    // Every refused request, whatever the reason, leaves exactly one row.
    ASSERT_EQ(rows.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The listing is newest first, so case i sits at index size - 1 - i.
        const auto& row = rows[cases.size() - 1 - i];  // newest first
        EXPECT_EQ(row["verdict"], "rejected") << cases[i].name;
        EXPECT_EQ(row["http_status"], cases[i].status) << cases[i].name;
        // The listing is JSON, so bytes that are not UTF-8 show as U+FFFD there.
        if (cases[i].name != "binary garbage") {
            EXPECT_EQ(row["raw_body"], cases[i].body) << cases[i].name;
        }
    }
    // The genuine one still goes through afterwards.
    auto r = post(good.body());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

TEST_F(ApiServerTest, EmptyBodyIsRefused) {
    auto r = post("");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_NE(json(r).value("error", "").find("empty body"), std::string::npos);
}

TEST_F(ApiServerTest, BodiesOverOneMebibyteAreRefused) {
    Submission s;
    s.key = init();
    // Just under the limit passes; just over is refused before any parsing.
    s.misc = "{\"x\":\"" + std::string(ApiServer::kMaxBodyBytes - 1200, 'a') + "\"}";
    std::string body = s.body();
    ASSERT_LE(body.size(), ApiServer::kMaxBodyBytes);
    auto ok = post(body);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200) << ok->body.substr(0, 200);

    // A misc of kMaxBodyBytes alone pushes the body over the limit, which is answered 413.
    s.misc = "{\"x\":\"" + std::string(ApiServer::kMaxBodyBytes, 'a') + "\"}";
    auto big = post(s.body());
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    EXPECT_EQ(json(big).value("status", ""), "ERROR");

    // Without a declared length the bound must hold as well.
    std::size_t sent = 0;
    // Streams 64 KiB blocks with no Content-Length until more than twice the limit has gone out.
    auto chunked = client->Post(
        "/api/macos/",
        [&sent](std::size_t, httplib::DataSink& sink) {
            std::string block(64 * 1024, 'a');
            if (sent > 2 * ApiServer::kMaxBodyBytes) {
                sink.done();
                return true;
            }
            sent += block.size();
            return sink.write(block.data(), block.size());
        },
        "application/x-www-form-urlencoded");
    // The server may close while the upload is still running, leaving no result; only an answer
    // that did arrive is checked.
    if (chunked) {
        EXPECT_EQ(chunked->status, 411);  // or the server simply closed on us
    }
    // Only the first submission, the one under the limit, was stored; neither oversized request
    // left a row.
    EXPECT_EQ(results().size(), 1u);
}

TEST_F(ApiServerTest, AnInitFloodFromAnotherAddressLeavesTheClientsKeyValid) {
    api.reset();
    startServer([](ServerConfig& c) {
        // 8 keys per address and 100 in the whole registry.
        c.maxKeysPerAddress = 8;
        c.maxRememberedKeys = 100;
    });
    Submission s;
    s.key = init();
    // More inits than the registry holds in all, from one other peer.
    int answered = 0;
    for (int i = 0; i < 150; ++i) answered += rawPost("127.0.0.2", "action=init&app=x") == 200;
    EXPECT_EQ(answered, 150);
    // At most the client's own key plus the flooding peer's 8: the flood displaces its own keys,
    // not other peers' keys.
    EXPECT_LE(api->keys().size(), 9u);
    auto r = post(s.body());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
}

TEST_F(ApiServerTest, AKeyExpiresAfterItsLifetime) {
    api.reset();
    startServer([](ServerConfig& c) { c.keyLifetime = std::chrono::seconds(1); });
    Submission s;
    s.key = init();
    // Sleeping past the one-second lifetime removes the key, so no issued key explains the hash
    // and the answer is 403.
    std::this_thread::sleep_for(1100ms);
    auto r = post(s.body());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
}

TEST_F(ApiServerTest, AReplayedSubmissionIsRefusedAndCounted) {
    Submission s;
    s.key = init();
    auto first = post(s.body());
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    // The identical body sent again is refused with 409.
    auto again = post(s.body());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 409);
    EXPECT_EQ(json(again).value("status", ""), "ERROR");
    // A later run with the same key is a different submission.
    s.download += 1;
    auto next = post(s.body());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
    EXPECT_EQ(results().size(), 2u);
    auto stats = client->Get("/api/stats");
    ASSERT_TRUE(stats);
    // The stats endpoint counts exactly the one replay.
    EXPECT_EQ(json(stats).value("duplicates", -1), 1);
}

TEST_F(ApiServerTest, RejectedBodiesAreKeptOnlyAsBoundedExcerpts) {
    Submission s;
    // A well-formed body whose key was never issued is refused 403 but still stored, which is the
    // path under test.
    s.key = "ffffffffffffffffffffffffffffffff";  // never issued: 403, stored as rejected
    s.misc = "{\"x\":\"" + std::string(ApiServer::kMaxBodyBytes - 2000, 'a') + "\"}";
    std::string body = s.body();
    auto db = dir / "results.db";
    // Sums the database file and its "-wal" companion; a missing file is skipped through the error
    // code.
    auto storeBytes = [&] {
        std::uintmax_t total = 0;
        for (const char* suffix : {"", "-wal"}) {
            std::error_code ec;
            auto n = std::filesystem::file_size(db.string() + suffix, ec);
            if (!ec) total += n;
        }
        return total;
    };
    auto before = storeBytes();
    for (int i = 0; i < 20; ++i) {
        auto r = post(body);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 403);
    }
    // 20 MiB of bodies went in; whole copies would leave at least that.
    EXPECT_LT(storeBytes() - before, 2u * 1024 * 1024);
    auto rows = results(1);
    ASSERT_EQ(rows.size(), 1u);
    std::string raw = rows[0]["raw_body"];
    std::string misc = rows[0]["misc"];
    EXPECT_EQ(raw.substr(0, 100), body.substr(0, 100));
    EXPECT_LT(raw.size(), ApiServer::kMaxBodyBytes / 100);
    // The excerpt names the full body length and a SHA-256 of the whole body, so a stored excerpt
    // still identifies the body it came from.
    EXPECT_NE(raw.find(std::to_string(body.size()) + " bytes, sha256 " +
                       ratemark::digest::sha256Hex(body)),
              std::string::npos);
    // The stored misc is cut down as well.
    EXPECT_LT(misc.size(), 2048u);
}

TEST_F(ApiServerTest, LongListingsAreStreamedPageByPage) {
    Submission s;
    s.key = init();
    for (int i = 0; i < 40; ++i) {
        s.download = 1000 + i;
        ASSERT_EQ(post(s.body())->status, 200);
    }
    auto r = client->Get("/api/results?limit=35");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // 35 rows arrive with chunked transfer encoding rather than one buffered body.
    EXPECT_EQ(r->get_header_value("Transfer-Encoding"), "chunked");
    auto rows = json(r);
    ASSERT_EQ(rows.size(), 35u) << r->body.substr(0, 200);
    // Newest first: downloads 1039 down to 1005.
    for (int i = 0; i < 35; ++i) EXPECT_EQ(rows[i]["download"], std::to_string(1039 - i)) << i;
    EXPECT_EQ(results(100).size(), 40u);
}

// Slow peers cost the server a socket, not a worker: while 64 connections
// trickle their request heads from eight addresses, an init is answered at
// once; the trickling ones are cut off by the request deadline, and one
// address cannot open more than its share.
TEST_F(ApiServerTest, SlowConnectionsNeitherLockOutInitNorOutliveTheirDeadline) {
    api.reset();
    startServer([](ServerConfig& c) {
        // Requests must finish within 2 s, and each address may hold at most 8 connections.
        c.apiRequestTimeout = 2000ms;
        c.apiMaxConnectionsPerAddress = 8;
    });
    std::vector<TestSocket> slow;
    for (int peer = 0; peer < 8; ++peer) {
        std::string source = "127.0.0." + std::to_string(10 + peer);
        for (int i = 0; i < 8; ++i) slow.emplace_back(api->port(), "127.0.0.1", source.c_str());
    }
    const std::string head = "POST /api/macos/ HTTP/1.1\r\nHost: x\r\nX-Pad: ";
    std::size_t sent = 0;
    // Each call sends every slow socket the next single byte of the head; cycling through the text
    // never produces a blank line, so no head ever completes.
    auto trickle = [&] {
        for (auto& s : slow) s.send(head.substr(sent % head.size(), 1));
        ++sent;
    };
    for (int i = 0; i < 3; ++i) {
        trickle();
        std::this_thread::sleep_for(100ms);
    }

    auto started = std::chrono::steady_clock::now();
    std::string answer;
    EXPECT_EQ(rawPost("127.0.0.1", "action=init&app=x", &answer), 200);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    EXPECT_NE(answer.find("\"key\""), std::string::npos);

    // An address at its share has further connections closed at once.
    TestSocket extra(api->port(), "127.0.0.1", "127.0.0.10");
    EXPECT_TRUE(extra.closedByPeer(2s));

    // Still trickling, every slow one is closed by its deadline.
    auto until = std::chrono::steady_clock::now() + 6s;
    while (std::chrono::steady_clock::now() < until) {
        trickle();
        std::this_thread::sleep_for(100ms);
    }
    int closed = 0;
    for (auto& s : slow) closed += s.closedByPeer(100ms);
    EXPECT_EQ(closed, 64);
}

TEST_F(ApiServerTest, KeysFromAnotherServerProcessAreNotAccepted) {
    Submission s;
    s.key = init();
    // The new server starts with an empty registry, so the old key is no longer known.
    api.reset();  // a restarted server has forgotten every key
    startServer();
    auto r = post(s.body());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    // The store itself survives the restart.
    EXPECT_EQ(results().size(), 1u);
}

TEST_F(ApiServerTest, ResultsListHonoursItsLimit) {
    Submission s;
    s.key = init();
    for (int i = 0; i < 3; ++i) {
        s.download = 1000 + i;
        ASSERT_EQ(post(s.body())->status, 200);
    }
    // The newest two of the three rows.
    auto rows = results(2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["download"], "1002");
    EXPECT_EQ(rows[1]["download"], "1001");
    // A limit of 0 is refused with 400.
    auto bad = client->Get("/api/results?limit=0");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
}

TEST_F(ApiServerTest, OtherPathsAnswerJsonErrors) {
    auto r = client->Post("/api/other/", "action=init", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(json(r).value("status", ""), "ERROR");
}

TEST(ApiServerStart, ReportsAnUnusableDatabase) {
    ServerConfig c;
    c.bindAddress = "127.0.0.1";
    c.apiPort = 0;
    // The path lies under a directory that does not exist, so start fails and its error must name
    // the results database.
    c.resultsDbPath = "/nonexistent-dir/x/results.db";
    c.log = false;
    // forPorts builds a catalogue without any file.
    ApiServer api(c, Catalogue::forPorts("127.0.0.1", {8080}));
    std::string error;
    EXPECT_FALSE(api.start(&error));
    EXPECT_NE(error.find("results database"), std::string::npos) << error;
}
