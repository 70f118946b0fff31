#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "CliExitStatus.h"
#include "session/RunOutcome.h"
#include "session/RunTimings.h"

namespace ratemark {

class CliView;
class SessionController;
struct RunSnapshot;

// The measurement mode of ratemark-cli: one test run after a successful
// start-up, a live line on stderr, the summary and the --json report.
class CliRun {
public:
    struct Settings {
        bool json = false;  // print the one-line JSON report on stdout
    };

    // `view` is the controller's view; the live line is drawn from its snapshots.
    CliRun(SessionController& controller, CliView& view, Settings settings);

    // Runs one measurement and waits for it; finished, failed, or noServer when none started.
    CliExitStatus run();

    // The --json object of a run.
    static nlohmann::json jsonReport(const RunOutcome& outcome);
    // One line of JSON; bytes that are not UTF-8 (interface names may hold
    // any) become U+FFFD instead of ending the program.
    static std::string jsonLine(const nlohmann::json& value);
    // Human-readable summary lines.
    static std::string summary(const RunOutcome& outcome);
    // The live progress line for a terminal: phase, bar, percent, speed, streams.
    static std::string liveLine(const RunSnapshot& snapshot);
    // Shorter phases from $RATEMARK_TEST_PHASE_SECONDS (tests only); the defaults otherwise.
    static RunTimings timingsFromEnvironment();
    // Ctrl-C and SIGTERM cancel the run through TEST_FORCE_STOP.
    static void installInterruptHandler();
    static bool interrupted();
    // Ends the process (status 1) a second after a signal, with a word on stderr
    // and the logs written, unless ending() was called by then.
    static void watchInterrupts(std::string appLogPath, std::string certLogPath);
    // What the process is doing, for that word ("start-up", "the measurement").
    static void setStage(const char* stage);
    // The process is on its own way out; the watcher leaves it alone and is joined.
    static void ending();
    // Writes the application and certification logs as they stand to the
    // given files ("" = nowhere): on every way out, a failed start-up included.
    static void writeLogs(const std::string& appLogPath, const std::string& certLogPath);
    // Writes `content` to `path`; "" when all of it reached the file, else
    // which file and why (a full disk included).
    static std::string writeFile(const std::string& path, const std::string& content);

private:
    SessionController& controller_;
    CliView& view_;
    Settings settings_;
};

}  // namespace ratemark
