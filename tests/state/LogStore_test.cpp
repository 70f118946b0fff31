/*
 * Tests the log store: each call formats a line, appends it at once to the shared appLog or
 * certLog on the calling thread, and, when a visible window is passed, posts a job that updates
 * that window's view. The fixture swaps in a main-queue poster that only queues jobs and a clock
 * the test sets, so a test decides when views change and what time they show. SetUp saves the
 * hooks it replaces and TearDown puts them back. The tests cover the line formats, deferred view
 * updates, hidden and destroyed windows, the separate clear calls, settings, and appends from
 * several threads at once.
 */
#include "state/LogStore.h"

#include <gtest/gtest.h>

#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/Dispatch.h"
#include "state/LogWindow.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {
namespace {

using Clock = std::chrono::system_clock;

// Builds a time point from local wall-clock fields; tm_isdst = -1 lets mktime work out daylight
// saving, so the formatted log text shows the same hour and minute in any time zone.
Clock::time_point localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&tm));
}

// Records what the store writes into each view so tests can read it back; `visible` decides
// whether the store touches the views at all.
class FakeLogWindow final : public LogWindow {
public:
    bool visible = true;
    std::string appView;
    std::string certView;
    bool onMainQueue = false;  // where the last app-log append ran

    bool isVisible() const override { return visible; }
    void appendToAppLogView(const std::string& text) override {
        appView += text;
        // Set on every app-log append, so after a run it tells whether the last one came from the
        // main queue.
        onMainQueue = dispatch::main()->isCurrent();
    }
    void appendToCertLogView(const std::string& text) override { certView += text; }
    void clearAppLogView() override { appView.clear(); }
    void clearCertLogView() override { certView.clear(); }
};

// Stands in for the main queue: jobs wait until the test runs them.
class DebugWindowControllerTest : public ::testing::Test {
protected:
    // Both setters return the hook they replace, which TearDown restores; the mutex is needed
    // because the store may post from any thread, as the concurrency test does.
    void SetUp() override {
        previousPoster_ = LogStore::setMainQueuePoster([this](LogStore::Job job) {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        });
        previousTime_ = LogStore::setTimeSource([this] {
            std::lock_guard lock(mutex_);
            return time_;
        });
        // Reset only after the hooks are in place, so nothing the reset posts escapes to the real
        // main queue.
        LogStore::reset();
    }
    void TearDown() override {
        LogStore::setMainQueuePoster(previousPoster_);
        LogStore::setTimeSource(previousTime_);
        LogStore::reset();
    }

    void setTime(Clock::time_point t) {
        std::lock_guard lock(mutex_);
        time_ = t;
    }
    std::size_t pending() {
        std::lock_guard lock(mutex_);
        return jobs_.size();
    }
    // Swaps the queue out under the lock and runs the jobs after it is released, so a job that
    // posts again cannot deadlock; jobs posted during a run wait for the next call.
    void runMainQueue() {
        std::deque<LogStore::Job> jobs;
        {
            std::lock_guard lock(mutex_);
            jobs.swap(jobs_);
        }
        for (auto& job : jobs) job();
    }
    static std::string appLog() { return ProgramGlobalVars::sharedInstance().appLog.get(); }
    static std::string certLog() { return ProgramGlobalVars::sharedInstance().certLog.get(); }

private:
    std::mutex mutex_;
    std::deque<LogStore::Job> jobs_;
    // Fixed start time; every expected line prefix in these tests is this moment formatted.
    Clock::time_point time_ = localTime(2026, 3, 5, 14, 7, 9);
    LogStore::MainQueuePoster previousPoster_;
    LogStore::TimeSource previousTime_;
};

// App lines become "dd-mm-yyyy hh:mm:ss ------ text\n", unformatted text is appended exactly as
// given, and a cert entry is a timestamp line, a dashed rule, the text and a blank line.
TEST_F(DebugWindowControllerTest, LineFormats) {
    LogStore::addTextToLog(nullptr, "Start testu");
    LogStore::addNotFormattedTextToLog(nullptr, "05-03-2026 14:07        RTT: 12 ms\n");
    LogStore::addTextToCertLog(nullptr, "Warunki pomiaru: OK");

    EXPECT_EQ(appLog(), "05-03-2026 14:07:09 ------ Start testu\n05-03-2026 14:07        RTT: 12 ms\n");
    EXPECT_EQ(certLog(), "05-03-2026 14:07:09\n-------------------------------------------\nWarunki pomiaru: OK\n\n");
    EXPECT_EQ(pending(), 0u) << "no window, nothing to post";
}

TEST_F(DebugWindowControllerTest, VisibleWindowGetsTheLineLaterWithTheTimeOfThatMoment) {
    FakeLogWindow window;
    LogStore::addTextToLog(&window, "a");
    LogStore::addTextToCertLog(&window, "c");
    EXPECT_EQ(appLog(), "05-03-2026 14:07:09 ------ a\n") << "stored at once on the calling thread";
    EXPECT_EQ(window.appView, "") << "the view is only touched from the main queue";

    // The clock moves two seconds before the queue runs: the view shows :11 while the stored line
    // keeps :09, so the view's line is formatted when the job runs, not when it was logged.
    setTime(localTime(2026, 3, 5, 14, 7, 11));
    runMainQueue();
    EXPECT_EQ(window.appView, "05-03-2026 14:07:11 ------ a\n");
    EXPECT_EQ(window.certView, "05-03-2026 14:07:11\n-------------------------------------------\nc\n\n");
}

TEST_F(DebugWindowControllerTest, ViewUpdatesGoToTheMainQueueByDefault) {
    // An empty poster puts back the default, which posts to the real main queue.
    LogStore::setMainQueuePoster({});
    FakeLogWindow window;
    LogStore::addTextToLog(&window, "a");
    std::string view;
    bool onMain = false;
    dispatch::main()->sync([&] {  // runs after the posted update
        view = window.appView;
        onMain = window.onMainQueue;
    });
    EXPECT_EQ(view, "05-03-2026 14:07:09 ------ a\n");
    EXPECT_TRUE(onMain);
}

// The first half also shows that clearing a hidden window changes nothing: "kept" survives the
// queue run.
TEST_F(DebugWindowControllerTest, HiddenOrClosedWindowOnlyStoresTheLine) {
    FakeLogWindow hidden;
    hidden.visible = false;
    LogStore::addTextToLog(&hidden, "x");
    LogStore::clearDebugLogsInWindow(&hidden);
    hidden.appView = "kept";
    runMainQueue();
    EXPECT_EQ(hidden.appView, "kept");

    // Closed between the log call and the main queue's turn.
    auto closing = std::make_unique<FakeLogWindow>();
    LogStore::addNotFormattedTextToLog(closing.get(), "y\n");
    LogStore::addTextToCertLog(closing.get(), "z");
    // The window is destroyed while its two jobs still wait in the queue.
    closing.reset();
    runMainQueue();  // must not touch the destroyed window

    // Both lines are stored even though neither window showed them.
    EXPECT_EQ(appLog(), "05-03-2026 14:07:09 ------ x\ny\n");
    EXPECT_NE(certLog().find("\nz\n\n"), std::string::npos);
}

TEST_F(DebugWindowControllerTest, ClearingViewsAndStoredLogsAreSeparate) {
    FakeLogWindow window;
    LogStore::addNotFormattedTextToLog(&window, "1\n");
    LogStore::addTextToCertLog(&window, "c1");
    runMainQueue();

    // The clear button empties the views; the next line still joins the full stored log.
    LogStore::clearDebugLogsInWindow(&window);
    runMainQueue();
    EXPECT_EQ(window.appView, "");
    EXPECT_EQ(window.certView, "");
    LogStore::addNotFormattedTextToLog(&window, "2\n");
    runMainQueue();
    EXPECT_EQ(window.appView, "2\n");
    EXPECT_EQ(appLog(), "1\n2\n");

    LogStore::addTextToCertLog(&window, "c2");
    runMainQueue();
    // Clears only the app view; the cert view keeps its text.
    LogStore::clearAppLogInWindow(&window);
    runMainQueue();
    EXPECT_EQ(window.appView, "");
    EXPECT_NE(window.certView, "");

    // clearAppLog empties only the stored app log, and clearDebugLogs empties both stored logs,
    // with or without a window.
    LogStore::clearAppLog();
    EXPECT_EQ(appLog(), "");
    EXPECT_NE(certLog(), "");
    LogStore::addNotFormattedTextToLog(nullptr, "3\n");
    LogStore::clearDebugLogs();
    EXPECT_EQ(appLog(), "");
    EXPECT_EQ(certLog(), "");
}

// reset returns all four settings to false or empty and also empties the stored app log.
TEST_F(DebugWindowControllerTest, SettingsAndReset) {
    LogStore::setUseCustomServer(true);
    LogStore::setDontCheckEnvironment(true);
    LogStore::setHost("127.0.0.1");
    LogStore::setPort("8080");
    LogStore::addTextToLog(nullptr, "line");
    EXPECT_TRUE(LogStore::getUseCustomServer());
    EXPECT_TRUE(LogStore::getDontCheckEnvironment());
    EXPECT_EQ(LogStore::getHost(), "127.0.0.1");
    EXPECT_EQ(LogStore::getPort(), "8080");

    LogStore::reset();
    EXPECT_FALSE(LogStore::getUseCustomServer());
    EXPECT_FALSE(LogStore::getDontCheckEnvironment());
    EXPECT_EQ(LogStore::getHost(), "");
    EXPECT_EQ(LogStore::getPort(), "");
    EXPECT_EQ(appLog(), "");
}

// Four threads each write 1000 numbered lines to both logs with no window, so only the stored
// strings are checked.
TEST_F(DebugWindowControllerTest, ConcurrentAppendsLoseNothingAndKeepEachThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kLines = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                LogStore::addTextToLog(nullptr, std::to_string(t) + " " + std::to_string(i));
                LogStore::addTextToCertLog(nullptr, std::to_string(t) + " " + std::to_string(i));
            }
        });
    for (auto& thread : threads) thread.join();

    std::vector<int> next(kThreads, 0);
    std::istringstream lines(appLog());
    std::string line;
    const std::string prefix = "05-03-2026 14:07:09 ------ ";
    // Lines from different threads may interleave, but each thread's numbers must rise by exactly
    // one, so any lost or reordered line fails here.
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        std::istringstream fields(line.substr(prefix.size()));
        int t = -1, i = -1;
        fields >> t >> i;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines);

    const std::string entry = "05-03-2026 14:07:09\n-------------------------------------------\n";
    const std::string cert = certLog();
    std::size_t entries = 0;
    // Counts cert entry headers; searching again from at + 1 moves past each match, and the total
    // must be 4 × 1000 = 4000.
    for (auto at = cert.find(entry); at != std::string::npos; at = cert.find(entry, at + 1)) ++entries;
    EXPECT_EQ(entries, static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace ratemark
