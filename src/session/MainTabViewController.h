#pragma once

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

#include "state/ProgramGlobalVars.h"

namespace ratemark {

class SessionView;
class LoadingViewController;

// How one start-up sequence ended.
enum class InitOutcome {
    ready,         // init answer "OK" and at least one server to test
    noInitAnswer,  // no answer or a status other than "OK" (the warning was shown)
    noServers,     // init answered, but no server passed its probes
};

// The session's main controller, free of any toolkit: the state and operations
// of the start-up sequence and of the test run. Everything it shows goes to the
// SessionView through jobs posted to the main queue.
//
// Start-up members are defined in MainTabViewControllerStartup.cpp; the run's in
// the MainTabViewControllerRun*.cpp files.
class MainTabViewController {
public:
    explicit MainTabViewController(SessionView& view);
    // Waits for a start-up sequence in flight and its probe threads.
    ~MainTabViewController();
    MainTabViewController(const MainTabViewController&) = delete;
    MainTabViewController& operator=(const MainTabViewController&) = delete;

    SessionView& view() const { return view_; }
    // Runs `job` with the view on the main queue (always posted, never inline).
    void postToView(std::function<void(SessionView&)> job) const;
    LoadingViewController& loadingViewController() const { return *loading_; }

    // ---- start-up, service init and server discovery ----

    std::atomic<std::int32_t> serversTested{0};  // probes finished in the current sequence
    std::atomic<bool> updateScreenShown{false};   // the update screen was shown once in this process

    // Starts or stops the application delegate's CPU-load timer; set by the front
    // end (the session layer cannot see the delegate). Empty: no sampler.
    std::function<void(bool)> cpuLoadTimerControl;

    // Chooses the first screen from the persisted answers and posts it.
    void viewDidLoad();

    // Marks the start-up active and runs the sequence on the global queue.
    // Does nothing while a sequence is already active.
    void initApplication();
    // The whole sequence on the calling thread (initApplication's job).
    InitOutcome runInitSequence();
    // Waits until no sequence is active; false when `timeout` passed first.
    bool waitForInit(std::chrono::milliseconds timeout);
    // Outcome of the latest finished sequence.
    InitOutcome lastInitOutcome() const;

    // A server from a catalogue entry (nullptr when the entry is unusable).
    static ApiServerItemPtr setApiServerItemData(const nlohmann::json& entry, bool customServer);
    // Probe of one server: ICMP, then TCP; counts it and keeps it when both answered.
    void testServerThread(const ApiServerItemPtr& server);
    void testServerICMP(const ApiServerItemPtr& server, std::int32_t timeout);
    void testServerTCP(const ApiServerItemPtr& server);

    // Catalogue order: assign descending, then distance ascending (stable).
    static void sortCatalogue(std::vector<ApiServerItemPtr>& servers);
    // Final ranking: assign descending; with `byLatency`, ICMP time ascending; then distance.
    static void rankServers(std::vector<ApiServerItemPtr>& servers, bool byLatency);

    // Servers probed at once at most; the rest of the catalogue counts as reachable.
    static constexpr std::size_t kMaxProbedServers = 15;

private:
    void finishInit(InitOutcome outcome);
    // Keeps `server` when its probes both answered and the ranking has not begun.
    void recordProbe(const ApiServerItemPtr& server, std::uint64_t generation);
    void joinProbeThreads();

    SessionView& view_;
    std::unique_ptr<LoadingViewController> loading_;

    mutable std::mutex initMutex_;
    std::condition_variable initDone_;
    bool initRunning_ = false;
    InitOutcome lastOutcome_ = InitOutcome::noInitAnswer;

    // Guards the probe count and append together, and the generation check.
    std::mutex probeMutex_;
    std::uint64_t probeGeneration_ = 0;  // bumped when a ranking starts; late probes see a stale value
    std::mutex threadsMutex_;
    std::vector<std::thread> probeThreads_;
};

}  // namespace ratemark
