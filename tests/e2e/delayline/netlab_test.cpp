// The test link end to end: namespaces, the delay line in the router, and the
// clean-up. Needs root and /dev/net/tun; skipped elsewhere. All traffic stays
// inside the lab's own namespaces (198.18.0.0/15).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int status = -1;     // exit status, -1 when it did not exit normally
    std::string output;  // stdout and stderr together
};

// Runs a program with an argument vector (no shell), bounded by timeout(1).
Outcome run(std::vector<std::string> args, int seconds = 60) {
    args.insert(args.begin(), {"timeout", std::to_string(seconds)});
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    Outcome out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.output.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

bool canBuildLabs() {
    return ::geteuid() == 0 && ::access("/dev/net/tun", R_OK | W_OK) == 0 &&
           run({"ip", "netns", "list"}).status == 0;
}

// One lab per test, named after this process so that parallel runs never meet.
class Lab {
  public:
    explicit Lab(const std::string& tag) : id_("t" + std::to_string(::getpid() % 100000) + tag) {
        ::setenv("NETLAB_DELAYLINE", DELAYLINE_BINARY, 1);
    }
    ~Lab() { netlab({"down"}); }
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    Outcome netlab(std::vector<std::string> args) const {
        ::setenv("NETLAB_ID", id_.c_str(), 1);
        args.insert(args.begin(), NETLAB_SCRIPT);
        return run(args);
    }
    Outcome exec(const std::string& where, std::vector<std::string> cmd) const {
        cmd.insert(cmd.begin(), {"exec", where});
        return netlab(cmd);
    }

  private:
    std::string id_;
};

// The number right after `label` in `text`, -1 when absent.
double numberAfter(const std::string& text, const std::string& label) {
    const auto at = text.find(label);
    if (at == std::string::npos) return -1;
    const char* start = text.c_str() + at + label.size();
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    return end == start ? -1 : value;
}

// "rtt min/avg/max/mdev = 20.3/20.4/20.6/0.1 ms" -> 20.3
double minRttMs(const std::string& pingOutput) {
    return numberAfter(pingOutput, "min/avg/max/mdev = ");
}

// The delay line's closing counters: "  in 26 packets ..., out 26 packets ...",
// "  dropped by cap 0 packets ...".
long long counter(const std::string& stats, const std::string& name) {
    const std::string label = name == "out" ? ", out " : "  " + name + " ";
    return static_cast<long long>(numberAfter(stats, label));
}

TEST(NetlabUsage, BadArgumentsAreRefusedBeforeAnythingIsBuilt) {
    const std::vector<std::vector<std::string>> cases = {
        {"up"},
        {"up", "fast", "10"},
        {"up", "200", "-1"},
        {"up", "200", "10ms"},
        {"up", "200", "10", "lots"},
        {"exec", "gateway", "true"},
        {"exec", "client"},
        {"sideways"},
    };
    for (const auto& args : cases) {
        std::vector<std::string> line = {NETLAB_SCRIPT};
        line.insert(line.end(), args.begin(), args.end());
        const auto out = run(line);
        EXPECT_EQ(out.status, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "") << "\n"
                                 << out.output;
    }
    ::setenv("NETLAB_ID", "no/slash", 1);
    EXPECT_EQ(run({NETLAB_SCRIPT, "status"}).status, 2);
    ::unsetenv("NETLAB_ID");
}

TEST(DelaylineUsage, BadArgumentsGiveUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--delay"},
        {"--delay", "abc"},
        {"--delay", "-1"},
        {"--delay", "10001"},
        {"--delay", "nan"},
        {"--delay", "5", "--cap-bytes", "-3"},
        {"--delay", "5", "--rt-priority", "0"},
        {"--delay", "5", "--dev", "a-name-far-too-long-for-linux"},
        {"--delay", "5", "--bogus"},
    };
    for (const auto& args : cases) {
        std::vector<std::string> line = {DELAYLINE_BINARY};
        line.insert(line.end(), args.begin(), args.end());
        const auto out = run(line);
        EXPECT_EQ(out.status, 2) << out.output;
        EXPECT_NE(out.output.find("usage:"), std::string::npos);
    }
}

TEST(Netlab, EveryPacketCrossesTheDelayLineAndTheRoundTripGrowsByTwiceTheDelay) {
    if (!canBuildLabs()) GTEST_SKIP() << "needs root, /dev/net/tun and ip netns";
    Lab lab("a");
    const auto up = lab.netlab({"up", "200", "10"});
    ASSERT_EQ(up.status, 0) << up.output;
    // The second up must refuse, not tear the running lab down or build a twin.
    EXPECT_EQ(lab.netlab({"up", "200", "10"}).status, 1);

    const auto ping =
        lab.exec("client", {"ping", "-c", "10", "-i", "0.1", "-W", "2", "198.18.2.2"});
    ASSERT_EQ(ping.status, 0) << ping.output;
    // A lower bound only: a busy machine may add to the delay, never take from it.
    EXPECT_GE(minRttMs(ping.output), 20.0) << ping.output;
    const auto back = lab.exec("server", {"ping", "-c", "3", "-i", "0.1", "-W", "2", "198.18.1.2"});
    EXPECT_GE(minRttMs(back.output), 20.0) << back.output;

    const auto status = lab.netlab({"status"});
    EXPECT_NE(status.output.find("delay line: running"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("tbf"), std::string::npos) << status.output;

    const auto down = lab.netlab({"down"});
    ASSERT_EQ(down.status, 0) << down.output;
    // Echo requests and replies, both ways: 2 x (10 + 3) through the TUN device.
    EXPECT_GE(counter(down.output, "in"), 26) << down.output;
    EXPECT_EQ(counter(down.output, "in"), counter(down.output, "out")) << down.output;
    EXPECT_EQ(counter(down.output, "dropped by cap"), 0) << down.output;

    const auto after = lab.netlab({"status"});
    EXPECT_EQ(after.output.find("present"), std::string::npos) << after.output;
}

TEST(Netlab, AByteCapDropsWhatDoesNotFitLikeAFullRouterBuffer) {
    if (!canBuildLabs()) GTEST_SKIP() << "needs root, /dev/net/tun and ip netns";
    Lab lab("b");
    // Two 1428-byte packets fit in 3000 bytes; a 50 ms line with a packet
    // every 5 ms holds about ten, so most must be dropped.
    ASSERT_EQ(lab.netlab({"up", "0", "50", "3000"}).status, 0);
    const auto ping = lab.exec(
        "client", {"ping", "-c", "40", "-i", "0.005", "-s", "1400", "-W", "1", "198.18.2.2"});
    const auto down = lab.netlab({"down"});
    EXPECT_GT(counter(down.output, "dropped by cap"), 0) << down.output;
    // Drop-tail, not a stuck queue: what fitted still came through.
    const double received = numberAfter(ping.output, "packets transmitted, ");
    EXPECT_GT(received, 0) << ping.output;
    EXPECT_LT(received, 40) << "no loss at all:\n" << ping.output;
}

}  // namespace
