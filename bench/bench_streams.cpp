// Loopback throughput and client CPU of the download and upload streams
// (DownloadTest / UploadTest, the way a phase runs them) beside iperf3 with the
// same number of streams, in the same run.
//
//   bench_streams [--seconds N] [--repeat R] [--streams a,b,c]
//   (default 10 s per run, 1 round, 4,8,24 streams)
//
// The reference stream server runs in a child process forked before any
// thread starts, so that this process's CPU time (getrusage) is the client's
// alone; iperf3's client CPU comes from wait4 on its process. Each iperf3
// server is a one-off child (-1) ended by its own PID if it outlives its run.
// Only 127.0.0.1 is used.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackIperf.h"
#include "StreamServer.h"
#include "platform/Dispatch.h"
#include "probes/DownloadTest.h"
#include "probes/UploadTest.h"
#include "records/ApiServerItem.h"
#include "state/ProgramGlobalVars.h"

using namespace std::chrono_literals;
using bench::Clock;

namespace {

struct Figures {
    double mbps = 0;      // throughput, Mbit/s
    double cpuPerGB = 0;  // client CPU seconds (user + system) per 10^9 bytes
};

// The child that serves the stream port. Writes the port to `portOut`, then
// serves until `stopIn` reaches end of file.
[[noreturn]] void serveInChild(int portOut, int stopIn) {
    ratemark::server::ServerConfig config;
    config.bindAddress = "127.0.0.1";
    config.streamPorts = {0};
    config.log = false;
    config.ioThreads = 2;
    ratemark::server::StreamServer server(config);
    std::uint16_t port = 0;
    if (server.start()) port = server.ports().at(0);
    (void)!::write(portOut, &port, sizeof port);
    ::close(portOut);
    char byte;
    while (::read(stopIn, &byte, 1) > 0) {
    }
    server.stop();
    ::_exit(0);
}

template <typename Stream>
bool anyRunning(const std::vector<std::shared_ptr<Stream>>& streams) {
    return std::any_of(streams.begin(), streams.end(),
                       [](const auto& s) { return s->testStatus(); });
}

// One phase of `streams` streams, `secs` long, through the stream classes.
template <typename Stream, typename Make>
Figures runOurs(int streams, int secs, Make make) {
    Stream::setMaxTestTimeInSeconds(secs);
    double cpu0 = bench::processCpuSeconds();
    auto start = Clock::now();
    Stream::cleanData();
    std::vector<std::shared_ptr<Stream>> list;
    for (int i = 0; i < streams; ++i) {
        list.push_back(make(i));
        list.back()->startTest();
    }
    // Streams end at their first completion after the limit; the bound is only a safety net.
    auto deadline = start + std::chrono::seconds(secs + 10);
    while (Clock::now() < start + 200ms || (anyRunning(list) && Clock::now() < deadline))
        std::this_thread::sleep_for(20ms);
    Stream::setFlag(true);
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    double bytes = static_cast<double>(Stream::getTestDataSize());
    list.clear();
    double cpu = bench::processCpuSeconds() - cpu0;
    Figures f;
    f.mbps = bytes * 8.0 / std::min(elapsed, static_cast<double>(secs)) / 1e6;
    f.cpuPerGB = bytes > 0 ? cpu / (bytes / 1e9) : 0;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    int secs = 10, repeat = 1;
    std::vector<int> counts = {4, 8, 24};
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            secs = std::clamp(std::atoi(argv[i + 1]), 1, 30);
        if (std::strcmp(argv[i], "--repeat") == 0)
            repeat = std::clamp(std::atoi(argv[i + 1]), 1, 9);
        if (std::strcmp(argv[i], "--streams") == 0) {
            counts.clear();
            std::stringstream list(argv[i + 1]);
            for (std::string item; std::getline(list, item, ',');)
                if (int n = std::atoi(item.c_str()); n >= 1 && n <= 64) counts.push_back(n);
        }
    }
    ::signal(SIGPIPE, SIG_IGN);

    bench::ForkedServer server;  // before this process starts any thread
    if (!server.start(serveInChild)) {
        std::fprintf(stderr, "bench_streams: the stream server did not start\n");
        return 1;
    }
    const std::uint16_t port = server.port();

    auto record = std::make_shared<ratemark::ApiServerItem>();
    record->host = "127.0.0.1";
    record->port = port;
    record->icmpAvailable = true;
    record->tcpAvailable = true;
    record->tcpPing = 1;
    ratemark::ProgramGlobalVars::sharedInstance();  // builds the upload packets
    ratemark::dispatch::main();

    std::printf(
        "loopback, %d s per run, median of %d round(s); CPU = client process user+system s per "
        "GB\n",
        secs, repeat);
    std::printf("%-9s %5s %12s %12s %7s %12s %12s %7s\n", "direction", "strms", "ours Mbit/s",
                "iperf3 Mbit/s", "ratio", "ours CPU/GB", "iperf3 CPU/GB", "ratio");
    for (bool download : {true, false}) {
        for (int n : counts) {
            std::vector<double> oursMbps, oursCpu, theirMbps, theirCpu;
            for (int r = 0; r < repeat; ++r) {
                Figures ours =
                    download ? runOurs<ratemark::DownloadTest>(
                                   n, secs,
                                   [&](int i) {
                                       return ratemark::DownloadTest::create(record, i, false);
                                   })
                             : runOurs<ratemark::UploadTest>(n, secs, [&](int i) {
                                   return ratemark::UploadTest::create(record, i, 0, false);
                               });
                oursMbps.push_back(ours.mbps);
                oursCpu.push_back(ours.cpuPerGB);
                if (auto t = bench::runLoopbackIperf(download, n, secs)) {
                    theirMbps.push_back(t->mbps);
                    theirCpu.push_back(t->clientCpuSeconds && t->bytes > 0
                                           ? *t->clientCpuSeconds / (t->bytes / 1e9)
                                           : 0);
                }
            }
            double om = bench::median(oursMbps), oc = bench::median(oursCpu), tm = bench::median(theirMbps),
                   tc = bench::median(theirCpu);
            const char* dir = download ? "download" : "upload";
            if (tm > 0)
                std::printf("%-9s %5d %12.0f %12.0f %7.2f %12.2f %12.2f %7.2f\n", dir, n, om, tm,
                            om / tm, oc, tc, tc > 0 ? oc / tc : 0.0);
            else
                std::printf("%-9s %5d %12.0f %12s %7s %12.2f %12s %7s\n", dir, n, om, "n/a", "n/a",
                            oc, "n/a", "n/a");
            std::fflush(stdout);
        }
    }

    ratemark::dispatch::shutdown();
    return 0;
}
