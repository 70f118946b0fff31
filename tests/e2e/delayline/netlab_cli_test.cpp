// One full measurement through a 200 Mbit/s link with 10 ms each way:
// ratemark-cli in the client namespace against ratemark-server in the server
// namespace. Needs root and /dev/net/tun; skipped elsewhere. Takes about 80 s.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"

extern char** environ;

namespace {

std::string envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// Runs a program with an argument vector (no shell), bounded by timeout(1);
// returns the exit status, stdout into `out`. Safe from several threads at once:
// posix_spawn allocates nothing in the child and the pipe is never inherited.
// `quietErrors` drops stderr (`ip netns exec` repeats a harmless cgroup warning
// on some hosts); `errorFile` keeps it instead.
int run(std::vector<std::string> args, int seconds, std::string* out = nullptr,
        bool quietErrors = false, const std::string& errorFile = "") {
    args.insert(args.begin(), {"timeout", std::to_string(seconds)});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (quietErrors) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while (spawned == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every number that follows `label` in `text`, in order.
std::vector<double> numbersAfter(const std::string& text, const std::string& label) {
    std::vector<double> found;
    for (auto at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
        const char* start = text.c_str() + at + label.size();
        char* end = nullptr;
        const double value = std::strtod(start, &end);
        if (end != start) found.push_back(value);
    }
    return found;
}

// The whole line of `text` that holds `label`, or "" when there is none.
std::string lineWith(const std::string& text, const std::string& label) {
    const auto at = text.find(label);
    if (at == std::string::npos) return "";
    const auto start = text.rfind('\n', at);
    const auto end = text.find_first_of("\r\n", at);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end == std::string::npos ? std::string::npos : end - start - 1);
}

// One upload packet as its stream reported it in its diagnostics.
struct Packet {
    double ms = 0;
    long bytes = 0;
};

// The upload phase's packets by stream number: the diagnostics after the
// download phase's last speed line (the pretest's streams come before it).
std::map<int, std::vector<Packet>> phaseUploadPackets(const std::string& console) {
    std::map<int, std::vector<Packet>> streams;
    const auto phase = console.rfind(">>> Download speed");
    if (phase == std::string::npos) return streams;
    std::istringstream lines(console.substr(phase));
    for (std::string line; std::getline(lines, line);) {
        int stream = 0;
        Packet packet;
        if (std::sscanf(line.c_str(), "socket upload | Thread: %d, Packet time: %lf ms, Packet size: %ld B",
                        &stream, &packet.ms, &packet.bytes) == 3)
            streams[stream].push_back(packet);
    }
    return streams;
}

TEST(NetlabMeasurement, TwoHundredMegabitsTenMillisecondsEachWay) {
    const std::string cli = envOr("RATEMARK_CLI", CLI_BINARY);
    const std::string server = envOr("RATEMARK_SERVER", SERVER_BINARY);
    if (::geteuid() != 0 || ::access("/dev/net/tun", R_OK | W_OK) != 0)
        GTEST_SKIP() << "needs root and /dev/net/tun";
    if (::access(cli.c_str(), X_OK) != 0 || ::access(server.c_str(), X_OK) != 0)
        GTEST_SKIP() << "no CLI or server";

    ratemark::testing::TempDir dir;
    const std::string id = "m" + std::to_string(::getpid() % 100000);
    ::setenv("NETLAB_ID", id.c_str(), 1);
    ::setenv("NETLAB_DELAYLINE", DELAYLINE_BINARY, 1);
    struct Down {
        ~Down() { run({NETLAB_SCRIPT, "down"}, 60); }
    } down;
    ASSERT_EQ(run({NETLAB_SCRIPT, "up", "200", "10"}, 60), 0);

    // The server stops on SIGTERM; timeout(1) sends one when the bound runs out,
    // and we send it ourselves once the client is done.
    std::vector<std::string> serverArgs = {"timeout",       "300",
                                           NETLAB_SCRIPT,   "exec",
                                           "server",        server,
                                           "--bind",        "198.18.2.2",
                                           "--stream-port", "8080",
                                           "--api-port",    "8000",
                                           "--results-db",  (dir / "results.db").string(),
                                           "--quiet"};
    std::vector<char*> serverArgv;
    for (auto& a : serverArgs) serverArgv.push_back(a.data());
    serverArgv.push_back(nullptr);
    pid_t serverPid = -1;
    ASSERT_EQ(
        ::posix_spawnp(&serverPid, serverArgv[0], nullptr, nullptr, serverArgv.data(), environ), 0);
    std::string listening;
    for (int i = 0; i < 50; ++i) {
        run({NETLAB_SCRIPT, "exec", "server", "ss", "-ltn"}, 10, &listening);
        if (listening.find(":8080") != std::string::npos &&
            listening.find(":8000") != std::string::npos)
            break;
        ::usleep(100'000);
    }

    const auto appLog = dir / "app.log";
    const auto console = dir / "console.txt";
    std::string json;
    const int status = run({NETLAB_SCRIPT,
                            "exec",
                            "client",
                            "env",
                            "RATEMARK_DEBUG=1",
                            "HOME=" + (dir / "home").string(),
                            "XDG_DATA_HOME=" + (dir / "data").string(),
                            "XDG_CONFIG_HOME=" + (dir / "config").string(),
                            cli,
                            "--api-url",
                            "http://198.18.2.2:8000/api/macos/",
                            "--custom-host",
                            "198.18.2.2",
                            "--custom-port",
                            "8080",
                            "--skip-environment-check",
                            "--json",
                            "--lang",
                            "en",
                            "--app-log",
                            appLog.string()},
                           240, &json, false, console.string());
    ::kill(serverPid, SIGTERM);
    ::waitpid(serverPid, nullptr, 0);
    ASSERT_EQ(status, 0) << json;

    const auto brace = json.rfind('{');
    ASSERT_NE(brace, std::string::npos) << json;
    const auto lastLine = json.substr(brace);
    const auto report = nlohmann::json::parse(lastLine, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << json;
    const double latency = report.value("latency_ms", -1.0);
    const double downMbps = report.value("download_kbps", 0.0) / 1000;
    const double upMbps = report.value("upload_kbps", 0.0) / 1000;
    // The link adds 20 ms to the round trip; a busy machine may add, never take away.
    EXPECT_GE(latency, 20) << json;
    EXPECT_LE(latency, 40) << json;
    // What arrives cannot beat the shaper (tbf lets one 1 ms burst through).
    EXPECT_GT(downMbps, 0) << json;
    EXPECT_LE(downMbps, 200 * 1.02) << json;
    EXPECT_GT(upMbps, 0) << json;

    const std::string log = readFile(appLog);
    // The figures every check below reads, printed last so that a failure in a
    // long run is explained at the end of its output; the full log stays beside.
    std::ostringstream figures;
    figures << "figures: latency " << latency << " ms, download " << downMbps << " Mb/s, upload "
            << upMbps << " Mb/s";
    struct Said {
        std::ostringstream& figures;
        std::filesystem::path log;
        ~Said() {
            std::cout << figures.str() << "\n";
            if (::testing::Test::HasFailure()) {
                std::error_code ignored;
                const auto kept = std::filesystem::temp_directory_path() /
                                  ("netlab-app-" + std::to_string(::getpid()) + ".log");
                std::filesystem::copy_file(log, kept,
                                           std::filesystem::copy_options::overwrite_existing,
                                           ignored);
                std::cout << "application log kept as " << kept.string() << "\n";
            }
        }
    } said{figures, appLog};
    const auto pretestStart = log.find("PRETEST DOWNLOAD");
    const auto pretestEnd = log.find("PRETEST UPLOAD");
    ASSERT_NE(pretestStart, std::string::npos);
    ASSERT_NE(pretestEnd, std::string::npos);
    const std::string pretest = log.substr(pretestStart, pretestEnd - pretestStart);
    // Pretest stream counts, one per sample: they only grow, stay within 4..24,
    // and end at least at the target the measured speed and latency give.
    const auto counts = numbersAfter(pretest, "liczba połączeń: ");
    const auto speeds = numbersAfter(pretest, ", download: ");
    ASSERT_FALSE(counts.empty()) << pretest;
    ASSERT_FALSE(speeds.empty()) << pretest;
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end())) << pretest;
    EXPECT_GE(*std::min_element(counts.begin(), counts.end()), 4) << pretest;
    EXPECT_LE(*std::max_element(counts.begin(), counts.end()), 24) << pretest;
    const double lastSpeedMbps = speeds.back() / 1000;
    const double target = std::clamp(std::round(lastSpeedMbps * latency / 320), 4.0, 24.0);
    figures << "; pretest streams " << counts.front() << ".." << counts.back() << " over "
            << counts.size() << " samples, last average " << lastSpeedMbps << " Mb/s, target "
            << target;
    EXPECT_GE(counts.back(), target) << pretest;
    EXPECT_GT(counts.back(), 4) << "the streams never grew at a 20 ms round trip\n" << pretest;

    const std::string bufferLine = lineWith(log, "BUFFER DELAY (Download / Upload): ");
    const auto buffer = numbersAfter(bufferLine, "BUFFER DELAY (Download / Upload): ");
    const auto upBuffer = numbersAfter(bufferLine, " ms / ");
    ASSERT_EQ(buffer.size(), 1u) << bufferLine;
    ASSERT_EQ(upBuffer.size(), 1u) << bufferLine;
    figures << "; buffer delay " << buffer[0] << " / " << upBuffer[0] << " ms";
    EXPECT_GT(buffer[0], 0);
    EXPECT_GT(upBuffer[0], 0);

    // Upload ladder. Each stream's packet-time window is p + 100 .. p + 200 ms,
    // p being the server's TCP round trip (capped at 100), which on this link is
    // the idle latency. Once climbed, a stream holds the rung whose packets take
    // a time inside the window or, when the window falls between two rungs,
    // swaps between those two, so over the second half of its packets they take
    // the window's time on average. A stream that climbs to the top, sinks to
    // the bottom or wanders misses it by far. The kernel's send-buffer limits do
    // not matter: the ladder bounds the unsent bytes, not the buffer.
    const double p = std::min(latency, 100.0);
    const double minPacketMs = p + 100, maxPacketMs = p + 200;
    const auto streams = phaseUploadPackets(readFile(console));
    ASSERT_EQ(streams.size(), 5u) << readFile(console).substr(0, 4000);
    double totalMs = 0, packets = 0;
    for (const auto& [number, all] : streams) {
        ASSERT_GE(all.size(), 10u) << "stream " << number;
        const std::vector<Packet> settled(all.begin() + static_cast<std::ptrdiff_t>(all.size() / 2),
                                          all.end());
        double ms = 0;
        std::set<long> sizes;
        for (const auto& packet : settled) {
            ms += packet.ms;
            sizes.insert(packet.bytes / 1024);
        }
        const double meanMs = ms / static_cast<double>(settled.size());
        std::ostringstream seen;
        for (auto size : sizes) seen << size << " ";
        std::cout << "upload stream " << number << ": " << all.size() << " packets, settled on "
                  << seen.str() << "KiB, mean packet " << meanMs << " ms, last packet "
                  << settled.back().ms << " ms, window " << minPacketMs << ".." << maxPacketMs
                  << " ms\n";
        // The swaps follow the link's ups and downs, so on average a single
        // stream may sit a rung off, never further; its last packet is one
        // sample, and when its share of the link dips at the end it may have
        // stepped down twice.
        EXPECT_GE(meanMs, minPacketMs / 2) << number;
        EXPECT_LE(meanMs, maxPacketMs * 2) << number;
        EXPECT_GE(settled.back().ms, minPacketMs / 4) << number;
        EXPECT_LE(settled.back().ms, maxPacketMs * 4) << number;
        totalMs += ms;
        packets += static_cast<double>(settled.size());
    }
    // All five together: inside the window, with 10 % for p read from ICMP
    // rather than from the TCP exchange.
    const double pooledMs = totalMs / packets;
    figures << "; upload packets " << pooledMs << " ms on average, window " << minPacketMs << ".."
            << maxPacketMs << " ms";
    EXPECT_GE(pooledMs, 0.9 * minPacketMs);
    EXPECT_LE(pooledMs, 1.1 * maxPacketMs);
}

}  // namespace
