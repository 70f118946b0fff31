#pragma once

#include <atomic>

#include "platform/DispatchMainBackend.h"

namespace ratemark::ui {

// The main queue on the Qt event loop: every session callback and main-queue
// timer runs on the GUI thread. Install it once the QApplication exists.
class QtMainBackend final : public dispatch::MainQueueBackend {
public:
    QtMainBackend();

    void post(dispatch::Job job) override;
    bool isCurrent() const override;
    bool isRunning() const override;

    // Jobs posted afterwards are dropped (the application is quitting).
    void stop() { running_ = false; }

private:
    std::atomic<bool> running_{true};
};

}  // namespace ratemark::ui
