/*
 * Tests ApiHelper's calls to the measurement service against FakeService, an httplib server on a
 * free loopback port whose URL each fixture test injects through RATEMARK_API_URL. FakeService
 * records every request's body and method, and it answers with whatever status and body the test
 * set last, or holds the answer while silent. The tests pin the form-encoded init and result
 * bodies byte for byte, the checksum over the result fields and the coordinates mode. They also
 * check how each transport or answer failure maps onto a ServiceFailure and its message. The
 * transport tests use raw loopback sockets that refuse the connection or hang up instead.
 */
#include "service/ApiHelper.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "fixtures.h"
#include "records/InitDataItem.h"
#include "records/ResultStatusDataItem.h"

namespace ratemark {
namespace {

using testing::ScopedEnv;
using testing::waitFor;

// A service stand-in on 127.0.0.1 that records what it was sent and answers
// with a configurable status and body.
class FakeService {
public:
    FakeService() {
        // The handler records the request before the silent wait, so a test can see what was sent
        // even while the answer is withheld. The wait is capped at 5 s so a forgotten
        // setSilent(true) cannot hang the run. silent_ is atomic because the test thread sets it
        // while the handler polls it on a server thread.
        server_.Post("/api/macos/", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                bodies_.push_back(req.body);
                methods_.push_back(req.method);
            }
            // A silent service: hold the answer until the test lets go (bounded).
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (silent_ && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Status and body are read under the lock at reply time, so an answer() call made
            // after the request arrived but before the reply is the one that gets sent.
            std::lock_guard lock(mutex_);
            res.status = status_;
            res.set_content(answer_, "application/json");
        });
        // The port is bound before the listening thread starts, so url() is already correct when
        // the constructor returns. Waiting for is_running keeps the first request from racing the
        // listener.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        waitFor([this] { return server_.is_running(); });
    }
    ~FakeService() {
        // silent_ is cleared first so a held handler returns at once, and stop() and join() do not
        // sit out its 5 s cap.
        silent_ = false;
        server_.stop();
        thread_.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/macos/"; }
    void answer(int status, std::string body) {
        std::lock_guard lock(mutex_);
        status_ = status;
        answer_ = std::move(body);
    }
    void setSilent(bool silent) { silent_ = silent; }
    std::vector<std::string> bodies() {
        std::lock_guard lock(mutex_);
        return bodies_;
    }
    std::vector<std::string> methods() {
        std::lock_guard lock(mutex_);
        return methods_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> silent_{false};
    std::mutex mutex_;
    int status_ = 200;
    std::string answer_ = "{}";
    std::vector<std::string> bodies_;
    std::vector<std::string> methods_;
};

class ApiHelperTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so service exists before env reads its url(). They
    // are destroyed in reverse, which restores the variable before the service stops.
    FakeService service;
    ScopedEnv env{"RATEMARK_API_URL", service.url()};
    // The request time-out is process-wide state set through a static call, so each test puts back
    // the 10 s value for the tests after it.
    void TearDown() override { ApiHelper::setRequestTimeout(10.0); }
};

// Unknown location, a negative jitter and no session id.
ResultSubmission fixedResult() {
    // A longitude of 181 and a latitude of 91 both fall outside the valid range, which puts
    // coordinates_mode at 0. session is left at its default, so it is sent empty.
    ResultSubmission r;
    r.latency = 12;
    r.jitter = -1;
    r.download = 95432;
    r.upload = 48210;
    r.server = "77";
    r.longitude = 181.0;
    r.latitude = 91.0;
    r.accuracy = -1.0;
    r.misc = R"({"a":1})";
    r.custom = R"({"b":2})";
    r.key = "k3y";
    return r;
}

ApiHelper::ResultAnswer postFixedResult() {
    return ApiHelper::postResult(fixedResult());
}

// Every field set and told apart from its neighbours of the same type.
ResultSubmission fullResult() {
    // Every field has a distinct value, with a negative upload, so two fields swapped in the body
    // or the hash would change the expected bytes.
    ResultSubmission r;
    r.session = "sess-42";
    r.latency = 17;
    r.jitter = 3;
    r.download = 123456;
    r.upload = -7;
    r.server = "812";
    r.longitude = 21.012345;
    r.latitude = 52.229676;
    r.accuracy = 35.5;
    r.misc = R"({"m":"x y"})";
    r.custom = R"({"c":[1,2]})";
    r.key = "K-9";
    return r;
}

TEST(ApiHelperUrl, EnvironmentOverridesTheCompiledInAddress) {
    {
        ScopedEnv env("RATEMARK_API_URL", "http://127.0.0.1:1/api/macos/");
        EXPECT_EQ(ApiHelper::API_URL(), "http://127.0.0.1:1/api/macos/");
    }
    ::unsetenv("RATEMARK_API_URL");
    const std::string builtIn = ApiHelper::API_URL();
    const std::string path = "/api/macos/";
    ASSERT_GE(builtIn.size(), path.size());
    EXPECT_EQ(builtIn.substr(builtIn.size() - path.size()), path);
    ScopedEnv empty("RATEMARK_API_URL", "");
    EXPECT_EQ(ApiHelper::API_URL(), builtIn);
}

TEST_F(ApiHelperTest, InitSendsItsTwoFieldsAndReadsTheAnswer) {
    service.answer(200, R"({"status": "OK", "key": "k3y", "ip": "198.18.0.5", "multi": 2,
                            "servers": [{"id": 1, "host": "127.0.0.1", "port": 8080}]})");
    auto answer = ApiHelper::postInit();
    ASSERT_TRUE(answer) << answer.message();
    EXPECT_EQ(answer.failure(), ServiceFailure::none);
    const auto& idi = answer.value();
    ASSERT_TRUE(idi);
    EXPECT_EQ(idi->status, "OK");
    EXPECT_EQ(idi->key, "k3y");
    EXPECT_EQ(idi->multi, 2);
    ASSERT_TRUE(idi->servers);
    EXPECT_EQ(idi->servers->size(), 1u);
    ASSERT_EQ(service.bodies().size(), 1u);
    // The init body is exactly these two form fields, in this order.
    EXPECT_EQ(service.bodies()[0], "action=init&app=5423");
    EXPECT_EQ(service.methods()[0], "POST");
}

TEST_F(ApiHelperTest, ResultBodyAndChecksumAreByteExact) {
    // md5 of: mresult12-19543248210771181.00000091.000000-1.0000000{"a":1}{"b":2}k3y
    const std::string hash = "4dcf9a2a0ec7eee330d79ac9babd20d5";
    service.answer(200, R"({"id": "r-1", "status": "OK", "integrity": 1})");
    auto submission = postFixedResult();
    ASSERT_TRUE(submission) << submission.message();
    EXPECT_EQ(submission.message(), "");
    EXPECT_EQ(submission.value().resultId, "r-1");
    ASSERT_EQ(service.bodies().size(), 1u);
    // Fields keep a fixed order, with socket=1 constant and doubles written with six decimals. The
    // hash comes last and the key never appears in the body. A JSON value such as {"a":1} goes
    // into the body as is, without form escaping.
    EXPECT_EQ(service.bodies()[0],
              "action=mresult&session=&latency=12&jitter=-1&download=95432&upload=48210"
              "&server=77&socket=1&longitude=181.000000&latitude=91.000000&accuracy=-1.000000"
              "&coordinates_mode=0&misc={\"a\":1}&custom={\"b\":2}&hash=" + hash);
    // The key is hashed but never sent.
    EXPECT_EQ(service.bodies()[0].find("k3y"), std::string::npos);
}

// The checksum input joins "mresult" and each value in body order with no separators. For example,
// a latency of -400 and a jitter of 2000 run together as "-4002000", and mode 100 is followed
// directly by the key because misc and custom are empty.
TEST(ApiHelperChecksum, MatchesTheHashOfTheConcatenatedValues) {
    ResultSubmission r;
    r.session = "S1";
    r.latency = -400;
    r.jitter = 2000;
    r.download = 0;
    r.upload = -1;
    r.server = "500";
    r.longitude = 19.5;
    r.latitude = 50.25;
    r.accuracy = 12.5;
    r.key = "k3y";
    // md5 of: mresultS1-40020000-1500119.50000050.25000012.500000100k3y
    EXPECT_EQ(ApiHelper::getChecksumForData(r), "222f808c140a98b226cdecafb7a2e19b");
    // Absent and empty texts hash alike.
    ResultSubmission empties = r;
    empties.misc = "";
    empties.custom = "";
    // An unset misc/custom and an explicitly empty one give the same hash, and the body writes
    // both as "misc=&custom=".
    EXPECT_EQ(ApiHelper::getChecksumForData(empties), "222f808c140a98b226cdecafb7a2e19b");
    EXPECT_EQ(ApiHelper::resultBody(r),
              "action=mresult&session=S1&latency=-400&jitter=2000&download=0&upload=-1"
              "&server=500&socket=1&longitude=19.500000&latitude=50.250000&accuracy=12.500000"
              "&coordinates_mode=100&misc=&custom=&hash=222f808c140a98b226cdecafb7a2e19b");
}

// Bytes captured from the submission as it was sent before it became one
// struct: every field lands in its own place, in the body and in the hash.
TEST(ApiHelperChecksum, AFullSubmissionKeepsItsBytes) {
    const std::string hash = "5f0359eb107d1d031b3c3913acbc355f";
    EXPECT_EQ(ApiHelper::getChecksumForData(fullResult()), hash);
    EXPECT_EQ(ApiHelper::resultBody(fullResult()),
              "action=mresult&session=sess-42&latency=17&jitter=3&download=123456&upload=-7"
              "&server=812&socket=1&longitude=21.012345&latitude=52.229676&accuracy=35.500000"
              "&coordinates_mode=100&misc={\"m\":\"x y\"}&custom={\"c\":[1,2]}&hash=" + hash);
}

TEST(ApiHelperChecksum, CoordinatesMode) {
    struct Case {
        double lon, lat;
        int want;
    };
    // Latitude 91 or longitude 181 each force mode 0 on their own, while 180.999/90.999 still
    // counts as inside and gives 100. A NaN in either coordinate also gives 100.
    const Case cases[] = {
        {19.0, 91.0, 0},   {-500.0, 91.0, 0}, {181.0, 50.0, 0}, {181.0, 91.0, 0},
        {19.0, 50.0, 100}, {0.0, 0.0, 100},   {NAN, 50.0, 100}, {19.0, NAN, 100},
        {180.999, 90.999, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ApiHelper::coordinatesMode(c.lon, c.lat), c.want) << c.lon << "," << c.lat;
        // The body carries the same mode as the checksum.
        ResultSubmission r;
        r.longitude = c.lon;
        r.latitude = c.lat;
        r.accuracy = 0.0;
        std::string body = ApiHelper::resultBody(r);
        // The match includes the trailing '&', so the expected mode has to appear whole, followed
        // by the next field.
        EXPECT_NE(body.find("&coordinates_mode=" + std::to_string(c.want) + "&"),
                  std::string::npos)
            << body;
    }
}

TEST(ApiHelperChecksum, NumbersIgnoreTheProcessLocale) {
    // Whatever locale a desktop toolkit switches to, the point stays a point. Only
    // the C locales are guaranteed here, so also try a common decimal-comma one.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because setlocale may overwrite the string its returned pointer refers
    // to. The locale is restored before the check, so a failure cannot leave the process in a
    // decimal-comma locale. If neither locale is installed, the check still runs in the current
    // one.
    std::string saved = old ? old : "C";
    bool switched = std::setlocale(LC_NUMERIC, "pl_PL.UTF-8") != nullptr ||
                    std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    ResultSubmission r;
    r.longitude = 19.5;
    r.latitude = 50.25;
    r.accuracy = 3.0;
    std::string body = ApiHelper::resultBody(r);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_NE(body.find("&longitude=19.500000&latitude=50.250000&accuracy=3.000000&"),
              std::string::npos)
        << body << (switched ? " (decimal-comma locale)" : "");
}

TEST_F(ApiHelperTest, AnythingButStatus200IsNoAnswer) {
    // 201 and 302 fail just like the error codes: only 200 counts. The status travels in
    // httpStatus() and in the message, for both init and result.
    for (int status : {500, 404, 201, 302}) {
        service.answer(status, R"({"status": "OK", "id": "r-1"})");
        const auto init = ApiHelper::postInit();
        EXPECT_FALSE(init) << status;
        EXPECT_EQ(init.failure(), ServiceFailure::httpStatus) << status;
        EXPECT_EQ(init.httpStatus(), status);
        EXPECT_EQ(init.message(), "the service answered with HTTP status " + std::to_string(status));
        const auto result = postFixedResult();
        EXPECT_FALSE(result) << status;
        EXPECT_EQ(result.failure(), ServiceFailure::httpStatus) << status;
        EXPECT_EQ(result.httpStatus(), status);
    }
}

// The init record is built from a JSON object only; whether its status is "OK" is the caller's to judge.
TEST_F(ApiHelperTest, InitAnswersThatAreNoObjectSayWhy) {
    struct Case {
        const char* body;
        ServiceFailure failure;
        const char* message;
    };
    const Case cases[] = {
        {"<html>busy</html>", ServiceFailure::notJson, "the service's answer is not JSON"},
        {"", ServiceFailure::notJson, "the service's answer is not JSON"},
        {"[1,2]", ServiceFailure::notObject, "the service's answer is not a JSON object"},
        {"\"OK\"", ServiceFailure::notObject, "the service's answer is not a JSON object"},
    };
    // HTML and empty bodies do not parse, so they are notJson; an array or a bare string parses
    // but is notObject. The MAINTENANCE object after the loop is accepted as is, with servers left
    // unset.
    for (const auto& c : cases) {
        service.answer(200, c.body);
        const auto init = ApiHelper::postInit();
        EXPECT_FALSE(init) << c.body;
        EXPECT_EQ(init.failure(), c.failure) << c.body;
        EXPECT_EQ(init.message(), c.message) << c.body;
    }
    service.answer(200, R"({"status": "MAINTENANCE"})");
    const auto init = ApiHelper::postInit();
    ASSERT_TRUE(init);
    EXPECT_EQ(init.value()->status, "MAINTENANCE");
    EXPECT_FALSE(init.value()->servers);
}

TEST_F(ApiHelperTest, ASilentServiceGivesNoAnswerWithinTheTimeOut) {
    ApiHelper::setRequestTimeout(0.3);
    service.setSilent(true);
    auto start = std::chrono::steady_clock::now();
    // Both calls must end as timedOut. With 0.3 s each, the total stays far below the 5 s the
    // handler would hold.
    EXPECT_EQ(ApiHelper::postInit().failure(), ServiceFailure::timedOut);
    EXPECT_EQ(postFixedResult().failure(), ServiceFailure::timedOut);
    auto took = std::chrono::steady_clock::now() - start;
    service.setSilent(false);
    // Generous bound: it only shows that the time-out, not the handler's 5 s hold, ended it.
    EXPECT_LT(took, std::chrono::milliseconds(4500));
}

// A TCP socket bound to a free loopback port, listening or not; -1 on failure.
int loopbackSocket(bool listening, std::uint16_t& port) {
    // Binding port 0 lets the kernel choose a free port, which getsockname then reads back.
    // Without listen, connects to that port are refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        (listening && ::listen(fd, 4) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

std::string apiUrlOnPort(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/api/macos/";
}

TEST(ApiHelperTransport, ARefusedConnectionGivesNoAnswer) {
    // A bound socket that does not listen refuses connections on its port.
    std::uint16_t port = 0;
    int fd = loopbackSocket(false, port);
    ASSERT_GE(fd, 0);
    ScopedEnv env("RATEMARK_API_URL", apiUrlOnPort(port));
    const auto init = ApiHelper::postInit();
    EXPECT_EQ(init.failure(), ServiceFailure::connectionFailed) << init.message();
    // rfind with position 0 tests only whether the message starts with the prefix.
    EXPECT_EQ(init.message().rfind("no answer from the service (", 0), 0u) << init.message();
    EXPECT_EQ(postFixedResult().failure(), ServiceFailure::connectionFailed);
    ::close(fd);
}

// Whatever keeps a result from being stored is said, not just "not submitted".
TEST_F(ApiHelperTest, AFailedSubmissionSaysWhy) {
    struct Case {
        const char* what;
        int status;
        const char* body;
        ServiceFailure kind;
        const char* message;
    };
    using F = ServiceFailure;
    const Case cases[] = {
        {"server error", 500, R"({"id": "r-1"})", F::httpStatus, "the service answered with HTTP status 500"},
        {"refused by the service", 403, "", F::httpStatus, "the service answered with HTTP status 403"},
        {"bad JSON", 200, "<html>busy</html>", F::notJson, "the service's answer is not JSON"},
        {"empty answer", 200, "", F::notJson, "the service's answer is not JSON"},
        {"JSON but no object", 200, "[1,2]", F::notObject, "the service's answer is not a JSON object"},
        {"no id", 200, R"({"status": "OK"})", F::noResultId, "the service's answer has no result id"},
        {"empty id", 200, R"({"id": ""})", F::noResultId, "the service's answer has no result id"},
        {"id of the wrong type", 200, R"({"id": [1]})", F::noResultId, "the service's answer has no result id"},
    };
    for (const auto& c : cases) {
        service.answer(c.status, c.body);
        auto submission = postFixedResult();
        EXPECT_FALSE(submission) << c.what;
        EXPECT_EQ(submission.failure(), c.kind) << c.what;
        EXPECT_EQ(submission.message(), c.message) << c.what;
    }

    // The message for a time-out keeps the same "no answer" prefix as a refused connection, and
    // adds "timed out".
    ApiHelper::setRequestTimeout(0.3);
    service.setSilent(true);
    auto hung = postFixedResult();
    service.setSilent(false);
    EXPECT_FALSE(hung);
    EXPECT_EQ(hung.failure(), ServiceFailure::timedOut);
    EXPECT_EQ(hung.message().rfind("no answer from the service (", 0), 0u) << hung.message();
    EXPECT_NE(hung.message().find("timed out"), std::string::npos) << hung.message();
}

TEST(ApiHelperTransport, AConnectionClosedWithoutAnAnswerIsSaid) {
    // A listener that takes the request and hangs up without a word.
    std::uint16_t port = 0;
    int fd = loopbackSocket(true, port);
    ASSERT_GE(fd, 0);
    // The peer accepts one connection, reads once and closes without replying. The client must
    // report connectionFailed, not a time-out, well within its 3 s limit.
    std::thread peer([fd] {
        int c = ::accept(fd, nullptr, nullptr);
        if (c < 0) return;
        char buf[4096];
        (void)::recv(c, buf, sizeof buf, 0);
        ::close(c);
    });
    ScopedEnv env("RATEMARK_API_URL", apiUrlOnPort(port));
    ApiHelper::setRequestTimeout(3.0);
    auto submission = postFixedResult();
    // This is a plain TEST with no fixture TearDown, so it restores the 10 s time-out itself
    // before any check can stop it.
    ApiHelper::setRequestTimeout(10.0);
    // The peer is joined before the listening socket is closed, so accept is never left waiting on
    // a closed descriptor.
    peer.join();
    ::close(fd);
    EXPECT_FALSE(submission);
    EXPECT_EQ(submission.failure(), ServiceFailure::connectionFailed);
    EXPECT_EQ(submission.message().rfind("no answer from the service (", 0), 0u) << submission.message();
    EXPECT_EQ(submission.message().find("timed out"), std::string::npos) << submission.message();
}

TEST(ApiHelperHelpers, ParseEmptyString) {
    // An absent value comes back as the empty string; a present one comes back unchanged.
    EXPECT_EQ(ApiHelper::parseEmptyString(std::nullopt), "");
    EXPECT_EQ(ApiHelper::parseEmptyString(std::string("x")), "x");
}

TEST(ApiHelperHelpers, HostAddressOfLoopbackNames) {
    // Numeric addresses come back unchanged. localhost may resolve to either family, and an empty
    // name gives an empty result.
    EXPECT_EQ(ApiHelper::getHostIPAddress("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(ApiHelper::getHostIPAddress("::1"), "::1");
    std::string local = ApiHelper::getHostIPAddress("localhost");
    EXPECT_TRUE(local == "127.0.0.1" || local == "::1") << local;
    EXPECT_EQ(ApiHelper::getHostIPAddress(""), "");
}

}  // namespace
}  // namespace ratemark

