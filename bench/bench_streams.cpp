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

#include "StreamServer.h"
#include "platform/Dispatch.h"
#include "probes/DownloadTest.h"
#include "probes/UploadTest.h"
#include "records/ApiServerItem.h"
#include "state/ProgramGlobalVars.h"

extern char** environ;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Figures {
    double mbps = 0;      // throughput, Mbit/s
    double cpuPerGB = 0;  // client CPU seconds (user + system) per 10^9 bytes
};

double seconds(const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
}
double cpuSeconds(const rusage& ru) {
    return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

double processCpu() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return cpuSeconds(ru);
}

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

pid_t spawn(std::vector<std::string> args, int stdoutFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd >= 0 ? stdoutFd : devnull, 1);
    posix_spawn_file_actions_adddup2(&actions, devnull, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(devnull);
    return pid;
}

// Waits for the child up to `timeout`, then ends it by its PID. Its CPU time when known.
std::optional<double> reap(pid_t pid, std::chrono::milliseconds timeout) {
    rusage ru{};
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (::wait4(pid, nullptr, WNOHANG, &ru) == pid) return cpuSeconds(ru);
        std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGTERM);
    ::wait4(pid, nullptr, 0, &ru);
    return std::nullopt;
}

std::uint16_t freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// True when something listens on 127.0.0.1:port (state 0A in /proc/net/tcp);
// a probing connect would use up iperf3's one-off server.
bool listening(std::uint16_t port) {
    std::FILE* f = std::fopen("/proc/net/tcp", "r");
    if (!f) return false;
    char line[512], want[32];
    std::snprintf(want, sizeof want, "0100007F:%04X", port);
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) {
        char local[64], remote[64], state[8];
        if (std::sscanf(line, " %*d: %63s %63s %7s", local, remote, state) == 3)
            found = std::strcmp(local, want) == 0 && std::strcmp(state, "0A") == 0;
    }
    std::fclose(f);
    return found;
}

std::optional<Figures> runIperf(bool download, int streams, int secs) {
    std::uint16_t port = freePort();
    std::string p = std::to_string(port);
    pid_t server = spawn({"iperf3", "-s", "-1", "-B", "127.0.0.1", "-p", p}, -1);
    if (server < 0) return std::nullopt;
    bool up = false;
    for (int i = 0; i < 250 && !up; ++i) {
        up = listening(port);
        if (!up) std::this_thread::sleep_for(20ms);
    }
    if (!up) {
        reap(server, 0ms);
        return std::nullopt;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        reap(server, 0ms);
        return std::nullopt;
    }
    std::vector<std::string> args = {"iperf3",
                                     "-c",
                                     "127.0.0.1",
                                     "-p",
                                     p,
                                     "-P",
                                     std::to_string(streams),
                                     "-t",
                                     std::to_string(secs),
                                     "-J"};
    if (download) args.push_back("-R");
    pid_t client = spawn(args, fds[1]);
    ::close(fds[1]);
    std::string out;
    char buf[65536];
    auto deadline = Clock::now() + std::chrono::seconds(secs + 15);
    while (Clock::now() < deadline) {
        pollfd pfd{fds[0], POLLIN, 0};
        if (::poll(&pfd, 1, 200) <= 0) continue;
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    std::optional<double> cpu = client > 0 ? reap(client, 5s) : std::nullopt;
    reap(server, 5s);
    auto doc = nlohmann::json::parse(out, nullptr, false);
    try {
        const auto& sum = doc.at("end").at("sum_received");
        double bytes = sum.at("bytes").get<double>();
        Figures f;
        f.mbps = sum.at("bits_per_second").get<double>() / 1e6;
        f.cpuPerGB = cpu && bytes > 0 ? *cpu / (bytes / 1e9) : 0;
        return f;
    } catch (const std::exception&) {
        return std::nullopt;
    }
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
    double cpu0 = processCpu();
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
    double cpu = processCpu() - cpu0;
    Figures f;
    f.mbps = bytes * 8.0 / std::min(elapsed, static_cast<double>(secs)) / 1e6;
    f.cpuPerGB = bytes > 0 ? cpu / (bytes / 1e9) : 0;
    return f;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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

    // Fork the server before this process starts any thread.
    int portPipe[2], stopPipe[2];
    if (::pipe2(portPipe, O_CLOEXEC) != 0 || ::pipe2(stopPipe, O_CLOEXEC) != 0) return 1;
    pid_t serverPid = ::fork();
    if (serverPid == 0) {
        ::close(portPipe[0]);
        ::close(stopPipe[1]);
        serveInChild(portPipe[1], stopPipe[0]);
    }
    ::close(portPipe[1]);
    ::close(stopPipe[0]);
    std::uint16_t port = 0;
    if (serverPid < 0 || ::read(portPipe[0], &port, sizeof port) != sizeof port || port == 0) {
        std::fprintf(stderr, "bench_streams: the stream server did not start\n");
        if (serverPid > 0) reap(serverPid, 0ms);
        return 1;
    }
    ::close(portPipe[0]);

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
                if (auto t = runIperf(download, n, secs)) {
                    theirMbps.push_back(t->mbps);
                    theirCpu.push_back(t->cpuPerGB);
                }
            }
            double om = median(oursMbps), oc = median(oursCpu), tm = median(theirMbps),
                   tc = median(theirCpu);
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

    ::close(stopPipe[1]);  // the server child stops at end of file
    reap(serverPid, 5s);
    ratemark::dispatch::shutdown();
    return 0;
}
