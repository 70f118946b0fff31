#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ratemark {

// The command line of ratemark-cli. Every flag takes its value as the next
// argument or after "=" (--lang=en).
class CliOptions {
  public:
    std::optional<std::string> apiUrl;  // --api-url: service base address
    std::optional<std::int64_t>
        serverId;                       // --server: catalogue server to use; automatic when absent
    std::string customHost;             // --custom-host: user-entered server ("" when none)
    std::optional<int> customPort;      // --custom-port: its stream port, 1..65535
    bool skipEnvironmentCheck = false;  // --skip-environment-check (custom server only)
    std::optional<std::string> lang;    // --lang: "pl" or "en"; else from the locale
    bool json = false;                  // --json: one JSON object as the last line on stdout
    std::string appLog;                 // --app-log: file for the application log
    std::string certLog;                // --cert-log: file for the certification log
    bool environment = false;           // --environment: the environment check alone
    bool help = false;                  // --help / -h

    bool customServer() const { return !customHost.empty(); }

    struct Parsed;
    // Reads the arguments after the program name. On a usage error `error` says
    // what is wrong (exit status 2).
    static Parsed parse(const std::vector<std::string>& args);
    static std::string usage();
};

struct CliOptions::Parsed {
    CliOptions options;  // meaningful when `error` is empty
    std::string error;   // usage error, "" when the line is valid
};

}  // namespace ratemark
