/*
 * Runs the start-up sequence. It posts the init request, then probes either the user's custom
 * server or the catalogue's servers, each catalogue probe on its own thread. After a bounded wait
 * it ranks the reachable servers into serversToTest and posts each view change to the main queue
 * in order. initMutex_ and initDone_ make sure only one sequence runs at a time, and they let
 * callers and the destructor wait for it to end. probeMutex_ guards the probe count, the
 * generation and the list writes from probe threads. Raising the generation after the wait makes
 * late probes discard their results. The probe threads are joined when the next sequence starts or
 * when the object is destroyed.
 */
#include "session/StartupSequence.h"

#include <algorithm>
#include <cctype>

#include "host/DeviceInfoHelper.h"
#include "platform/Dispatch.h"
#include "probes/ServerTcpTest.h"
#include "records/ApiServerItem.h"
#include "records/InitDataItem.h"
#include "service/ApiHelper.h"
#include "session/BeforeTestViewModel.h"
#include "session/EnvironmentCheck.h"
#include "session/EnvironmentReport.h"
#include "session/FirstScreen.h"
#include "session/SessionView.h"
#include "state/LogStore.h"
#include "state/ServerCatalogue.h"

namespace ratemark {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kProbeIcmpTimeoutMs = 1000;
// The wait for probes ends after this long, or once more than kEnoughProbes have finished.
constexpr auto kProbeWait = 3000ms;
// The wait compares with "greater than", so it ends when the tenth probe finishes.
constexpr std::int32_t kEnoughProbes = 9;

std::string text(const std::string& key) {
    return DeviceInfoHelper::getLanguageText(key);
}

// Whitespace is removed at both ends. For example, "  a b " becomes "a b". An empty or
// all-whitespace string gives an empty result, because begin is then not before end.
std::string trimmed(const std::string& s) {
    auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(s.begin(), s.end(), space);
    auto end = std::find_if_not(s.rbegin(), s.rend(), space).base();
    return begin < end ? std::string(begin, end) : std::string();
}

}  // namespace

StartupSequence::StartupSequence(SessionView& view, EnvironmentCheck& environmentCheck)
    : view_(view), environmentCheck_(environmentCheck) {}

StartupSequence::~StartupSequence() {
    // A sequence in flight uses this object; its steps are all bounded in time.
    {
        std::unique_lock lock(initMutex_);
        initDone_.wait(lock, [this] { return !initRunning_; });
    }
    // Probe threads can outlive their sequence, since the wait may end at the deadline, so they
    // are joined before the members go.
    joinProbeThreads();
}

void StartupSequence::setCpuLoadTimerControl(std::function<void(bool)> control) {
    cpuLoadTimerControl_ = std::move(control);
}

// Only a pointer to the view is captured, so the view must stay alive until every posted job has
// run.
void StartupSequence::postToView(std::function<void(SessionView&)> job) const {
    SessionView* view = &view_;
    dispatch::main()->async([view, job = std::move(job)] { job(*view); });
}

void StartupSequence::viewDidLoad() {
    const SessionScreen first = FirstScreen::choose();
    postToView([first](SessionView& v) {
        v.setMenuActive(false);
        v.showScreen(first);
        v.highlightMenu(SessionMenu::none);
        v.setMenuActive(false);
    });
}

// The CPU-load control is switched on even when a sequence is already running and this call
// returns early. Otherwise the sequence runs on the global queue, and this call returns at once.
void StartupSequence::initApplication() {
    if (cpuLoadTimerControl_) cpuLoadTimerControl_(true);
    {
        std::lock_guard lock(initMutex_);
        if (initRunning_) return;
        initRunning_ = true;
    }
    ProgramGlobalVars::sharedInstance().isInitActive = true;
    postToView([](SessionView& v) { v.setMenuActive(false); });
    dispatch::global()->async([this] { finishInit(initSequence()); });
}

// This is the blocking form. Instead of skipping, it waits for any running sequence to end, then
// runs on the caller's thread and returns the outcome.
InitOutcome StartupSequence::runInitSequence() {
    {
        std::unique_lock lock(initMutex_);
        initDone_.wait(lock, [this] { return !initRunning_; });
        initRunning_ = true;
    }
    ProgramGlobalVars::sharedInstance().isInitActive = true;
    const InitOutcome outcome = initSequence();
    finishInit(outcome);
    return outcome;
}

// Returns true once no sequence is running, which is at once if none has started. Returns false if
// the timeout passes first.
bool StartupSequence::waitForInit(std::chrono::milliseconds timeout) {
    std::unique_lock lock(initMutex_);
    return initDone_.wait_for(lock, timeout, [this] { return !initRunning_; });
}

InitOutcome StartupSequence::lastInitOutcome() const {
    std::lock_guard lock(initMutex_);
    return lastOutcome_;
}

std::string StartupSequence::lastInitFailure() const {
    std::lock_guard lock(initMutex_);
    return lastInitFailure_;
}

std::int32_t StartupSequence::serversTested() const {
    std::lock_guard lock(probeMutex_);
    return serversTested_;
}

void StartupSequence::finishInit(InitOutcome outcome) {
    // Notified under the lock: the destructor waits on it and may destroy the
    // condition the moment it sees the sequence ended.
    std::lock_guard lock(initMutex_);
    lastOutcome_ = outcome;
    initRunning_ = false;
    initDone_.notify_all();
}

InitOutcome StartupSequence::initSequence() {
    auto& globals = ProgramGlobalVars::sharedInstance();
    joinProbeThreads();  // probes of an earlier sequence

    // Posted, not awaited: the view's later jobs follow it in order, and a
    // worker that waited on the main queue would hold up the window's close.
    postToView([](SessionView& v) { v.setStartButtonReady(false); });

    environmentCheck_.monitorBeforeStart(true);

    const auto answer = ApiHelper::postInit();
    const std::shared_ptr<InitDataItem> idi = answer ? answer.value() : nullptr;
    {
        std::lock_guard lock(initMutex_);
        // The message is stored whether the request failed or succeeded.
        lastInitFailure_ = answer.message();
    }
    globals.appIDI.set(idi);

    // Init counts as good only when the status is exactly "OK". A failed request leaves idi null,
    // and appIDI is then cleared.
    const bool initOK = idi && idi->status && *idi->status == "OK";
    if (!initOK) {
        globals.serversToTest.set({});
        const std::string title = text("Informacja");
        const std::string message = text("ProblemPolaczenia");
        postToView([title, message](SessionView& v) {
            v.showScreen(SessionScreen::information);
            v.showWarning(title, message);
        });
    } else {
        const std::string info =
            BeforeTestViewModel::connectionInfoText(idi->ip.value_or(""), idi->isp.value_or(""));
        postToView([info](SessionView& v) { v.setConnectionInfo(info); });
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(probeMutex_);
            serversTested_ = 0;
            globals.serversToTest.set({});
            // This sequence's probes carry this generation. Only they may add to the list, and
            // only until the generation is raised after the wait.
            generation = probeGeneration_;
        }

        // The store is guarded; the window writes it directly from its widgets.
        const bool useCustom = LogStore::getUseCustomServer();
        globals.useCustomServerBeforeStart = useCustom;
        if (useCustom)
            probeCustomServer();
        else
            probeCatalogue(idi->servers ? &*idi->servers : nullptr, generation);
    }

    // The extra second also runs when init failed and nothing was probed.
    std::this_thread::sleep_for(1s);
    {
        // From here on a late probe keeps nothing, so the ranking sees a still list.
        std::lock_guard lock(probeMutex_);
        ++probeGeneration_;
        // With sort equal to 1, ping time breaks ties between servers that have the same assign.
        const bool byLatency = idi && idi->sort == 1;
        globals.serversToTest.update([&](auto& list) { rankServers(list, byLatency); });
    }

    postToView([](SessionView& v) { v.setStartButtonReady(true); });
    globals.isInitActive = false;

    // The update screen appears at most once in the object's lifetime. On later mismatches the
    // menu is simply enabled.
    if (idi && idi->version && *idi->version != globals.version.get() && !updateScreenShown_) {
        updateScreenShown_ = true;
        postToView([](SessionView& v) { v.showScreen(SessionScreen::update); });
    } else {
        postToView([](SessionView& v) { v.setMenuActive(true); });
    }

    if (!initOK) return InitOutcome::noInitAnswer;
    return globals.serversToTest.get().empty() ? InitOutcome::noServers : InitOutcome::ready;
}

// This runs on the calling thread and leaves serversTested_ untouched. The server is added only
// when both the ICMP and the TCP checks succeed.
void StartupSequence::probeCustomServer() {
    LogStore::addTextToLog(environmentCheck_.logWindow(), "testowanie podanego serwera");
    const long long port = EnvironmentReport::leadingInteger(LogStore::getPort());
    const std::string host = trimmed(LogStore::getHost());
    // An unusable host or port gives no server: it could only fail the probes.
    nlohmann::json entry = nlohmann::json::object();
    entry["id"] = "0";
    entry["host"] = host;
    entry["port"] = port;
    auto server = setApiServerItemData(entry, true);
    if (!server) return;
    testServerICMP(server, kProbeIcmpTimeoutMs);
    std::this_thread::sleep_for(10ms);
    testServerTCP(server);
    if (server->icmpAvailable && server->tcpAvailable)
        ProgramGlobalVars::sharedInstance().serversToTest.update(
            [&](auto& list) { list.push_back(server); });
}

// Entries that fail to parse, or a catalogue that is not an array, add nothing. The first
// kMaxProbedServers servers in catalogue order each get a probe thread. Every further server is
// added unprobed and marked available.
void StartupSequence::probeCatalogue(const nlohmann::json* catalogue, std::uint64_t generation) {
    LogStore::addTextToLog(environmentCheck_.logWindow(), "testowanie serwerów");
    std::vector<ApiServerItemPtr> servers;
    if (catalogue && catalogue->is_array())
        for (const auto& entry : *catalogue)
            if (auto server = setApiServerItemData(entry, false)) servers.push_back(server);
    sortCatalogue(servers);

    const auto deadline = Clock::now() + kProbeWait;
    std::int32_t probed = 0;
    for (const auto& server : servers) {
        if (static_cast<std::size_t>(probed) < kMaxProbedServers) {
            ++probed;
            std::lock_guard lock(threadsMutex_);
            probeThreads_.emplace_back(
                [this, server, generation] { probeServer(server, generation); });
        } else {
            server->icmpAvailable = true;
            server->tcpAvailable = true;
            std::lock_guard lock(probeMutex_);
            ProgramGlobalVars::sharedInstance().serversToTest.update(
                [&](auto& list) { list.push_back(server); });
        }
    }
    // Waiting on after every probe has ended would change nothing.
    std::unique_lock lock(probeMutex_);
    // The deadline is counted from before the threads start. With no probes the wait returns at
    // once, since 0 is not less than 0. With 4 probes it ends after the fourth finishes. With 20
    // it ends at the tenth finish or after three seconds, whichever comes first.
    probeDone_.wait_until(
        lock, deadline, [&] { return serversTested_ > kEnoughProbes || serversTested_ >= probed; });
}

ApiServerItemPtr StartupSequence::setApiServerItemData(const nlohmann::json& entry,
                                                       bool customServer) {
    return ServerCatalogue::setApiServerItemData(entry, customServer);
}

// Probes under the current generation, on the caller's thread.
void StartupSequence::testServerThread(const ApiServerItemPtr& server) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(probeMutex_);
        generation = probeGeneration_;
    }
    probeServer(server, generation);
}

void StartupSequence::probeServer(const ApiServerItemPtr& server, std::uint64_t generation) {
    testServerICMP(server, kProbeIcmpTimeoutMs);
    std::this_thread::sleep_for(10ms);
    testServerTCP(server);
    recordProbe(server, generation);
}

// Every finished probe is counted, stale ones included, so the wait in probeCatalogue can still
// end early.
void StartupSequence::recordProbe(const ApiServerItemPtr& server, std::uint64_t generation) {
    std::lock_guard lock(probeMutex_);
    ++serversTested_;
    probeDone_.notify_all();
    if (generation != probeGeneration_) return;
    if (server->icmpAvailable && server->tcpAvailable)
        ProgramGlobalVars::sharedInstance().serversToTest.update(
            [&](auto& list) { list.push_back(server); });
}

void StartupSequence::testServerICMP(const ApiServerItemPtr& server, std::int32_t timeout) {
    if (!server) return;
    const std::int64_t rtt = DeviceInfoHelper::pingIPAddress(server->host, timeout, 1);
    // A failed ping leaves icmpPing and icmpAvailable as they were.
    if (rtt >= 0) {
        server->icmpPing = rtt;
        server->icmpAvailable = true;
    }
}

void StartupSequence::testServerTCP(const ApiServerItemPtr& server) {
    if (!server) return;
    ServerTcpTest::runCheck(server);
}

// Servers with a higher assign come first, then nearer ones. The stable sort keeps catalogue order
// for full ties.
void StartupSequence::sortCatalogue(std::vector<ApiServerItemPtr>& servers) {
    std::stable_sort(servers.begin(), servers.end(),
                     [](const ApiServerItemPtr& a, const ApiServerItemPtr& b) {
                         if (a->assign != b->assign) return a->assign > b->assign;
                         return a->distanceFromUserInKm < b->distanceFromUserInKm;
                     });
}

// For example, a server with assign 1 outranks one with assign 0 whatever the pings. With equal
// assign and byLatency set, a ping of 12 ranks before 30.
void StartupSequence::rankServers(std::vector<ApiServerItemPtr>& servers, bool byLatency) {
    std::stable_sort(servers.begin(), servers.end(),
                     [byLatency](const ApiServerItemPtr& a, const ApiServerItemPtr& b) {
                         if (a->assign != b->assign) return a->assign > b->assign;
                         if (byLatency && a->icmpPing != b->icmpPing)
                             return a->icmpPing < b->icmpPing;
                         return a->distanceFromUserInKm < b->distanceFromUserInKm;
                     });
}

void StartupSequence::joinProbeThreads() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(threadsMutex_);
        // The swap lets the joins run without holding threadsMutex_, so new probe threads can
        // still be registered meanwhile.
        threads.swap(probeThreads_);
    }
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

}  // namespace ratemark
