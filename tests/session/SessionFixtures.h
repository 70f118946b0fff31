#pragma once

// Fakes for the start-up tests: a fixture host (no tool runs, no file of this
// machine is read), a subnet sweep that records instead of connecting, and a
// service that answers the init request with whatever the test sets.

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "host/FakeHost.h"
#include "session/SubnetSweep.h"
#include "state/LogStore.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark::testing {

#ifndef AF_PACKET
constexpr int kAfPacket = 17;
#else
constexpr int kAfPacket = AF_PACKET;
#endif

// A wired desktop: eth0 1 Gb/s full duplex at 192.168.1.20/24, a Wi-Fi card as the
// second interface; the route to `serviceAddress` goes through eth0.
inline std::shared_ptr<FakeHostSources> desktopHost(const std::string& serviceAddress) {
    auto host = std::make_shared<FakeHostSources>((hostFixtures() / "desktop").string());
    host->answerFromFixture("ip -j route get " + serviceAddress, "ip-route-get.json");
    host->answerFromFixture("ip -j -4 route show default", "ip-route-default.json");
    host->answerFromFixture("ip -d -j link show", "ip-link.json");
    host->answerFromFixture("ip -4 neigh show dev eth0", "ip-neigh-eth0.txt");
    host->answerFromFixture("ip -4 neigh show", "ip-neigh-all.txt");
    host->answerFromFixture("ip -j addr show dev eth0", "ip-addr-eth0.json");
    host->answerFromFixture("iw dev wlan0 link", "iw-link-wlan0.txt");
    host->answerFromFixture("iw dev wlan0 info", "iw-info-wlan0.txt");
    host->answerFromFixture("ethtool -i eth0", "ethtool-eth0.txt");
    host->answerFromFixture("lsblk -J -o NAME,MODEL,ROTA,MOUNTPOINT", "lsblk.json");
    host->answerFromFixture("systemctl list-units --type=service --state=running --plain --no-legend",
                            "systemctl-running.txt");
    host->answerFromFixture("ps -A -o %mem", "ps-mem.txt");
    host->answerFromFixture("nft list ruleset", "nft-ruleset.txt");
    host->answer("systemd-detect-virt --vm", "none\n");
    host->addAddress("lo", AF_INET, true, "127.0.0.1", "255.0.0.0");
    host->addAddress("eth0", kAfPacket, true);
    host->addAddress("eth0", AF_INET, true, "192.168.1.20", "255.255.255.0");
    return host;
}

// Records the sweep's addresses and skips its waits for the scope.
class SweepRecorder {
public:
    SweepRecorder() {
        SubnetSweep::setStarter([this](const std::string& a) {
            std::lock_guard lock(mutex_);
            addresses_.push_back(a);
        });
        SubnetSweep::setWaiter([this](std::chrono::milliseconds d) {
            std::lock_guard lock(mutex_);
            waits_.push_back(d);
        });
    }
    ~SweepRecorder() {
        SubnetSweep::setStarter({});
        SubnetSweep::setWaiter({});
    }
    std::vector<std::string> addresses() const {
        std::lock_guard lock(mutex_);
        return addresses_;
    }
    std::vector<std::chrono::milliseconds> waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> addresses_;
    std::vector<std::chrono::milliseconds> waits_;
};

// The service's init endpoint on a loopback port.
class InitService {
public:
    explicit InitService(nlohmann::json answer) : answer_(std::move(answer)) {
        server_.Post("/api/macos/", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            ++requests_;
            res.set_content(answer_.dump(), "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        waitFor([this] { return server_.is_running(); });
    }
    ~InitService() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/macos/"; }
    int requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    httplib::Server server_;
    nlohmann::json answer_;
    mutable std::mutex mutex_;
    int requests_ = 0;
    int port_ = 0;
    std::thread thread_;
};

// A loopback TCP port that nothing listens on (it was free a moment ago).
inline int closedLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Clears the log window's settings and the shared values a start-up changes.
class CleanSessionState {
public:
    CleanSessionState() { reset(); }
    ~CleanSessionState() { reset(); }

private:
    static void reset() {
        LogStore::reset();
        auto& g = ProgramGlobalVars::sharedInstance();
        g.serversToTest.set({});
        g.appIDI.set(nullptr);
        g.cpuLoadList.set({});
        g.userLon = 181.0;
        g.userLat = 91.0;
        g.isInitActive = false;
    }
};

}  // namespace ratemark::testing
