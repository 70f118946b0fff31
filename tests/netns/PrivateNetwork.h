#pragma once

// The whole test process in a network and mount namespace of its own, entered in
// main() before any thread starts, so that every thread (socket queues, resolver
// threads) and every child process sees the links, routes and files the tests set
// up. Nothing done here reaches the host's network or its files.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/CommandRunner.h"

namespace ratemark::testing {

// Why the namespaces could not be made; "" when the process is inside them.
inline std::string& privateNetworkSkipReason() {
    static std::string reason = "not set up";
    return reason;
}

inline bool runIpCommand(std::vector<std::string> args) {
    args.insert(args.begin(), "ip");
    auto result = CommandRunner::run(args, std::chrono::seconds(10));
    return result.started && result.exitStatus == 0;
}

inline void enterPrivateNetwork() {
    std::string& reason = privateNetworkSkipReason();
    if (::geteuid() != 0) {
        reason = "needs root to create network and mount namespaces";
        return;
    }
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        reason = "network and mount namespaces cannot be created here";
        return;
    }
    // Mounts made by the tests stay in this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        reason = "the mount namespace cannot be made private";
        return;
    }
    if (CommandRunner::findProgram("ip").empty()) {
        reason = "the ip tool (iproute2) is not installed";
        return;
    }
    if (!runIpCommand({"link", "set", "lo", "up"})) {
        reason = "loopback did not come up";
        return;
    }
    reason.clear();
}

// Writes a setting under /proc/sys of this process's own network namespace.
inline bool writeSysctl(const std::string& path, const std::string& value) {
    std::ofstream file("/proc/sys/" + path);
    file << value << "\n";
    file.close();
    return static_cast<bool>(file);
}

// Byte counters of a link of this namespace, from /proc/net/dev.
struct LinkBytes {
    unsigned long long rx = 0, tx = 0;
};
inline LinkBytes linkBytes(const std::string& link) {
    std::ifstream in("/proc/net/dev");
    std::string line;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        if (name != link) continue;
        std::istringstream fields(line.substr(colon + 1));
        std::vector<unsigned long long> values;
        unsigned long long value = 0;
        while (fields >> value) values.push_back(value);
        if (values.size() >= 9) return {values[0], values[8]};
    }
    return {};
}

}  // namespace ratemark::testing
