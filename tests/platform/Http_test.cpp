/*
 * Exercises http::post against a LocalServer: an httplib server bound to a free loopback port,
 * with its accept loop on its own thread. Each route gives one fixed answer: a recorded success, a
 * 500, a 302, a body over the size cap, or an answer held until the server is torn down. The /ok
 * handler stores what it received into a Seen under a mutex, and tests read it back through
 * seen(), so an empty body there means /ok was never reached. SelfSigned builds an untrusted
 * certificate so the same server can also run as HTTPS.
 */
#include "platform/Http.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "fixtures.h"

namespace ratemark {
namespace {

using namespace std::chrono_literals;

// What the server saw of the last request.
struct Seen {
    std::string method;
    std::string body;
    std::string contentType;
    bool expectHeader = false;
};

// An HTTP(S) server on 127.0.0.1 with a few fixed answers, running on its own thread.
class LocalServer {
public:
    // The default argument makes a plain HTTP server, and passing an httplib::SSLServer gives
    // HTTPS with the same routes. The handlers capture this, so they must not run after the object
    // is gone; the destructor ensures that by joining the server thread.
    explicit LocalServer(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
        : server_(std::move(server)) {
        auto& s = *server_;
        s.Post("/ok", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            seen_.method = req.method;
            seen_.body = req.body;
            seen_.contentType = req.get_header_value("Content-Type");
            seen_.expectHeader = req.has_header("Expect");
            res.set_content("{\"status\":\"OK\"}", "application/json");
        });
        // Answers 500 with a normal-looking body, so the test can tell that a failing status still
        // passes the body through unchanged.
        s.Post("/fail", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("{\"status\":\"OK\"}", "application/json");
        });
        // Points back to /ok, so a client that followed it would leave a body in seen_.
        s.Post("/redirect", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/ok", 302);
        });
        // This is 17 MiB, one MiB past the 16 MiB limit that the transport-failure test expects
        // the client to name in its error.
        s.Post("/huge", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(17u * 1024u * 1024u, 'x'), "text/plain");
        });
        s.Post("/slow", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            // The predicate form returns at once if release_ was set before the wait began, and it
            // ignores spurious wake-ups; the 20 s is only a bound so that a stuck test still ends.
            released_.wait_for(lock, 20s, [this] { return release_; });
            res.set_content("late", "text/plain");
        });
        // Picks a free loopback port and keeps its number; running() treats any value not above
        // zero as a failed bind.
        port_ = s.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // stop() is a no-op until the accept loop runs, so wait for it before returning.
        if (port_ > 0) testing::waitFor([this] { return server_->is_running(); });
    }
    // Releases any /slow handler before stopping, so the worker holding it can finish and the join
    // below does not wait out its 20 s.
    ~LocalServer() {
        {
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
        server_->stop();
        thread_.join();
    }

    // The host is always the loopback address and the port is the bound one; only the scheme and
    // path vary between calls.
    std::string url(const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    bool running() const { return port_ > 0; }
    // Returns a copy taken under the lock, because the handler writes seen_ from the server
    // thread.
    Seen seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    // A proxy from the environment would carry loopback requests off the machine.
    testing::ScopedEnv noProxy_{"no_proxy", "*"};
    // Declared after noProxy_, so the variable is set before the server exists and is restored
    // only after the server is destroyed.
    std::unique_ptr<httplib::Server> server_;
    int port_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable released_;
    // Guarded by mutex_ and set only by the destructor; the /slow handler waits on it.
    bool release_ = false;
    // Guarded by mutex_, and holds default values until /ok handles a request.
    Seen seen_;
};

// A loopback port with nothing listening on it.
int closedPort() {
    // Binds to port 0 (addr is zeroed) so the kernel picks a free loopback port. It then reads the
    // number back with getsockname and closes the socket without listening, which leaves a port
    // that refuses connections.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

TEST(Http, PostSendsTheBodyAsGivenAndReturnsTheAnswer) {
    LocalServer server;
    ASSERT_TRUE(server.running());
    // Long enough that a transport would normally ask for "100-continue" first.
    std::string body = "action=mresult&session=&jitter=-1&misc={\"x\":\"zażółć\"}&pad=" +
                       std::string(4000, 'p');
    // The body mixes an empty value, a negative number, JSON and non-ASCII text, and it must reach
    // the server byte for byte with the form content type.
    auto res = http::post(server.url("/ok"), body, 10.0);
    ASSERT_TRUE(res.transportOk) << res.error;
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "{\"status\":\"OK\"}");
    Seen seen = server.seen();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, body);
    EXPECT_EQ(seen.contentType, "application/x-www-form-urlencoded");
    // With no Expect header, the body went out with the request rather than after a 100-continue
    // round trip.
    EXPECT_FALSE(seen.expectHeader);

    // A short body overwrites seen_, which shows that each request is recorded on its own.
    auto small = http::post(server.url("/ok"), "action=init&app=5423", 10.0);
    ASSERT_TRUE(small.transportOk);
    EXPECT_EQ(server.seen().body, "action=init&app=5423");
}

TEST(Http, NonSuccessAnswersComeBackWithTheirStatus) {
    LocalServer server;
    // A 500 still counts as a completed transport, and the status and body come back as the server
    // sent them.
    auto failed = http::post(server.url("/fail"), "action=init", 10.0);
    ASSERT_TRUE(failed.transportOk) << failed.error;
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, "{\"status\":\"OK\"}");

    // Redirects are not followed: the caller sees the 302 itself.
    auto moved = http::post(server.url("/redirect"), "action=init", 10.0);
    ASSERT_TRUE(moved.transportOk) << moved.error;
    EXPECT_EQ(moved.status, 302);
    // seen_ was never written, so /ok did not receive the request.
    EXPECT_TRUE(server.seen().body.empty());
}

TEST(Http, TimeOutEndsTheRequest) {
    LocalServer server;
    auto start = std::chrono::steady_clock::now();
    // The time-out is half a second against a 20 s hold. The held handler is released only when
    // the server is destroyed at the end of the test.
    auto res = http::post(server.url("/slow"), "action=init", 0.5);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(res.transportOk);
    EXPECT_EQ(res.status, 0);
    EXPECT_FALSE(res.error.empty());
    // The handler would hold the answer for 20 s; only the time-out can end it this early.
    EXPECT_LT(elapsed, 10s);
}

TEST(Http, TransportFailures) {
    LocalServer server;
    // A DNS label over 63 characters is refused by the resolver without sending a query.
    const std::string badHost = "http://" + std::string(70, 'a') + ".invalid/";
    // Each case must fail the same way: transportOk false, status 0, an empty body and an error
    // text. An oversized answer is reported as a failure, not as a truncated body.
    const std::pair<const char*, std::string> cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(closedPort()) + "/"},
        {"unresolvable", badHost},
        {"not a URL", "no scheme at all"},
        {"unsupported scheme", "file:///etc/passwd"},
        {"oversized answer", server.url("/huge")},
    };
    for (const auto& [name, url] : cases) {
        SCOPED_TRACE(name);
        auto res = http::post(url, "action=init", 5.0);
        EXPECT_FALSE(res.transportOk);
        EXPECT_EQ(res.status, 0);
        EXPECT_TRUE(res.body.empty());
        EXPECT_FALSE(res.error.empty());
    }
    // The error for an oversized answer names the limit.
    EXPECT_NE(http::post(server.url("/huge"), "", 5.0).error.find("16 MiB"), std::string::npos);
}

// A certificate for 127.0.0.1 signed by nobody the system trusts.
struct SelfSigned {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    SelfSigned() {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
    }
    // Frees the certificate and the key that the constructor made.
    ~SelfSigned() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

TEST(Http, UntrustedCertificateIsRejected) {
    SelfSigned identity;
    ASSERT_NE(identity.key, nullptr);
    // identity is declared first, so it outlives the server that uses its certificate and key.
    LocalServer server(std::make_unique<httplib::SSLServer>(identity.cert, identity.key));
    ASSERT_TRUE(server.running());
    auto res = http::post(server.url("/ok", "https"), "action=init", 10.0);
    EXPECT_FALSE(res.transportOk);
    EXPECT_FALSE(res.error.empty());
    // The handshake must fail before any request reaches /ok.
    EXPECT_TRUE(server.seen().body.empty()) << "the body must not be sent over an unverified link";
}

}  // namespace
}  // namespace ratemark
