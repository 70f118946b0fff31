/*
 * Backs the class-level log store. A single mutex guards the four settings and the test hooks,
 * while the two stored logs live in the shared program state behind their own locks. A logging
 * call stamps its line and appends it to appLog or certLog right away. For a non-null window it
 * also posts a job whose update runs only if that window still exists and is visible.
 */
#include "state/LogStore.h"

#include <mutex>
#include <utility>

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "state/LogWindow.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {

namespace {

constexpr const char* kDateFormat = "dd-MM-yyyy HH:mm:ss";

struct ControllerState {
    std::mutex mutex;
    bool useCustomServer = false;
    bool dontCheckEnvironment = false;
    std::string host;
    std::string port;
    LogStore::MainQueuePoster poster;
    LogStore::TimeSource timeSource;
};

// Created on first call and shared by every static member.
ControllerState& state() {
    static ControllerState s;
    return s;
}

std::string now() {
    LogStore::TimeSource source;
    {
        std::lock_guard lock(state().mutex);
        source = state().timeSource;
    }
    // An empty time source falls back to the system clock; it is called after the lock is dropped.
    return clock::formatLocalTime(kDateFormat, source ? source() : std::chrono::system_clock::now());
}

std::string logLine(const std::string& text) { return now() + " ------ " + text + "\n"; }

std::string certLine(const std::string& text) {
    return now() + "\n-------------------------------------------\n" + text + "\n\n";
}

void postToMain(LogStore::Job job) {
    LogStore::MainQueuePoster poster;
    {
        std::lock_guard lock(state().mutex);
        poster = state().poster;
    }
    // Posting happens outside the mutex, because a poster that runs the job at once reaches now(),
    // which locks it again.
    if (poster) poster(std::move(job));
    else dispatch::main()->async(std::move(job));
}

// Posts `update` for a window that may be closed by the time it runs.
template <typename Update>
void updateWindow(LogWindow* window, Update update) {
    if (!window) return;
    // The life token taken now lets the main-queue job tell this window apart from a later one at
    // the same address.
    const std::uint64_t token = window->lifeToken();
    postToMain([window, token, update = std::move(update)] {
        // A closed or hidden window skips the update; the stored log already has the line.
        if (LogWindow::isAlive(window, token) && window->isVisible()) update(*window);
    });
}

void append(Guarded<std::string>& log, const std::string& line) {
    // The whole append runs under the log's lock, so concurrent writers never lose text.
    log.update([&](std::string& text) { text += line; });
}

}  // namespace

LogStore::MainQueuePoster LogStore::setMainQueuePoster(MainQueuePoster poster) {
    std::lock_guard lock(state().mutex);
    return std::exchange(state().poster, std::move(poster));
}

LogStore::TimeSource LogStore::setTimeSource(TimeSource source) {
    std::lock_guard lock(state().mutex);
    return std::exchange(state().timeSource, std::move(source));
}

void LogStore::reset() {
    {
        std::lock_guard lock(state().mutex);
        // The poster and the time source are left as installed.
        state().useCustomServer = false;
        state().dontCheckEnvironment = false;
        state().host.clear();
        state().port.clear();
    }
    // The stored logs are cleared after the settings lock is released; they have their own locks.
    clearDebugLogs();
}

void LogStore::clearDebugLogs() {
    auto& vars = ProgramGlobalVars::sharedInstance();
    // Each log is reset under its own lock; the window views are cleared separately, by
    // clearDebugLogsInWindow.
    vars.appLog.set({});
    vars.certLog.set({});
}

void LogStore::clearAppLog() { ProgramGlobalVars::sharedInstance().appLog.set({}); }

void LogStore::clearDebugLogsInWindow(LogWindow* window) {
    updateWindow(window, [](LogWindow& w) {
        w.clearAppLogView();
        w.clearCertLogView();
    });
}

void LogStore::clearAppLogInWindow(LogWindow* window) {
    updateWindow(window, [](LogWindow& w) { w.clearAppLogView(); });
}

void LogStore::addTextToLog(LogWindow* window, const std::string& text) {
    append(ProgramGlobalVars::sharedInstance().appLog, logLine(text));
    // The view shows the time at which the line reaches it.
    updateWindow(window, [text](LogWindow& w) { w.appendToAppLogView(logLine(text)); });
}

void LogStore::addTextToCertLog(LogWindow* window, const std::string& text) {
    // The view gets a freshly stamped entry when the job runs, which may differ from the stored
    // stamp.
    append(ProgramGlobalVars::sharedInstance().certLog, certLine(text));
    updateWindow(window, [text](LogWindow& w) { w.appendToCertLogView(certLine(text)); });
}

void LogStore::addNotFormattedTextToLog(LogWindow* window, const std::string& text) {
    // Unformatted text gets no stamp or newline, either in the store or in the view.
    append(ProgramGlobalVars::sharedInstance().appLog, text);
    updateWindow(window, [text](LogWindow& w) { w.appendToAppLogView(text); });
}

bool LogStore::getUseCustomServer() {
    // Settings are read and written only under the state mutex.
    std::lock_guard lock(state().mutex);
    return state().useCustomServer;
}

void LogStore::setUseCustomServer(bool value) {
    std::lock_guard lock(state().mutex);
    state().useCustomServer = value;
}

bool LogStore::getDontCheckEnvironment() {
    std::lock_guard lock(state().mutex);
    return state().dontCheckEnvironment;
}

void LogStore::setDontCheckEnvironment(bool value) {
    std::lock_guard lock(state().mutex);
    state().dontCheckEnvironment = value;
}

std::string LogStore::getHost() {
    std::lock_guard lock(state().mutex);
    return state().host;
}

void LogStore::setHost(const std::string& value) {
    std::lock_guard lock(state().mutex);
    state().host = value;
}

std::string LogStore::getPort() {
    std::lock_guard lock(state().mutex);
    return state().port;
}

void LogStore::setPort(const std::string& value) {
    std::lock_guard lock(state().mutex);
    state().port = value;
}

}  // namespace ratemark
