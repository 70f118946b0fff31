#pragma once

// What the widget tests share: running the event loop while they wait, and
// finding a widget by the name the screens give it.

#include <QCoreApplication>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>

namespace ratemark::ui::testsupport {

// Runs the jobs queued on the event loop (the window's own and the session's).
inline void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Polls with the event loop running, as the application would wait.
inline bool waitWithEvents(const std::function<bool()>& done,
                           std::chrono::seconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

template <typename T = QWidget>
T* child(const QWidget* parent, const char* name) {
    return parent->findChild<T*>(QString::fromLatin1(name));
}

}  // namespace ratemark::ui::testsupport
