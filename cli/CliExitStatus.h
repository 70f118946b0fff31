#pragma once

namespace ratemark {

// The process exit status of ratemark-cli. The values are an interface: other
// tools read them.
enum class CliExitStatus : int {
    finished = 0,  // a finished run, the environment check, or --help
    failed = 1,    // the measurement failed or was cancelled (a signal included)
    usage = 2,     // the command line was refused
    noServer = 3,  // no init answer, no reachable server, or no measurement started
};

constexpr int exitCode(CliExitStatus status) {
    return static_cast<int>(status);
}

}  // namespace ratemark
