#pragma once

// The reference stream server started in-process on an ephemeral loopback
// port, and helpers shared by the stream and reachability tests.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "StreamServer.h"
#include "host/HostSources.h"
#include "platform/Dispatch.h"
#include "records/ApiServerItem.h"

namespace ratemark::testing {

class StreamServerFixture {
  public:
    using Tweak = std::function<void(server::ServerConfig&)>;

    explicit StreamServerFixture(const Tweak& tweak = {}) {
        server::ServerConfig config;
        config.bindAddress = "127.0.0.1";
        config.streamPorts = {0};
        config.ioThreads = 2;
        config.log = false;  // keeps stderr for the client's own console lines
        config.drainTimeout = std::chrono::milliseconds(500);
        if (tweak) tweak(config);
        server_ = std::make_unique<server::StreamServer>(config);
        std::string error;
        if (!server_->start(&error)) throw std::runtime_error("stream server: " + error);
    }
    ~StreamServerFixture() { server_->stop(); }

    std::uint16_t port() const { return server_->ports().front(); }
    server::StreamStats stats() const { return server_->stats(); }

    // A server record for this server, marked reachable unless told otherwise.
    std::shared_ptr<ApiServerItem> record(bool available = true,
                                          std::int64_t tcpPing = 9999) const {
        auto item = std::make_shared<ApiServerItem>();
        item->host = "127.0.0.1";
        item->port = port();
        item->icmpAvailable = available;
        item->tcpAvailable = available;
        item->tcpPing = tcpPing;
        return item;
    }

  private:
    std::unique_ptr<server::StreamServer> server_;
};

// Answers the default-route query from a fixed text, so that the "second
// interface" is whatever the test says.
class RouteSources final : public HostSources {
  public:
    explicit RouteSources(std::string routesJson) : routes_(std::move(routesJson)) {}
    std::optional<std::string> run(const std::vector<std::string>& argv) const override {
        if (argv.size() >= 4 && argv[0] == "ip" && argv.back() == "default") return routes_;
        return HostSources::run(argv);
    }

  private:
    std::string routes_;
};

// Runs `job` on the main queue and waits for it.
inline void onMain(const std::function<void()>& job) {
    dispatch::main()->sync(job);
}

}  // namespace ratemark::testing
