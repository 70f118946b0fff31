/*
 * Registers every log window under its address, with a fresh token, for as long as the window
 * lives, so that queued jobs can check whether the window they captured still exists.
 */
#include "state/LogWindow.h"

#include <mutex>
#include <unordered_map>

namespace ratemark {

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<const LogWindow*, std::uint64_t> live;
    std::uint64_t nextToken = 1;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

LogWindow::LogWindow() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Tokens start at 1 and only increase, so a window that reuses a freed address gets a token no
    // earlier job holds.
    token_ = r.nextToken++;
    r.live[this] = token_;
}

LogWindow::~LogWindow() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.live.erase(this);
}

bool LogWindow::isAlive(const LogWindow* window, std::uint64_t token) {
    if (!window) return false;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.live.find(window);
    return it != r.live.end() && it->second == token;
}

}  // namespace ratemark
