/*
 * Drives one ratemark-cli measurement from the terminal and handles its interruption. run() sets
 * the phase timings and starts the run through the SessionController. It then polls every 250 ms,
 * drawing a live line when stderr is a terminal, and prints a summary and, with --json, one JSON
 * line. SIGINT and SIGTERM reach onInterrupt, which only stores atomics, raises the shared cancel
 * flag and posts a semaphore; the watcher thread from watchInterrupts does the rest outside signal
 * context. ending() stops that watcher on a normal end.
 */
#include "CliRun.h"

#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "CliOptions.h"
#include "CliView.h"
#include "host/DeviceInfoHelper.h"
#include "platform/CFormat.h"
#include "platform/PrintableText.h"
#include "platform/WaitFlag.h"
#include "probes/DownloadTest.h"
#include "probes/UploadTest.h"
#include "session/SessionController.h"
#include "state/LogStore.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {

namespace {

std::atomic<bool> gInterrupted{false};
std::atomic<int> gSignal{0};
dispatch::WaitFlag* gForceStop = nullptr;  // the shared state's cancel flag, fixed before the handler runs
// Posted by the handler (sem_post is async-signal-safe) and by ending(): wakes the watcher.
sem_t gWake;
// sem_init runs once, whichever of installInterruptHandler, watchInterrupts or ending comes first,
// since each of them may touch gWake.
std::once_flag gWakeReady;
void initWake() {
    std::call_once(gWakeReady, [] { ::sem_init(&gWake, 0, 0); });
}
// The watcher's exchange on this flag decides between a normal end and the watcher's own exit: if
// ending() set it first, the watcher returns instead of exiting.
std::atomic<bool> gEnding{false};

// The interrupt watcher's thread: joined by ending(), or at process exit by
// whatever way the process takes out.
struct Watcher {
    std::thread thread;
    // gEnding is set before the post so that the woken watcher sees it and leaves its loop. The
    // global's destructor calls this too, covering a return from main without ending().
    void join() {
        gEnding.store(true);
        ::sem_post(&gWake);
        if (thread.joinable()) thread.join();
    }
    ~Watcher() { join(); }
} gWatcher;

static_assert(std::atomic<bool>::is_always_lock_free, "the cancel flag is set from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "the signal number is set from a signal handler");

// Runs in signal context and only stores to lock-free atomics, raises the cancel flag through
// storeFromSignal and posts gWake; a second signal repeats the same steps.
extern "C" void onInterrupt(int signal) {
    gSignal.store(signal);
    gInterrupted.store(true);
    // Waking the run's waits is not allowed here; the watcher does it.
    if (gForceStop) gForceStop->storeFromSignal();
    ::sem_post(&gWake);
}

// Waits for a post of gWake until `deadline` (steady clock); false at the deadline.
bool waitForWake(std::chrono::steady_clock::time_point deadline) {
    // Turns the remaining steady-clock time into an absolute CLOCK_MONOTONIC deadline for
    // sem_clockwait, recomputing it each time a wait fails for any reason but a timeout.
    for (;;) {
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        timespec until{};
        ::clock_gettime(CLOCK_MONOTONIC, &until);
        // For example, 1.5 s left at tv_nsec 700000000 gives ns 2200000000, so tv_sec grows by 2
        // and tv_nsec becomes 200000000.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() + until.tv_nsec;
        until.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
        until.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        if (::sem_clockwait(&gWake, CLOCK_MONOTONIC, &until) == 0) return true;
        if (errno == ETIMEDOUT) return false;
    }
}

void waitForWake() {
    // Only EINTR is retried; any other failure returns as if woken, and the caller's loop checks
    // the flags again.
    while (::sem_wait(&gWake) != 0 && errno == EINTR) {
    }
}

// The watcher treats a run as in progress only when this text equals "the measurement", so
// setStage callers must pass exactly that text.
std::atomic<const char*> gStage{"start-up"};
std::string bar(int percent) {
    percent = std::clamp(percent, 0, 100);
    // Each # stands for 5%: 37% gives 7 filled and 13 empty cells of 20, and the clamp keeps both
    // counts within 0..20.
    int filled = percent / 5;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(20 - filled), '-') + "]";
}

const char* endName(RunOutcome::End end) {
    switch (end) {
        case RunOutcome::End::finished: return "finished";
        case RunOutcome::End::pretestFailed: return "pretest failed";
        case RunOutcome::End::downloadFailed: return "download failed";
        case RunOutcome::End::uploadFailed: return "upload failed";
        case RunOutcome::End::cancelled: return "cancelled";
        case RunOutcome::End::noConditions: return "no conditions record";
        case RunOutcome::End::none: break;
    }
    return "not run";
}

// The --json "status": endName in one word.
std::string statusName(RunOutcome::End end) {
    std::string name = endName(end);
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

}  // namespace

CliRun::CliRun(SessionController& controller, CliView& view, Settings settings)
    : controller_(controller), view_(view), settings_(std::move(settings)) {}

void CliRun::installInterruptHandler() {
    gForceStop = &ProgramGlobalVars::sharedInstance().TEST_FORCE_STOP;
    initWake();  // before the handler can post it
    // sa_flags stays 0, so there is no SA_RESTART: slow system calls hit by these signals fail
    // with EINTR.
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool CliRun::interrupted() { return gInterrupted.load(); }

void CliRun::setStage(const char* stage) { gStage.store(stage); }

void CliRun::ending() {
    initWake();
    gWatcher.join();
}

// After a signal the watcher wakes the run's waits, then allows a measurement 900 ms and any other
// stage no time. If ending() has not been called by then, it reports the signal, writes the logs
// and leaves through _Exit.
void CliRun::watchInterrupts(std::string appLogPath, std::string certLogPath) {
    initWake();
    gWatcher.thread = std::thread([appLogPath = std::move(appLogPath), certLogPath = std::move(certLogPath)] {
        while (!gInterrupted.load() && !gEnding.load()) waitForWake();
        if (!gInterrupted.load()) return;  // ended normally
        dispatch::WaitFlag::wake();  // the run's waits see the cancel flag the handler raised
        // A run winds down through its cancel flag; start-up and the environment
        // check have none, and a hanging submission would hold the run for its
        // whole time-out. Whatever has not ended in a second is ended here.
        const bool running = std::string(gStage.load()) == "the measurement";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(running ? 900 : 0);
        // Each further post, from another signal or from ending(), ends one wait early; the loop
        // stops at the deadline or once gEnding is set.
        while (!gEnding.load() && waitForWake(deadline)) {
        }
        if (gEnding.exchange(true)) return;
        const int signal = gSignal.load();
        const char* name = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "a signal";
        std::cerr << "\nratemark-cli: " << name << " during " << gStage.load()
                  << (running ? "; ended without waiting for the run (nothing more is submitted)" : "; ended")
                  << std::endl;
        writeLogs(appLogPath, certLogPath);
        // std::_Exit runs no static destructors, so gWatcher's destructor, which would join this
        // very thread, is never reached from here.
        std::_Exit(exitCode(CliExitStatus::failed));
    });
}

RunTimings CliRun::timingsFromEnvironment() {
    RunTimings timings;
    // Only a whole number 1..15 shortens the phases; "0", "20" or "5s" leave the default timings
    // without any message.
    const char* value = std::getenv("RATEMARK_TEST_PHASE_SECONDS");
    if (!value || !*value) return timings;
    char* end = nullptr;
    long seconds = std::strtol(value, &end, 10);
    if (*end != '\0' || seconds < 1 || seconds > 15) return timings;
    timings.phaseSeconds = static_cast<std::int32_t>(seconds);
    timings.pause = std::chrono::milliseconds(500);
    timings.shortenedBy = "RATEMARK_TEST_PHASE_SECONDS=" + std::to_string(seconds);
    return timings;
}

std::string CliRun::liveLine(const RunSnapshot& snapshot) {
    const char* phase = nullptr;
    switch (snapshot.phase) {
        case RunPhase::pretestDownload:
            phase = "pretest download";
            break;
        case RunPhase::download:
            phase = "download";
            break;
        case RunPhase::pretestUpload:
            phase = "pretest upload";
            break;
        case RunPhase::upload:
            phase = "upload";
            break;
        case RunPhase::none:
            // "\r\033[K" returns to the start of the line and clears it. With no phase yet, the
            // "ProszeCzekac" language text is shown instead of a bar.
            return "\r\033[K" + DeviceInfoHelper::getLanguageText("ProszeCzekac");
    }
    const int progress = snapshot.progressPercent;
    // The percent is capped at 100 both in the bar, through its clamp, and in the printed number,
    // through min.
    return "\r\033[K" + std::string(phase) + " " + bar(progress) + " " +
           cfmt::d(std::min(progress, 100)) + "% " + cfmt::f(snapshot.currentSpeed, 2) + " Mb/s, " +
           cfmt::d(snapshot.streams) + " streams";
}

CliExitStatus CliRun::run() {
    controller_.runTimings = timingsFromEnvironment();
    if (std::string shortened = controller_.runTimings.shortening(); !shortened.empty())
        std::cerr << shortened << ": shortened phases; this run will be neither submitted nor kept in the history\n";
    if (!controller_.prepareTest()) {
        std::cerr << "no measurement started: no init answer or no server\n";
        return CliExitStatus::noServer;
    }
    // A Ctrl-C that came while the run was being prepared (which clears the flag) still counts.
    if (interrupted()) ProgramGlobalVars::sharedInstance().TEST_FORCE_STOP = true;
    // The live line, with its carriage return and clear-line escape, is drawn only on a terminal,
    // so redirected stderr receives just the summary.
    const bool live = ::isatty(STDERR_FILENO) == 1;
    // prepareTest has started the run job; wait for it to be over.
    while (!controller_.waitForRun(std::chrono::milliseconds(250))) {
        if (interrupted()) ProgramGlobalVars::sharedInstance().TEST_FORCE_STOP = true;
        if (live) std::cerr << liveLine(view_.runSnapshot()) << std::flush;
    }
    if (live) std::cerr << "\r\033[K";
    RunOutcome outcome = controller_.lastRunOutcome();
    std::cerr << printableText(summary(outcome), true);
    if (settings_.json) {
        std::cout << jsonLine(jsonReport(outcome)) << std::endl;
    }
    return outcome.end == RunOutcome::End::finished ? CliExitStatus::finished : CliExitStatus::failed;
}

nlohmann::json CliRun::jsonReport(const RunOutcome& outcome) {
    nlohmann::json report;
    report["status"] = statusName(outcome.end);
    // Empty texts become JSON null, so a consumer sees null rather than "" for a missing error,
    // reason or not-submitted text.
    report["error"] = outcome.errorText.empty() ? nlohmann::json(nullptr) : nlohmann::json(outcome.errorText);
    report["failure_reason"] =
        outcome.failureReason.empty() ? nlohmann::json(nullptr) : nlohmann::json(outcome.failureReason);
    report["latency_ms"] = outcome.latency;
    report["jitter_ms"] = outcome.jitter;
    report["download_kbps"] = outcome.download;
    report["upload_kbps"] = outcome.upload;
    report["server_id"] = outcome.serverID;
    report["correct_measurement"] = outcome.correctMeasurement;
    report["submitted"] = outcome.submitted;
    report["result_id"] = outcome.resultId ? nlohmann::json(*outcome.resultId) : nlohmann::json(nullptr);
    report["history_saved"] = outcome.historySaved;
    report["not_submitted_reason"] =
        outcome.notSubmittedReason.empty() ? nlohmann::json(nullptr) : nlohmann::json(outcome.notSubmittedReason);
    return report;
}

std::string CliRun::jsonLine(const nlohmann::json& value) {
    // One compact line (indent -1) without ASCII escaping; invalid UTF-8 is replaced instead of
    // making dump throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string CliRun::summary(const RunOutcome& outcome) {
    std::string text;
    if (outcome.end != RunOutcome::End::finished) {
        // For an unfinished run, the error text (or the end name when there is none) is followed
        // by the end name in parentheses, so a cancel without text prints "cancelled (cancelled)".
        text += outcome.errorText.empty() ? std::string(endName(outcome.end)) : outcome.errorText;
        text += " (" + std::string(endName(outcome.end)) + ")\n";
        if (!outcome.failureReason.empty()) text += outcome.failureReason + "\n";
        return text;
    }
    text += "latency:  " + cfmt::d(outcome.latency) + " ms\n";
    text += "jitter:   " + cfmt::d(outcome.jitter) + " ms\n";
    // download and upload are held in kb/s, as the JSON "_kbps" keys say, and are divided by 1000
    // here to show Mb/s.
    text += "download: " + cfmt::f(outcome.download / 1000.0, 2) + " Mb/s\n";
    text += "upload:   " + cfmt::f(outcome.upload / 1000.0, 2) + " Mb/s\n";
    text += std::string("conditions: ") + (outcome.correctMeasurement ? "correct" : "not correct") + "\n";
    const std::string& why = outcome.notSubmittedReason;
    text += outcome.submitted ? "submitted, result id " + *outcome.resultId + "\n"
                              : "not submitted" + (why.empty() ? "" : ": " + why) + "\n";
    const std::string& note = outcome.historyNote;
    // An unsaved run always gets a line, with or without a note; a saved run gets a line only when
    // there is a note.
    if (!outcome.historySaved) {
        text += "not kept in the history" + (note.empty() ? "" : ": " + note) + "\n";
    } else if (!note.empty()) {
        text += "history: " + note + "\n";
    }
    return text;
}

std::string CliRun::writeFile(const std::string& path, const std::string& content) {
    // stdio keeps errno: a full disk shows only when the buffer is flushed or closed.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return "cannot write " + path + ": " + std::strerror(errno);
    int error = 0;
    // The first error wins: a short fwrite keeps its errno even if flush or close fail later.
    // Empty content skips fwrite but is still flushed and closed.
    if (!content.empty() && std::fwrite(content.data(), 1, content.size(), out) != content.size()) error = errno;
    if (std::fflush(out) != 0 && error == 0) error = errno;
    if (std::fclose(out) != 0 && error == 0) error = errno;
    return error == 0 ? "" : "cannot write " + path + ": " + std::strerror(error);
}

void CliRun::writeLogs(const std::string& appLogPath, const std::string& certLogPath) {
    auto& vars = ProgramGlobalVars::sharedInstance();
    // The certification log goes first so that its failure is in the application log too.
    if (!certLogPath.empty()) {
        if (std::string problem = writeFile(certLogPath, vars.certLog.get()); !problem.empty()) {
            std::cerr << printableText(problem, false) << "\n";
            LogStore::addTextToLog(nullptr, problem);
        }
    }
    if (!appLogPath.empty()) {
        // A failure here goes only to stderr, since no log file is written after this one.
        if (std::string problem = writeFile(appLogPath, vars.appLog.get()); !problem.empty())
            std::cerr << printableText(problem, false) << "\n";
    }
}

}  // namespace ratemark
