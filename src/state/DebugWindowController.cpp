/*
 * Keeps the debug settings and the test hooks in one process-wide state behind a single mutex, and
 * writes log lines into the shared appLog and certLog. Each logging call appends its stamped line
 * to the stored log at once. Then, for a non-null window, it posts a job through the installed
 * poster or dispatch::main(), and that job updates the view only if the window is still alive and
 * visible. Hooks and the time source are copied out under the mutex and called after it is
 * released.
 */
#include "state/DebugWindowController.h"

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
    DebugWindowController::MainQueuePoster poster;
    DebugWindowController::TimeSource timeSource;
};

// A function-local static, so the state is created on first use from any thread and lives until
// exit.
ControllerState& state() {
    static ControllerState s;
    return s;
}

std::string now() {
    DebugWindowController::TimeSource source;
    {
        std::lock_guard lock(state().mutex);
        source = state().timeSource;
    }
    // An empty source falls back to the system clock; the source is called outside the lock, so it
    // may take its own locks.
    return clock::formatLocalTime(kDateFormat, source ? source() : std::chrono::system_clock::now());
}

std::string logLine(const std::string& text) { return now() + " ------ " + text + "\n"; }

// The stamp and the text are separated by a line of hyphens, and the entry ends with a blank line.
std::string certLine(const std::string& text) {
    return now() + "\n-------------------------------------------\n" + text + "\n\n";
}

void postToMain(DebugWindowController::Job job) {
    DebugWindowController::MainQueuePoster poster;
    {
        std::lock_guard lock(state().mutex);
        poster = state().poster;
    }
    // The job is posted outside the state mutex, so a poster that runs it at once can reach now()
    // again without deadlock.
    if (poster) poster(std::move(job));
    else dispatch::main()->async(std::move(job));
}

// Posts `update` for a window that may be closed by the time it runs.
template <typename Update>
void updateWindow(LogWindow* window, Update update) {
    if (!window) return;
    // The token is read on the logging thread and checked on the main queue; a window destroyed
    // meanwhile, or a new window at the same address, fails isAlive and the update is dropped.
    const std::uint64_t token = window->lifeToken();
    postToMain([window, token, update = std::move(update)] {
        if (LogWindow::isAlive(window, token) && window->isVisible()) update(*window);
    });
}

void append(Guarded<std::string>& log, const std::string& line) {
    // Appending under the log's own lock keeps concurrent lines whole and keeps each thread's
    // lines in order.
    log.update([&](std::string& text) { text += line; });
}

}  // namespace

DebugWindowController::MainQueuePoster DebugWindowController::setMainQueuePoster(MainQueuePoster poster) {
    std::lock_guard lock(state().mutex);
    return std::exchange(state().poster, std::move(poster));
}

DebugWindowController::TimeSource DebugWindowController::setTimeSource(TimeSource source) {
    std::lock_guard lock(state().mutex);
    return std::exchange(state().timeSource, std::move(source));
}

void DebugWindowController::reset() {
    {
        std::lock_guard lock(state().mutex);
        state().useCustomServer = false;
        state().dontCheckEnvironment = false;
        state().host.clear();
        state().port.clear();
    }
    // Runs after the state lock is released, because the logs are guarded by their own locks.
    clearDebugLogs();
}

void DebugWindowController::clearDebugLogs() {
    auto& vars = ProgramGlobalVars::sharedInstance();
    vars.appLog.set({});
    vars.certLog.set({});
}

void DebugWindowController::clearAppLog() { ProgramGlobalVars::sharedInstance().appLog.set({}); }

void DebugWindowController::clearDebugLogsInWindow(LogWindow* window) {
    updateWindow(window, [](LogWindow& w) {
        w.clearAppLogView();
        w.clearCertLogView();
    });
}

void DebugWindowController::clearAppLogInWindow(LogWindow* window) {
    updateWindow(window, [](LogWindow& w) { w.clearAppLogView(); });
}

void DebugWindowController::addTextToLog(LogWindow* window, const std::string& text) {
    append(ProgramGlobalVars::sharedInstance().appLog, logLine(text));
    // The view shows the time at which the line reaches it.
    updateWindow(window, [text](LogWindow& w) { w.appendToAppLogView(logLine(text)); });
}

void DebugWindowController::addTextToCertLog(LogWindow* window, const std::string& text) {
    append(ProgramGlobalVars::sharedInstance().certLog, certLine(text));
    // The view's entry is stamped again when the job runs, so its time can be later than the
    // stored one.
    updateWindow(window, [text](LogWindow& w) { w.appendToCertLogView(certLine(text)); });
}

void DebugWindowController::addNotFormattedTextToLog(LogWindow* window, const std::string& text) {
    // No stamp or newline is added; the text is stored exactly as given.
    append(ProgramGlobalVars::sharedInstance().appLog, text);
    updateWindow(window, [text](LogWindow& w) { w.appendToAppLogView(text); });
}

bool DebugWindowController::getUseCustomServer() {
    // Each getter and setter takes the state mutex, so a setting is never read half-written.
    std::lock_guard lock(state().mutex);
    return state().useCustomServer;
}

void DebugWindowController::setUseCustomServer(bool value) {
    std::lock_guard lock(state().mutex);
    state().useCustomServer = value;
}

bool DebugWindowController::getDontCheckEnvironment() {
    std::lock_guard lock(state().mutex);
    return state().dontCheckEnvironment;
}

void DebugWindowController::setDontCheckEnvironment(bool value) {
    std::lock_guard lock(state().mutex);
    state().dontCheckEnvironment = value;
}

std::string DebugWindowController::getHost() {
    std::lock_guard lock(state().mutex);
    return state().host;
}

void DebugWindowController::setHost(const std::string& value) {
    std::lock_guard lock(state().mutex);
    state().host = value;
}

std::string DebugWindowController::getPort() {
    std::lock_guard lock(state().mutex);
    return state().port;
}

void DebugWindowController::setPort(const std::string& value) {
    std::lock_guard lock(state().mutex);
    state().port = value;
}

}  // namespace ratemark
