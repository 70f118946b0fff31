#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/DispatchTimer.h"
#include "platform/WaitFlag.h"
#include "session/RunOutcome.h"
#include "session/RunTimings.h"
#include "session/ServiceRoute.h"
#include "session/SessionView.h"
#include "session/StartupSequence.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {

class SessionView;
class EnvironmentCheck;
class LogWindow;
class DownloadTest;
class UploadTest;

// The session's main controller, free of any toolkit: it owns the environment
// check and the start-up sequence, and holds the state and operations of the
// test run. Everything it shows goes to the SessionView through jobs posted to
// the main queue.
class SessionController {
public:
    explicit SessionController(SessionView& view);
    // Waits for a run and a start-up sequence in flight.
    ~SessionController();
    SessionController(const SessionController&) = delete;
    SessionController& operator=(const SessionController&) = delete;

    SessionView& view() const { return view_; }
    // Runs `job` with the view on the main queue (always posted, never inline).
    void postToView(std::function<void(SessionView&)> job) const;
    EnvironmentCheck& environmentCheck() const { return *loading_; }

    // Init request, server discovery and verdict.
    StartupSequence& startup() { return startup_; }
    const StartupSequence& startup() const { return startup_; }

    // ---- the measurement run (SessionControllerRun*.cpp) ----

    std::atomic<std::int32_t> testMonitorTicks{0};  // monitor ticks since the run started
    std::atomic<LogWindow*> logWindow{nullptr};      // mirrors the run's log lines; may be null
    RunTimings runTimings;                           // tests shorten these; set before a run

    // The servers the server screen offers, in discovery order.
    std::vector<ApiServerItemPtr> serversToTest() const {
        return ProgramGlobalVars::sharedInstance().serversToTest.get();
    }
    // The server screen's pick (-1 automatic); the next run measures against it.
    void chooseServer(std::int64_t serverID) {
        ProgramGlobalVars::sharedInstance().taskCustomID = serverID;
    }

    // The start button: runs prepareTest on the global queue.
    void startTestAction();
    // The start action's work on the calling thread: checks the init answer and
    // the servers, resets the shared state, starts both timers on the main queue
    // and calls beginTest. False (a warning shown) when no run starts.
    bool prepareTest();
    // Starts the run job on a thread of its own and returns at once.
    void beginTest();
    // The run job's body on the calling thread; never throws.
    void runTest();
    // Waits until no run is active; false when `timeout` passed first.
    bool waitForRun(std::chrono::milliseconds timeout);
    bool isRunActive() const;
    RunOutcome lastRunOutcome() const;

    // True when the list is empty or none of its streams still runs.
    static bool checkIfAllDownloadTestsFinished(const std::vector<std::shared_ptr<DownloadTest>>& tests);
    static bool checkIfAllUploadTestsFinished(const std::vector<std::shared_ptr<UploadTest>>& tests);

    // The 1 s operations timer and the 0.1 s monitor timer on the main queue.
    void setTestOperationsTimerStatus(bool status);
    void setTestMonitorTimerStatus(bool status);
    bool isTestOperationsTimerActive() const;
    bool isTestMonitorTimerActive() const;
    void testOperationsElapsedEvent();
    // Whether the open stretch of the run is a pretest; the monitor names the phase from it.
    void setPretestRunning(bool pretest) { pretestRunning_ = pretest; }
    void testMonitorElapsedEvent();
    // The run as the monitor shows it at tick `ticks`; any thread.
    RunSnapshot runSnapshot(std::int32_t ticks) const;
    // The operations check on the calling thread (the timer posts it to the global queue).
    void testOperationsCheck();

private:
    friend class PhaseRunner;
    struct RunValues;
    // Steps of the run job; each raises TestErrorException at a cancellation point.
    // False from a step: the run ended there (failure screen already shown).
    bool runPretest(RunValues& v);
    bool runDownloadPretest(RunValues& v);
    bool runUploadPretest(RunValues& v);
    bool runDownloadPhase(RunValues& v);
    bool runUploadPhase(RunValues& v);
    void finaliseRun(RunValues& v);
    void cancelRun(RunValues& v);
    void failRun(RunValues& v, RunOutcome::End end);
    // Raises every stop flag and waits (bounded) until the run's streams ended.
    void releaseStreams(RunValues& v);
    void endRun(const RunOutcome& outcome);
    void throwIfCancelled() const;
    // Waits `duration` unless the run is cancelled first: a cancellation ends
    // the wait at once (TestErrorException).
    void sleepChecked(std::chrono::milliseconds duration) const;
    // The same wait without the exception; true when the run was cancelled.
    bool waitUnlessCancelled(std::chrono::milliseconds duration) const;
    void runLog(const std::string& text) const;
    void runLogStamped(const std::string& format) const;

    mutable std::mutex runMutex_;
    std::condition_variable runDone_;
    bool runActive_ = false;
    RunOutcome lastRunOutcome_;
    std::shared_ptr<dispatch::RepeatingTimer> testOperationsTimer_;  // main queue only
    std::shared_ptr<dispatch::RepeatingTimer> testMonitorTimer_;     // main queue only
    RunPhase monitorPhase_ = RunPhase::none;  // phase at the monitor's last tick (main queue only)
    std::atomic<bool> pretestRunning_{false};  // the open stretch is a pretest (set by the phase runner)
    dispatch::WaitFlag runStopRequested_{false};  // the owner is going away
    ServiceRoute serviceRoute_;  // the operations check's view of the route; reset per run

private:
    SessionView& view_;
    std::unique_ptr<EnvironmentCheck> loading_;
    StartupSequence startup_;  // uses loading_, so declared after it

    // The run job's thread. Declared last so that it is joined (after raising
    // `stop`) before any member the job uses is destroyed.
    struct RunThread {
        std::thread thread;
        dispatch::WaitFlag* stop = nullptr;  // raised before the join
        ~RunThread();
    } runThread_{{}, &runStopRequested_};
};

}  // namespace ratemark
