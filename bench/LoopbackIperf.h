#pragma once

// What the loopback benchmarks share: iperf3 on 127.0.0.1 as their yardstick (a
// one-off server child (-1) and a client child with JSON output, both ended by
// their own PIDs if they outlive the run; no shell, argument vectors only) and
// a forked server of their own.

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
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

inline double cpuSeconds(const rusage& ru) {
    auto s = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
    return s(ru.ru_utime) + s(ru.ru_stime);
}

// The middle value (the upper one of an even count); 0 for none.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// User and system CPU seconds of this process so far.
inline double processCpuSeconds() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return cpuSeconds(ru);
}

// A free TCP port on 127.0.0.1 (it may be taken again before use; good enough here).
inline std::uint16_t freeLoopbackPort() {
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
inline bool listeningOnLoopback(std::uint16_t port) {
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

// Starts `args` with stdout to `stdoutFd` (or /dev/null when negative) and
// stderr to /dev/null. -1 when it could not start.
inline pid_t spawnChild(std::vector<std::string> args, int stdoutFd) {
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

// Waits for the child up to `timeout`, then ends it by its PID. Its CPU time
// when it ended by itself.
inline std::optional<double> reapChild(pid_t pid, std::chrono::milliseconds timeout) {
    rusage ru{};
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (::wait4(pid, nullptr, WNOHANG, &ru) == pid) return cpuSeconds(ru);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGTERM);
    ::wait4(pid, nullptr, 0, &ru);
    return std::nullopt;
}

// A loopback server in a child forked before the caller starts any thread, so
// that the caller's CPU time (getrusage) is its own. `serve(portOut, stopIn)`
// runs in the child: it writes the port it listens on to portOut (0 when it
// could not), serves until stopIn reaches end of file and never returns. The
// destructor gives it that end of file, then reaps it by its PID.
class ForkedServer {
public:
    ForkedServer() = default;
    ForkedServer(const ForkedServer&) = delete;
    ForkedServer& operator=(const ForkedServer&) = delete;
    ~ForkedServer() {
        if (stop_ >= 0) ::close(stop_);
        if (pid_ > 0) reapChild(pid_, std::chrono::seconds(5));
    }

    // False when the child did not start or reported no port.
    template <typename Serve>
    bool start(Serve serve) {
        int portPipe[2], stopPipe[2];
        if (::pipe2(portPipe, O_CLOEXEC) != 0) return false;
        if (::pipe2(stopPipe, O_CLOEXEC) != 0) {
            ::close(portPipe[0]);
            ::close(portPipe[1]);
            return false;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(portPipe[0]);
            ::close(stopPipe[1]);
            serve(portPipe[1], stopPipe[0]);
            ::_exit(0);
        }
        ::close(portPipe[1]);
        ::close(stopPipe[0]);
        stop_ = stopPipe[1];
        const bool ok = pid_ > 0 && ::read(portPipe[0], &port_, sizeof port_) == sizeof port_ && port_ != 0;
        ::close(portPipe[0]);
        return ok;
    }
    std::uint16_t port() const { return port_; }

private:
    pid_t pid_ = -1;
    int stop_ = -1;
    std::uint16_t port_ = 0;
};

struct IperfFigures {
    double mbps = 0;                         // received, as iperf3 reports it
    double bytes = 0;                        // received bytes
    std::optional<double> clientCpuSeconds;  // the client process's CPU time
};

// One iperf3 run over `streams` parallel streams for `seconds` (-R for
// download); nothing when iperf3 could not run.
inline std::optional<IperfFigures> runLoopbackIperf(bool download, int streams, int seconds) {
    using namespace std::chrono_literals;
    std::uint16_t port = freeLoopbackPort();
    std::string p = std::to_string(port);
    pid_t server = spawnChild({"iperf3", "-s", "-1", "-B", "127.0.0.1", "-p", p}, -1);
    if (server < 0) return std::nullopt;
    bool up = false;
    for (int i = 0; i < 250 && !up; ++i) {
        up = listeningOnLoopback(port);
        if (!up) std::this_thread::sleep_for(20ms);
    }
    int fds[2];
    if (!up || ::pipe2(fds, O_CLOEXEC) != 0) {
        reapChild(server, 0ms);
        return std::nullopt;
    }
    std::vector<std::string> args = {"iperf3", "-c", "127.0.0.1", "-p", p, "-P", std::to_string(streams),
                                     "-t", std::to_string(seconds), "-J"};
    if (download) args.push_back("-R");
    pid_t client = spawnChild(args, fds[1]);
    ::close(fds[1]);
    std::string out;
    char buf[65536];
    auto deadline = Clock::now() + std::chrono::seconds(seconds + 15);
    while (Clock::now() < deadline) {
        pollfd pfd{fds[0], POLLIN, 0};
        if (::poll(&pfd, 1, 200) <= 0) continue;
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    IperfFigures figures;
    if (client > 0) figures.clientCpuSeconds = reapChild(client, 5s);
    reapChild(server, 5s);
    auto doc = nlohmann::json::parse(out, nullptr, false);
    try {
        const auto& sum = doc.at("end").at("sum_received");
        figures.bytes = sum.at("bytes").get<double>();
        figures.mbps = sum.at("bits_per_second").get<double>() / 1e6;
        return figures;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace bench
