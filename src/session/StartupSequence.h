#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "state/ProgramGlobalVars.h"

namespace ratemark {

class SessionView;
class EnvironmentCheck;

// How one start-up sequence ended.
enum class InitOutcome {
    ready,         // init answer "OK" and at least one server to test
    noInitAnswer,  // no answer or a status other than "OK" (the warning was shown)
    noServers,     // init answered, but no server passed its probes
};

// The start-up sequence, apart from any run: the first screen, the
// environment check, the service's init request, the probes of the catalogue's
// servers, their ranking and the verdict. Everything it shows goes to the view
// through jobs posted to the main queue.
class StartupSequence {
  public:
    StartupSequence(SessionView& view, EnvironmentCheck& environmentCheck);
    // Waits for a sequence in flight and its probe threads.
    ~StartupSequence();
    StartupSequence(const StartupSequence&) = delete;
    StartupSequence& operator=(const StartupSequence&) = delete;

    // Starts or stops the application delegate's CPU-load timer; set by the front
    // end (the session layer cannot see the delegate). Empty: no sampler.
    void setCpuLoadTimerControl(std::function<void(bool)> control);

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
    // Why the latest init request got no answer; "" when it got one.
    std::string lastInitFailure() const;

    // Probes finished in the current sequence.
    std::int32_t serversTested() const;
    // The update screen was shown once in this process.
    bool updateScreenShown() const { return updateScreenShown_; }

    // A server from a catalogue entry (nullptr when the entry is unusable).
    static ApiServerItemPtr setApiServerItemData(const nlohmann::json& entry, bool customServer);
    // Probe of one server: ICMP, then TCP; counts it and keeps it when both answered.
    void testServerThread(const ApiServerItemPtr& server);
    static void testServerICMP(const ApiServerItemPtr& server, std::int32_t timeout);
    static void testServerTCP(const ApiServerItemPtr& server);

    // Catalogue order: assign descending, then distance ascending (stable).
    static void sortCatalogue(std::vector<ApiServerItemPtr>& servers);
    // Final ranking: assign descending; with `byLatency`, ICMP time ascending; then distance.
    static void rankServers(std::vector<ApiServerItemPtr>& servers, bool byLatency);

    // Servers probed at once at most; the rest of the catalogue counts as reachable.
    static constexpr std::size_t kMaxProbedServers = 15;

  private:
    InitOutcome initSequence();
    void finishInit(InitOutcome outcome);
    // Discovery of a user-entered server or of the catalogue's; fills the shared server list.
    void probeCustomServer();
    void probeCatalogue(const nlohmann::json* catalogue, std::uint64_t generation);
    // testServerThread for a probe started in `generation`; a probe that ends
    // after that generation's ranking began counts but keeps nothing.
    void probeServer(const ApiServerItemPtr& server, std::uint64_t generation);
    void recordProbe(const ApiServerItemPtr& server, std::uint64_t generation);
    void joinProbeThreads();
    void postToView(std::function<void(SessionView&)> job) const;

    SessionView& view_;
    EnvironmentCheck& environmentCheck_;
    std::function<void(bool)> cpuLoadTimerControl_;  // set before the first sequence
    std::atomic<bool> updateScreenShown_{false};

    mutable std::mutex initMutex_;
    std::condition_variable initDone_;
    bool initRunning_ = false;
    InitOutcome lastOutcome_ = InitOutcome::noInitAnswer;
    std::string lastInitFailure_;

    // Guards the probe count and append together, and the generation check.
    mutable std::mutex probeMutex_;
    std::condition_variable probeDone_;  // a probe was counted
    std::int32_t serversTested_ = 0;
    std::uint64_t probeGeneration_ =
        0;  // bumped when a ranking starts; late probes see a stale value
    std::mutex threadsMutex_;
    std::vector<std::thread> probeThreads_;
};

}  // namespace ratemark
