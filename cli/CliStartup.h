#pragma once

#include "CliExitStatus.h"

namespace ratemark {

class CliOptions;
class CliView;
class SessionController;

// The CLI's start-up: settings from the command line, then the init sequence
// (environment check, service init, server discovery) on the calling thread.
class CliStartup {
  public:
    CliStartup() = delete;

    // Service address, language, the user-entered server and the chosen
    // catalogue server, as the log window and the menus would set them.
    static void applyOptions(const CliOptions& options);
    // Runs the start-up: finished when a server is ready to measure, else
    // noServer (after saying why on stderr).
    static CliExitStatus run(SessionController& controller, CliView& view, const CliOptions& options);
};

}  // namespace ratemark
