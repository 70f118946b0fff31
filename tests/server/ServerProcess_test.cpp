// The ratemark-server executable end to end: start on ephemeral loopback
// ports, use both sides, stop with SIGTERM.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSocket.h"
#include "fixtures.h"

// environ is declared here so posix_spawn hands the test's own environment to the server
// unchanged.
extern char** environ;

using namespace std::chrono_literals;
using ratemark::testing::TempDir;
using ratemark::testing::TestSocket;

namespace {

std::string serverBinary() {
    // The server binary is looked up beside the running test executable through /proc/self/exe, so
    // the working directory does not matter.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ratemark-server")
        .string();
}

// One child process; killed by its own PID if a test leaves it running.
class Child {
  public:
    // The server's stdout is redirected into a pipe. If the pipe or the spawn fails, pid_ stays
    // -1, which each test checks through pid() before relying on the child.
    explicit Child(std::vector<std::string> args) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both pipe ends are close-on-exec, but the copy made onto descriptor 1 in the child is
        // not, so only stdout survives exec in the server.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<char*> argv;
        args.insert(args.begin(), serverBinary());
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Child() {
        // A child still running is killed and reaped. After waitExit has reaped it, pid_ is -1, so
        // the destructor never signals a reused PID.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    // Reads stdout until a full line arrives or the time is up.
    std::string readLine(std::chrono::milliseconds timeout) {
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        // Reading one byte at a time leaves anything after the line feed in the pipe for the next
        // call. On a time-out or end of file, the partial text is returned; on success, the line
        // feed is kept.
        while (line.find('\n') == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char c;
            if (::read(out_, &c, 1) != 1) break;
            line += c;
        }
        return line;
    }

    // Exit status once the child ends within `timeout`; -1 otherwise.
    int waitExit(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                // Death by a signal is reported as 128 plus its number, so an exit from an
                // unhandled SIGTERM cannot be mistaken for a clean exit 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

}  // namespace

TEST(ServerProcess, ServesBothSidesAndStopsCleanlyOnSigterm) {
    ASSERT_TRUE(std::filesystem::exists(serverBinary())) << serverBinary();
    TempDir dir;
    Child child({"--bind", "127.0.0.1", "--stream-port", "0", "--stream-port", "0", "--api-port",
                 "0", "--results-db", (dir / "r.db").string(), "--quiet"});
    ASSERT_GT(child.pid(), 0);
    std::string ready = child.readLine(10s);
    std::istringstream words(ready);
    std::string w1, w2, apiWord;
    int s1 = 0, s2 = 0, api = 0;
    // The expected first line is "ready stream <port> <port> api <port>". Any other shape fails
    // the word check, and the whole line is printed.
    words >> w1 >> w2 >> s1 >> s2 >> apiWord >> api;
    ASSERT_EQ(w1 + " " + w2 + " " + apiWord, "ready stream api") << ready;

    httplib::Client client("127.0.0.1", api);
    client.set_read_timeout(5, 0);
    auto init =
        client.Post("/api/macos/", "action=init&app=x", "application/x-www-form-urlencoded");
    ASSERT_TRUE(init);
    EXPECT_EQ(init->status, 200);
    auto answer = nlohmann::json::parse(init->body, nullptr, false);
    ASSERT_EQ(answer["servers"].size(), 2u);
    // The init answer lists both stream servers, and the second entry must carry the second port
    // the process actually bound.
    EXPECT_EQ(answer["servers"][1]["port"], s2);

    TestSocket probe(static_cast<std::uint16_t>(s1));
    ASSERT_TRUE(probe.send("Z\n"));
    EXPECT_EQ(probe.readAtLeast(1).substr(0, 1), "A");
    TestSocket download(static_cast<std::uint16_t>(s2));
    ASSERT_TRUE(download.send("DOWNLOADTCP|32768\r\n"));
    // Reading a full mebibyte shows the download streams rather than sending a single block.
    EXPECT_GE(download.readAtLeast(1 << 20).size(), 1u << 20);

    // Open connections must not hold the shutdown up.
    ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
    // Exit code 0 within 10 s, even with the probe and the download still connected, and the probe
    // then sees the server close its connection.
    EXPECT_EQ(child.waitExit(10s), 0);
    EXPECT_TRUE(probe.closedByPeer(2s));
}

// --help prints the usage text and exits 0. An unknown flag exits 2, and so does a catalogue file
// that does not exist, caught at start.
TEST(ServerProcess, UsageAndStartErrorsGiveTheirExitCodes) {
    {
        Child child({"--help"});
        EXPECT_NE(child.readLine(5s).find("Usage"), std::string::npos);
        EXPECT_EQ(child.waitExit(10s), 0);
    }
    {
        Child child({"--no-such-flag"});
        EXPECT_EQ(child.waitExit(10s), 2);
    }
    {
        TempDir dir;
        Child child({"--catalogue", (dir / "missing.json").string(), "--api-port", "0",
                     "--stream-port", "0", "--bind", "127.0.0.1"});
        EXPECT_EQ(child.waitExit(10s), 2);
    }
}
