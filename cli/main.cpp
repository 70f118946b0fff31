// ratemark-cli: start-up and one measurement (or the environment check alone) from a terminal.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CliEnvironment.h"
#include "CliExitStatus.h"
#include "CliOptions.h"
#include "CliRun.h"
#include "CliStartup.h"
#include "CliView.h"
#include "app/AppDelegate.h"
#include "platform/Dispatch.h"
#include "session/SessionController.h"
#include "state/ProgramGlobalVars.h"

using namespace ratemark;

int main(int argc, char** argv) {
    // A reader that goes away (`ratemark-cli | head -1`) must not end a run
    // before its result is submitted and kept: writes to it just fail.
    std::signal(SIGPIPE, SIG_IGN);
    const auto parsed = CliOptions::parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "ratemark-cli: %s\n%s", parsed.error.c_str(), CliOptions::usage().c_str());
        return exitCode(CliExitStatus::usage);
    }
    const CliOptions& options = parsed.options;
    if (options.help) {
        std::printf("%s", CliOptions::usage().c_str());
        return exitCode(CliExitStatus::finished);
    }

    // The streams' console diagnostics, for whoever studies a link.
    if (const char* debug = std::getenv("RATEMARK_DEBUG"); debug && std::string(debug) == "1")
        ProgramGlobalVars::sharedInstance().debugMode = true;
    CliStartup::applyOptions(options);
    // From here on a signal never ends the process unannounced.
    CliRun::installInterruptHandler();
    CliRun::watchInterrupts(options.appLog, options.certLog);
    dispatch::useOwnMainLoop();
    CliExitStatus status = CliExitStatus::finished;
    {
        // The view outlives the main queue's last job: shutdown() drains it first.
        CliView view;
        if (options.environment) {
            CliRun::setStage("the environment check");
            status = CliEnvironment::run(options, view);
        } else {
            AppDelegate delegate;
            delegate.applicationDidFinishLaunching();
            SessionController controller(view);
            controller.startup().setCpuLoadTimerControl(
                [&delegate](bool on) { delegate.setCpuLoadTimerStatus(on); });
            delegate.setCpuLoadTimerStatus(true);
            status = CliStartup::run(controller, view, options);
            if (status == CliExitStatus::finished && CliRun::interrupted()) {
                status = CliExitStatus::failed;
            } else if (status == CliExitStatus::finished) {
                CliRun::setStage("the measurement");
                status = CliRun(controller, view, {options.json}).run();
            }
            delegate.setCpuLoadTimerStatus(false);
        }
        CliRun::ending();
        dispatch::shutdown();
    }
    CliRun::writeLogs(options.appLog, options.certLog);
    return exitCode(status);
}
