#pragma once

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ServerLog.h"

namespace httplib {
class Stream;
}

namespace ratemark::server {

// The HTTP side's own front door. Reading a request is where a slow or idle
// peer costs time, so that is done here, asynchronously, with one deadline
// for the whole head and body and caps on connections per peer and in all;
// only complete requests go to the few worker threads, through a bounded
// queue. The worker writes the answer straight to the socket (an answer may
// be long, so it is not collected first).
class HttpFront {
  public:
    struct Limits {
        std::size_t maxConnections = 256;
        std::size_t maxPerPeer = 16;
        std::chrono::milliseconds requestTimeout{10000};  // head + body, from the first byte on
        std::chrono::milliseconds writeTimeout{10000};    // each write must make progress within
        std::chrono::milliseconds answerTimeout{120000};  // one whole answer
        std::size_t maxHeadBytes = 16 * 1024;
        std::size_t maxBodyBytes = 1024 * 1024;
        std::size_t workers = 4;
        std::size_t queueLength = 64;
        std::size_t maxRequestsPerConnection = 100;
    };
    // Handles one complete request read from `stream`, writing the answer to
    // it. `closeAfter` asks for a "Connection: close" answer; set `closed`
    // when the connection must end. False ends the connection too.
    using Serve = std::function<bool(httplib::Stream& stream, bool closeAfter, bool& closed)>;

    HttpFront(Limits limits, Serve serve, const ServerLog& log);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Binds (port 0 = ephemeral) and starts serving; false and `error` set
    // when the address cannot be used.
    bool start(const std::string& host, std::uint16_t port, std::string& error);
    // Stops accepting, lets requests in progress finish, then returns.
    void stop();
    std::uint16_t port() const { return port_; }
    int nativeHandle() { return acceptor_.native_handle(); }

    std::atomic<std::uint64_t> refusedConnections{0};  // over a connection cap
    std::atomic<std::uint64_t> timedOut{0};            // request not complete in time
    std::atomic<std::uint64_t> busy{0};                // queue full, answered 503

  private:
    class Connection;
    class Workers;
    void accept();
    void closeConnection(Connection& c);

    Limits limits_;
    Serve serve_;
    const ServerLog& log_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer retry_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::thread thread_;
    std::unique_ptr<Workers> workers_;
    // Touched on the front's thread only.
    std::unordered_map<Connection*, std::weak_ptr<Connection>> open_;
    std::unordered_map<std::string, std::size_t> perPeer_;
    bool stopping_ = false;
    std::uint16_t port_ = 0;
};

}  // namespace ratemark::server
