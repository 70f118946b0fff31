#pragma once

#include <asio.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ServerConfig.h"
#include "StreamHub.h"

namespace ratemark::server {

// The stream test ports: one event loop run by a few threads, one acceptor
// per port, one strand per connection.
class StreamServer {
  public:
    explicit StreamServer(ServerConfig config);
    ~StreamServer();
    StreamServer(const StreamServer&) = delete;
    StreamServer& operator=(const StreamServer&) = delete;

    // Binds every port and starts serving. On failure returns false, fills
    // `error` and leaves nothing running.
    bool start(std::string* error = nullptr);
    // Two steps: stop accepting, then close open connections and wait for
    // them within the drain time-out. Safe to call more than once.
    void stop();

    // Bound ports in the order of the configuration (ephemeral ones resolved).
    const std::vector<std::uint16_t>& ports() const { return ports_; }
    StreamStats stats() const { return hub_->stats(); }

  private:
    struct Listener;
    void accept(Listener& listener);

    ServerConfig config_;
    std::shared_ptr<StreamHub> hub_;
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::vector<std::uint16_t> ports_;
    std::vector<std::thread> threads_;
    bool running_ = false;
};

}  // namespace ratemark::server
