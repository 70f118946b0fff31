#pragma once

#include <atomic>
#include <memory>

namespace ratemark {

class CertificationDataItem;
class LogWindow;
class SessionView;

// The environment-check screen: runs the pre-test monitor that examines the
// host and stores the measurement-conditions record as the shared appCDI.
// The monitor blocks its (background) thread; every screen update is posted
// to the main queue.
class EnvironmentCheck {
  public:
    explicit EnvironmentCheck(SessionView& view) : view_(view) {}
    // Waits for the view updates it posted, which hold the view by reference.
    ~EnvironmentCheck();
    EnvironmentCheck(const EnvironmentCheck&) = delete;
    EnvironmentCheck& operator=(const EnvironmentCheck&) = delete;

    // Examines the environment, stores the new record as appCDI and returns it.
    // With the debug window's user server and "skip the check" both set, only
    // the interfaces are looked at. With `switchTab`, the before-test screen
    // and its hints are shown at the end.
    std::shared_ptr<CertificationDataItem> monitorBeforeStart(bool switchTab);

    // Log window that certification entries are mirrored to; may be null.
    void setLogWindow(LogWindow* window) { logWindow_ = window; }
    LogWindow* logWindow() const { return logWindow_.load(); }

  private:
    void progress(int percent) const;
    void showBeforeTest(const std::shared_ptr<CertificationDataItem>& cdi) const;

    SessionView& view_;
    std::atomic<LogWindow*> logWindow_{nullptr};
};

}  // namespace ratemark
