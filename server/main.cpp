// ratemark-server: the stream test ports and the service API in one process.

#include <asio.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "ApiServer.h"
#include "Catalogue.h"
#include "ServerConfig.h"
#include "StreamServer.h"

using namespace ratemark::server;

// Exits with 0 after help or a signalled stop, 2 for bad arguments or an unloadable catalogue, and
// 1 when either server fails to start.
int main(int argc, char** argv) {
    CommandLine cl = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (cl.help) {
        std::cout << usageText();
        return 0;
    }
    if (!cl.error.empty()) {
        std::cerr << "ratemark-server: " << cl.error << "\n\n" << usageText();
        return 2;
    }
    // A client that goes away mid-write must not kill the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Taken over before any thread starts, so a stop signal never meets the
    // default action (which would skip the clean shutdown).
    asio::io_context signals_io;
    // The signal set has its own io_context, which only the main thread runs.
    asio::signal_set signals(signals_io, SIGINT, SIGTERM);

    const ServerConfig& config = cl.config;
    std::string error;
    std::optional<Catalogue> catalogue;
    if (!config.cataloguePath.empty()) {
        // A catalogue file takes precedence; otherwise one is built after the stream ports are
        // bound, so ephemeral ports are known.
        catalogue = Catalogue::load(config.cataloguePath, error);
        if (!catalogue) {
            std::cerr << "ratemark-server: " << error << "\n";
            return 2;
        }
    }

    StreamServer streams(config);
    if (!streams.start(&error)) {
        std::cerr << "ratemark-server: " << error << "\n";
        return 1;
    }
    if (!catalogue) {
        asio::error_code ec;
        auto bind = asio::ip::make_address(config.bindAddress, ec);
        // A wildcard or unparsable bind address cannot be dialled by a client, so the catalogue
        // advertises loopback instead.
        std::string host = (ec || bind.is_unspecified()) ? "127.0.0.1" : config.bindAddress;
        catalogue = Catalogue::forPorts(host, streams.ports());
    }
    ApiServer api(config, *catalogue);
    // The provider captures streams by reference; api is declared later, so it is destroyed first.
    api.setStatsProvider([&streams] {
        auto s = streams.stats();
        return nlohmann::json{{"accepted", s.accepted},
                              {"refused", s.refused},
                              {"evicted", s.evicted},
                              {"active", s.active},
                              {"download_bytes", s.downloadBytes},
                              {"upload_bytes", s.uploadBytes},
                              {"probes_answered", s.probesAnswered},
                              {"bad_requests", s.badRequests},
                              {"idle_closed", s.idleClosed}};
    });
    if (!api.start(&error)) {
        std::cerr << "ratemark-server: " << error << "\n";
        // The stream ports are already running and are stopped before exiting.
        streams.stop();
        return 1;
    }

    // The line is printed only once both servers listen, e.g. "ready stream 5201 api 8080". It is
    // flushed because stdout may be buffered when piped.
    std::string ready = "ready stream";
    for (auto port : streams.ports()) ready += " " + std::to_string(port);
    ready += " api " + std::to_string(api.port()) + "\n";
    std::fputs(ready.c_str(), stdout);
    std::fflush(stdout);

    int stopSignal = 0;
    signals.async_wait([&](const asio::error_code& ec, int signo) {
        if (!ec) stopSignal = signo;
    });
    // Blocks until one signal arrives; with no other work queued, run then returns.
    signals_io.run();

    std::cerr << "ratemark-server: signal " << stopSignal << ", stopping\n";
    // The API stops first, so no stats request reaches the stream server while it shuts down.
    api.stop();
    streams.stop();
    return 0;
}
