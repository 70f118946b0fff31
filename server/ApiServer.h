#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "Catalogue.h"
#include "FormBody.h"
#include "HttpFront.h"
#include "KeyRegistry.h"
#include "ResultStore.h"
#include "ServerConfig.h"
#include "ServerLog.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace ratemark::server {

// The service HTTP API: "action=init" and "action=mresult" form posts on
// "/api/macos/", plus read-only "GET /api/results" and "GET /api/stats" for
// tests and operators. Requests are read by our own front (HttpFront) and
// routed by cpp-httplib on the front's workers.
class ApiServer {
  public:
    static constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

    ApiServer(ServerConfig config, Catalogue catalogue);
    ~ApiServer();
    ApiServer(const ApiServer&) = delete;
    ApiServer& operator=(const ApiServer&) = delete;

    // Something that reports live counters for "GET /api/stats"; optional.
    void setStatsProvider(std::function<nlohmann::json()> provider) {
        stats_ = std::move(provider);
    }

    // Opens the results database, binds and starts serving. False and
    // `error` set on failure, with nothing left running.
    bool start(std::string* error = nullptr);
    // Stops accepting, lets requests in progress finish, then returns.
    void stop();

    std::uint16_t port() const { return port_; }
    const KeyRegistry& keys() const { return keys_; }
    ResultStore& store() { return store_; }

  private:
    class Router;
    void handlePost(const std::string& address, const std::string& body, httplib::Response& res);
    void handleInit(const std::string& address, httplib::Response& res);
    void handleResult(const std::string& address, const std::string& body, const FormBody& form,
                      httplib::Response& res);
    void reject(SubmissionRecord record, int status, httplib::Response& res);

    ServerConfig config_;
    Catalogue catalogue_;
    ServerLog log_;
    KeyRegistry keys_;
    ResultStore store_;
    std::function<nlohmann::json()> stats_;
    std::unique_ptr<Router> http_;
    std::unique_ptr<HttpFront> front_;
    std::uint16_t port_ = 0;
    std::atomic<std::uint64_t> duplicates_{0};
};

}  // namespace ratemark::server
