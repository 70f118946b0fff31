#pragma once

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
    // Runs the start-up and returns 0 when a server is ready to measure, else 3
    // (after saying why on stderr).
    static int run(SessionController& controller, CliView& view, const CliOptions& options);
};

}  // namespace ratemark
