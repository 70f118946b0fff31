#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ratemark::server {

// Everything one server process is started with. Defaults suit an operator's
// installation; tests shorten the deadlines and use port 0 (ephemeral).
struct ServerConfig {
    std::string bindAddress = "::";          // numeric address; "::" = every IPv4 and IPv6 address
    std::vector<std::uint16_t> streamPorts;  // stream test ports; empty = the default 8080
    std::uint16_t apiPort = 8000;            // HTTP API port; 0 = ephemeral
    std::string cataloguePath;  // init catalogue (JSON); empty = one entry per stream port
    std::string resultsDbPath = "ratemark-results.db";  // SQLite file of submissions

    int ioThreads = 4;                 // threads running the stream ports' event loop
    std::size_t maxConnections = 512;  // concurrent stream connections; more are closed at once
    std::size_t maxConnectionsPerAddress = 32;  // of those, from one address (IPv6: one /64)
    std::chrono::milliseconds firstLineTimeout{
        5000};  // a client must send its request line within this
    std::chrono::milliseconds idleTimeout{30000};  // no progress for this long closes a connection
    std::chrono::milliseconds drainTimeout{
        2000};  // second shutdown step: time for open connections to end
    std::size_t downloadChunkBytes =
        256 * 1024;                         // size of the shared download buffer, one write each
    std::chrono::seconds keyLifetime{3600};  // an issued key stays valid this long
    std::size_t maxKeysPerAddress = 64;  // keys one address (IPv6: /64) holds; its oldest go first
    std::size_t maxRememberedKeys = 100000;  // keys in all; past it init is refused (503)
    std::size_t apiThreads = 4;              // HTTP worker threads
    std::size_t apiMaxConnections = 256;     // open API connections
    std::size_t apiMaxConnectionsPerAddress = 16;  // of those, from one address (IPv6: one /64)
    std::chrono::milliseconds apiRequestTimeout{10000};  // whole request, head and body
    bool log = true;                        // one line per connection and request on stderr

    // Test behaviours, all off by default.
    std::optional<std::uint64_t> closeAfterBytes;  // end a download after this many bytes
    bool silent = false;                           // accept, read and discard, never answer
    std::string probeAnswer = "A";                 // first letters of the probe answer line
    std::chrono::milliseconds probeDelay{0};       // wait this long before answering a probe

    // The stream ports with the default applied.
    std::vector<std::uint16_t> effectiveStreamPorts() const;
};

// Outcome of reading the command line.
struct CommandLine {
    ServerConfig config;  // valid when `error` is empty and `help` false
    bool help = false;    // --help was given: print usage, exit 0
    std::string error;    // usage error text; exit 2
};

CommandLine parseCommandLine(const std::vector<std::string>& args);
std::string usageText();

}  // namespace ratemark::server
