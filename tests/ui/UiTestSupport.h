#pragma once

// What the widget tests share: running the event loop while they wait, and
// finding a widget by the name the screens give it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/UserDefaults.h"
#include "state/ProgramGlobalVars.h"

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

// Back to "never answered" for the privacy and location questions. Fails
// when the defaults store (whose path is fixed at its first use in the
// process) lies outside the temp folder: a test must not touch a real home.
inline ::testing::AssertionResult resetConsentAnswers() {
    const std::string store = UserDefaults::standard().filePath();
    if (store.rfind(std::filesystem::temp_directory_path().string(), 0) != 0)
        return ::testing::AssertionFailure()
               << "the defaults store is outside the temp folder: " << store;
    ProgramGlobalVars::writePrivacyPolicyShown(0);
    ProgramGlobalVars::writeLocationScreenShown(0);
    ProgramGlobalVars::writeLocationScreenTimestamp(0.0);
    return ::testing::AssertionSuccess();
}

}  // namespace ratemark::ui::testsupport
