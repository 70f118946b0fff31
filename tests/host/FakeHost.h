#pragma once

// Host sources for tests: files from a fixture tree, tool outputs from fixture
// texts, a fixed interface address list. Installed for the scope of a test.

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "host/HostSources.h"

namespace ratemark::testing {

inline std::filesystem::path hostFixtures() {
    return std::filesystem::path(RATEMARK_SOURCE_DIR) / "tests/host/fixtures";
}

inline std::string fixtureText(const std::string& relative) {
    std::ifstream in(hostFixtures() / relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class FakeHostSources final : public HostSources {
  public:
    explicit FakeHostSources(std::string root) : root_(std::move(root)) {}

    std::string root() const override { return root_; }

    std::optional<std::string> run(const std::vector<std::string>& argv) const override {
        std::string key;
        for (const auto& a : argv) key += (key.empty() ? "" : " ") + a;
        std::lock_guard lock(mutex_);
        calls_.push_back(key);
        auto it = outputs_.find(key);
        if (it == outputs_.end() || it->second.empty()) return std::nullopt;
        return it->second;
    }

    std::vector<InterfaceAddress> interfaceAddresses() const override { return addresses_; }

    // `command` (argv joined by single blanks) prints `output`.
    void answer(const std::string& command, const std::string& output) {
        outputs_[command] = output;
    }
    // `command` prints the fixture text cmd/<file>.
    void answerFromFixture(const std::string& command, const std::string& file) {
        outputs_[command] = fixtureText("cmd/" + file);
    }
    void addAddress(std::string name, int family, bool up, std::string address = "",
                    std::string netmask = "") {
        addresses_.push_back({std::move(name), family, up, std::move(address), std::move(netmask)});
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    std::string root_;
    std::map<std::string, std::string> outputs_;
    std::vector<InterfaceAddress> addresses_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> calls_;
};

// Installs `sources` for the scope; the system's sources come back afterwards.
class ScopedHostSources {
  public:
    explicit ScopedHostSources(std::shared_ptr<const HostSources> sources) {
        HostSources::install(std::move(sources));
    }
    ~ScopedHostSources() { HostSources::install(nullptr); }
    ScopedHostSources(const ScopedHostSources&) = delete;
    ScopedHostSources& operator=(const ScopedHostSources&) = delete;
};

}  // namespace ratemark::testing
