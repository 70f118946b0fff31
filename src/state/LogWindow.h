#pragma once

#include <cstdint>
#include <string>

namespace ratemark {

// The log window as the logging operations see it; the desktop window
// implements it. All calls arrive on the main queue.
//
// Log lines are logged from any thread and reach the window through a job
// posted to the main queue, which may run after the window is gone. Every
// window therefore registers itself for its lifetime, and a posted job checks
// isAlive() first (on the main queue, where windows are also destroyed).
class LogWindow {
public:
    LogWindow();
    virtual ~LogWindow();
    LogWindow(const LogWindow&) = delete;
    LogWindow& operator=(const LogWindow&) = delete;

    virtual bool isVisible() const = 0;
    // Append at the end of the view and scroll it to the end.
    virtual void appendToAppLogView(const std::string& text) = 0;
    virtual void appendToCertLogView(const std::string& text) = 0;
    virtual void clearAppLogView() = 0;
    virtual void clearCertLogView() = 0;

    // Distinguishes this window from a later one that reuses its address.
    std::uint64_t lifeToken() const { return token_; }
    // The window that had `token` still exists.
    static bool isAlive(const LogWindow* window, std::uint64_t token);

private:
    std::uint64_t token_;
};

}  // namespace ratemark
