#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "session/RunOutcome.h"
#include "session/RunTimings.h"

namespace ratemark {

class MainTabViewController;

// The measurement mode of ratemark-cli: one test run after a successful
// start-up, a live line on stderr, the summary, the --json report and the logs.
class CliRun {
public:
    struct Settings {
        bool json = false;        // print the one-line JSON report on stdout
        std::string appLogPath;   // write the application log here; "" = nowhere
        std::string certLogPath;  // write the certification log here; "" = nowhere
    };

    CliRun(MainTabViewController& controller, Settings settings);

    // Runs one measurement and waits for it; the process exit status (0 finished, 1 otherwise).
    int run();

    // The --json object of a run.
    static nlohmann::json jsonReport(const RunOutcome& outcome);
    // Human-readable summary lines.
    static std::string summary(const RunOutcome& outcome);
    // Shorter phases from $RATEMARK_TEST_PHASE_SECONDS (tests only); the defaults otherwise.
    static RunTimings timingsFromEnvironment();
    // Ctrl-C and SIGTERM cancel the run through TEST_FORCE_STOP.
    static void installInterruptHandler();
    static bool interrupted();

private:
    std::string liveLine() const;
    void writeLogs() const;

    MainTabViewController& controller_;
    Settings settings_;
};

}  // namespace ratemark
