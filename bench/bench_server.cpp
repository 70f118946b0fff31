// Loopback throughput of the reference server's stream ports beside iperf3
// in the same run: download and upload with 1 and 8 plain client connections.
//
//   bench_server [--seconds N] [--repeat R]   (default 5 s per run, 3 rounds)
//
// The two tools take turns, round after round, and the median of each is
// shown, so that load from other processes on a shared machine hits both.
// Only 127.0.0.1 is used. Each iperf3 server is a one-off child (-1) ended by
// its own PID if it outlives its run.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackIperf.h"
#include "StreamServer.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

int connectLoopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// Mbit/s over `connections` streams of `seconds` each against our server.
// One client thread drives every socket through poll(), as iperf3's client
// does, so both servers face the same kind of peer.
double runOurs(ratemark::server::StreamServer& server, bool download, int connections,
               int seconds) {
    std::uint16_t port = server.ports().at(0);
    std::uint64_t uploadBefore = server.stats().uploadBytes;
    std::vector<pollfd> fds;
    std::string line = download ? "DOWNLOADTCP|32768\r\n" : "UPLOADTCP|32768\r\n";
    for (int i = 0; i < connections; ++i) {
        int fd = connectLoopback(port);
        if (fd < 0) continue;
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        fds.push_back({fd, static_cast<short>(download ? POLLIN : POLLOUT), 0});
    }
    std::vector<char> buffer(128 * 1024, 'u');
    std::uint64_t received = 0;
    auto start = Clock::now();
    auto end = start + std::chrono::seconds(seconds);
    while (Clock::now() < end && !fds.empty()) {
        if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
        for (auto& p : fds) {
            if (p.revents == 0) continue;
            ssize_t n = download ? ::recv(p.fd, buffer.data(), buffer.size(), 0)
                                 : ::send(p.fd, buffer.data(), buffer.size(), MSG_NOSIGNAL);
            if (n > 0) received += static_cast<std::uint64_t>(n);
        }
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& p : fds) ::close(p.fd);
    std::uint64_t bytes = received;
    if (!download) {
        // What the server took in is the upload figure; give it a moment to drain.
        std::this_thread::sleep_for(200ms);
        bytes = server.stats().uploadBytes - uploadBefore;
    }
    return static_cast<double>(bytes) * 8.0 / elapsed / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 5, repeat = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1, std::min(30, std::atoi(argv[i + 1])));
        if (std::strcmp(argv[i], "--repeat") == 0)
            repeat = std::max(1, std::min(9, std::atoi(argv[i + 1])));
    }
    ::signal(SIGPIPE, SIG_IGN);

    ratemark::server::ServerConfig config;
    config.bindAddress = "127.0.0.1";
    config.streamPorts = {0};
    config.log = false;
    config.ioThreads = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    ratemark::server::StreamServer server(config);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "bench_server: %s\n", error.c_str());
        return 1;
    }

    std::printf("loopback, %d s per run, median of %d rounds, server threads %d\n", seconds, repeat,
                config.ioThreads);
    std::printf("%-9s %5s %14s %14s %8s\n", "direction", "conns", "server Mbit/s", "iperf3 Mbit/s",
                "ratio");
    for (bool download : {true, false}) {
        for (int connections : {1, 8}) {
            std::vector<double> ours, theirs;
            for (int r = 0; r < repeat; ++r) {
                ours.push_back(runOurs(server, download, connections, seconds));
                if (auto t = bench::runLoopbackIperf(download, connections, seconds)) theirs.push_back(t->mbps);
            }
            double o = bench::median(ours), t = bench::median(theirs);
            if (t > 0)
                std::printf("%-9s %5d %14.0f %14.0f %8.2f\n", download ? "download" : "upload",
                            connections, o, t, o / t);
            else
                std::printf("%-9s %5d %14.0f %14s %8s\n", download ? "download" : "upload",
                            connections, o, "n/a", "n/a");
            std::fflush(stdout);
        }
    }
    server.stop();
    return 0;
}
