#include "CliStartup.h"

#include <cstdlib>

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
    if (options.apiUrl) ::setenv("RATEMARK_API_URL", options.apiUrl->c_str(), 1);
    if (options.lang) {
        globals.lang.set(*options.lang);
        texts::setCurrentLanguage(*options.lang);
    }
    LogStore::setUseCustomServer(options.customServer());
    LogStore::setDontCheckEnvironment(options.customServer() &&
                                                   options.skipEnvironmentCheck);
    LogStore::setHost(options.customHost);
    LogStore::setPort(options.customPort ? std::to_string(*options.customPort) : "");
    globals.taskCustomID = options.serverId.value_or(-1);
}

int CliStartup::run(SessionController& controller, CliView& view, const CliOptions& options) {
    const InitOutcome outcome = controller.runInitSequence();
    // Let the sequence's last screen updates reach the terminal first.
    dispatch::main()->sync([&view] { view.endProgressLine(); });
    auto& globals = ProgramGlobalVars::sharedInstance();
    switch (outcome) {
        case InitOutcome::noInitAnswer:
            return CliOptions::kExitNoServer;  // the warning is already on screen
        case InitOutcome::noServers:
            view.message(DeviceInfoHelper::getLanguageText("BrakAktywnychSerwerow"));
            return CliOptions::kExitNoServer;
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
            return CliOptions::kExitNoServer;
        }
    }
    return CliOptions::kExitFinished;
}

}  // namespace ratemark
