/*
 * Turns the parsed command line into process settings, then runs the start-up and maps its outcome
 * to an exit status. applyOptions writes the environment, the shared globals and LogStore, so it
 * has to run before run(), which starts the init sequence on the calling thread. After the
 * sequence, run() ends the view's progress line on the main queue, reports why there is no server,
 * and checks that a requested server id survived discovery.
 */
#include "CliStartup.h"

#include <cstdlib>
#include <string>

#include "CliOptions.h"
#include "CliView.h"
#include "host/DeviceInfoHelper.h"
#include "platform/Dispatch.h"
#include "platform/LanguageTexts.h"
#include "records/ApiServerItem.h"
#include "session/SessionController.h"
#include "state/LogStore.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {

void CliStartup::applyOptions(const CliOptions& options) {
    auto& globals = ProgramGlobalVars::sharedInstance();
    // The last argument 1 lets the option replace any RATEMARK_API_URL already set.
    if (options.apiUrl) ::setenv("RATEMARK_API_URL", options.apiUrl->c_str(), 1);
    if (options.lang) {
        globals.lang.set(*options.lang);
        texts::setCurrentLanguage(*options.lang);
    }
    LogStore::setUseCustomServer(options.customServer());
    // Skipping the environment check needs both a custom server and the skip flag; the flag alone
    // does nothing.
    LogStore::setDontCheckEnvironment(options.customServer() &&
                                                   options.skipEnvironmentCheck);
    LogStore::setHost(options.customHost);
    LogStore::setPort(options.customPort ? std::to_string(*options.customPort) : "");
    // -1 stands for no chosen server.
    globals.taskCustomID = options.serverId.value_or(-1);
}

CliExitStatus CliStartup::run(SessionController& controller, CliView& view, const CliOptions& options) {
    const InitOutcome outcome = controller.startup().runInitSequence();
    // Let the sequence's last screen updates reach the terminal first.
    dispatch::main()->sync([&view] { view.endProgressLine(); });
    auto& globals = ProgramGlobalVars::sharedInstance();
    switch (outcome) {
        case InitOutcome::noInitAnswer:
            // The warning is already on screen; the service's side of it is not.
            if (const std::string why = controller.startup().lastInitFailure(); !why.empty())
                view.message("ratemark-cli: no init answer: " + why);
            return CliExitStatus::noServer;
        case InitOutcome::noServers:
            view.message(DeviceInfoHelper::getLanguageText("BrakAktywnychSerwerow"));
            return CliExitStatus::noServer;
        case InitOutcome::ready:
            break;
    }
    if (options.serverId) {
        bool found = false;
        for (const auto& server : globals.serversToTest.get())
            found = found || server->serverID == *options.serverId;
        if (!found) {
            view.message("ratemark-cli: server " + std::to_string(*options.serverId) +
                         " is not in the catalogue or did not answer its probes");
            return CliExitStatus::noServer;
        }
    }
    return CliExitStatus::finished;
}

}  // namespace ratemark
