/*
 * Runs one measurement without a person. It polls the window every 100 ms, clicks the buttons a
 * user would, then writes one JSON report and leaves the event loop. step reads the selected tab
 * and clicks buttons by object name; once start has been pressed, it waits until the session has
 * been seen running and then idle. phaseStarted and closePhase time each download and upload phase
 * by wall clock and by this thread's CPU clock. finish runs once, on completion or when the
 * deadline passes, and sets the exit status.
 */
#include "ui/UnattendedRun.h"

#include <time.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <nlohmann/json.hpp>
#include <string>

#include "session/RunOutcome.h"
#include "session/SessionController.h"
#include "ui/MainTabViewController.h"
#include "ui/Screen.h"

namespace ratemark::ui {

namespace {

double seconds(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Returns false when there is no parent, no such button, or the button is disabled, so the caller
// can simply try again on the next tick.
bool click(QWidget* parent, const char* name) {
    auto* button =
        parent == nullptr ? nullptr : parent->findChild<QAbstractButton*>(QLatin1String(name));
    if (button == nullptr || !button->isEnabled()) return false;
    button->click();
    return true;
}

nlohmann::json load(const auto& phase) {
    // A phase that never closed, or that has zero wall time, is reported as JSON null, which also
    // avoids dividing by zero. For example, 10 s of wall time and 2.5 s of CPU time give busy =
    // 0.25.
    if (!phase || phase->wallSeconds <= 0) return nullptr;
    return {{"wall_s", phase->wallSeconds},
            {"cpu_s", phase->cpuSeconds},
            {"busy", phase->cpuSeconds / phase->wallSeconds}};
}

}  // namespace

UnattendedRun::UnattendedRun(MainTabViewController& window, std::FILE* out,
                             std::chrono::seconds timeout)
    : window_(window), out_(out), deadline_(std::chrono::steady_clock::now() + timeout) {
    connect(&timer_, &QTimer::timeout, this, &UnattendedRun::step);
    timer_.start(100);
}

void UnattendedRun::phaseStarted(RunPhase phase) {
    // Starting a phase first closes the previous one, so each phase ends when the next one is
    // announced.
    closePhase();
    phase_ = phase;
    phaseWallStart_ = seconds(CLOCK_MONOTONIC);
    phaseCpuStart_ = seconds(CLOCK_THREAD_CPUTIME_ID);
}

void UnattendedRun::closePhase() {
    // Only download and upload phases are recorded; any other phase is just replaced by the next
    // one.
    if (phase_ != RunPhase::download && phase_ != RunPhase::upload) return;
    PhaseLoad load{seconds(CLOCK_MONOTONIC) - phaseWallStart_,
                   seconds(CLOCK_THREAD_CPUTIME_ID) - phaseCpuStart_};
    (phase_ == RunPhase::download ? download_ : upload_) = load;
    phase_ = RunPhase::none;
}

void UnattendedRun::step() {
    if (done_) return;
    // Passing the deadline ends the run with status 1, which is reported as timed_out.
    if (std::chrono::steady_clock::now() > deadline_) return finish(1);
    SessionController& session = window_.session();
    if (testStarted_) {
        if (session.isRunActive()) runSeen_ = true;
        // runSeen_ keeps the short gap right after the start click, before the session reports a
        // run, from being taken as the end of the run.
        if (runSeen_ && !session.isRunActive()) finish(0);
        return;
    }
    switch (window_.selectedTab()) {
        // The case numbers are Tab values: 11 is privacy, 12 location, 0 load-info and 2
        // before-test.
        case 11:
            click(window_.screen(11), "okBtn");
            break;
        case 12:
            click(window_.screen(12), "notNowLbl");
            break;
        case 0:
            // The load button is retried on every tick until one click succeeds, and is never
            // pressed again after that.
            if (!loadStarted_) loadStarted_ = click(window_.screen(0), "loadInfoBtn");
            break;
        case 2:
            // A zero-length wait makes this a non-blocking check that start-up has finished; start
            // is pressed only once the menu is active too.
            if (session.startup().waitForInit(std::chrono::milliseconds(0)) && window_.menuActive())
                testStarted_ = click(window_.screen(2), "startBtn");
            break;
        default:
            break;
    }
}

void UnattendedRun::finish(int status) {
    done_ = true;
    timer_.stop();
    closePhase();
    const RunOutcome outcome = window_.session().lastRunOutcome();
    nlohmann::json report{{"finished", outcome.end == RunOutcome::End::finished},
                          {"timed_out", status != 0},
                          {"latency_ms", outcome.latency},
                          {"download_kbps", outcome.download},
                          {"upload_kbps", outcome.upload},
                          {"main_thread_download", load(download_)},
                          {"main_thread_upload", load(upload_)}};
    std::fprintf(out_, "%s\n", report.dump().c_str());
    std::fflush(out_);
    // A run that ended without finishing also exits with 1, although timed_out in the report stays
    // false.
    if (status == 0 && outcome.end != RunOutcome::End::finished) status = 1;
    QCoreApplication::exit(status);
}

}  // namespace ratemark::ui
