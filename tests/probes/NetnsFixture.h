#pragma once

// Private network namespaces for live probe tests. Every namespace is named after this
// process, removed when its owner goes out of scope, and namespaces left behind by a test
// process that died are removed on the next run. Code runs inside a namespace on a thread
// of its own (setns affects only the calling thread); the threads and child processes it
// starts inherit the namespace.

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/CommandRunner.h"

namespace ratemark::testing {

inline const char* kNetnsPrefix = "ratemark-icmp-";

inline bool runIp(std::vector<std::string> args) {
    args.insert(args.begin(), "ip");
    auto result = CommandRunner::run(args, std::chrono::seconds(10));
    return result.started && result.exitStatus == 0;
}

// Removes namespaces of earlier test processes that no longer run.
inline void removeStaleNamespaces() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(kNetnsPrefix, 0) != 0) continue;
        std::string rest = name.substr(std::string(kNetnsPrefix).size());
        pid_t pid = static_cast<pid_t>(std::atoi(rest.c_str()));
        if (pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) runIp({"netns", "del", name});
    }
}

class NetworkNamespace {
public:
    explicit NetworkNamespace(const std::string& tag)
        : name_(std::string(kNetnsPrefix) + std::to_string(::getpid()) + "-" + tag) {
        static bool cleaned = (removeStaleNamespaces(), true);
        (void)cleaned;
        if (CommandRunner::findProgram("ip").empty()) {
            reason_ = "the ip tool (iproute2) is not installed";
            return;
        }
        runIp({"netns", "del", name_});  // a leftover of this very pid number
        if (!runIp({"netns", "add", name_})) {
            reason_ = "network namespaces cannot be created here (needs root or CAP_SYS_ADMIN)";
            return;
        }
        created_ = true;
        if (!runIp({"-n", name_, "link", "set", "lo", "up"})) reason_ = "loopback of " + name_ + " did not come up";
    }
    ~NetworkNamespace() {
        if (created_) runIp({"netns", "del", name_});
    }
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    const std::string& name() const { return name_; }
    // Empty when usable, else why not (for GTEST_SKIP).
    const std::string& skipReason() const { return reason_; }

    // Runs fn on a thread inside this namespace and waits for it.
    void run(const std::function<void()>& fn) const {
        std::thread([&] {
            int fd = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
            bool joined = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
            if (fd >= 0) ::close(fd);
            if (!joined) {
                ADD_FAILURE() << "could not enter " << name_;
                return;
            }
            fn();
        }).join();
    }

    // Writes a per-namespace setting under /proc/sys/net (opened from inside the namespace).
    bool sysctl(const std::string& path, const std::string& value) const {
        bool ok = false;
        run([&] {
            std::ofstream file("/proc/sys/" + path);
            file << value << "\n";
            file.close();
            ok = static_cast<bool>(file);
        });
        return ok;
    }

    // Whether any ICMP socket (datagram or raw) of `family` may be opened inside.
    bool icmpSocketsAllowed(int family) const {
        bool ok = false;
        run([&] {
            int protocol = family == AF_INET6 ? static_cast<int>(IPPROTO_ICMPV6) : static_cast<int>(IPPROTO_ICMP);
            for (int type : {SOCK_DGRAM, SOCK_RAW}) {
                int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
                if (fd >= 0) {
                    ::close(fd);
                    ok = true;
                    return;
                }
            }
        });
        return ok;
    }

private:
    std::string name_;
    std::string reason_;
    bool created_ = false;
};

// Links two namespaces with a veth pair and gives each end an address (with prefix).
inline bool linkNamespaces(const NetworkNamespace& a, const std::string& aDev, const std::string& aAddr,
                           const NetworkNamespace& b, const std::string& bDev, const std::string& bAddr) {
    return runIp({"link", "add", aDev, "netns", a.name(), "type", "veth", "peer", "name", bDev, "netns", b.name()}) &&
           runIp({"-n", a.name(), "addr", "add", aAddr, "dev", aDev}) &&
           runIp({"-n", b.name(), "addr", "add", bAddr, "dev", bDev}) &&
           runIp({"-n", a.name(), "link", "set", aDev, "up"}) && runIp({"-n", b.name(), "link", "set", bDev, "up"});
}

}  // namespace ratemark::testing
