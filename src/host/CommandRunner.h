#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace ratemark {

// What one child process printed and how it ended.
struct CommandResult {
    bool started = false;   // the program could be started at all
    bool timedOut = false;  // killed because it outlived its time-out
    int exitStatus = -1;    // exit code; -1 when killed by a signal or never started
    std::string output;     // standard output as printed (standard error is not read)
};

// Runs host tools synchronously. Two ways in:
//  - run(): an argument vector, no shell. Everything that carries a variable
//    argument (an interface name, an address, a host) must go this way, so no
//    text from the catalogue or the service can ever reach /bin/sh.
//  - runShell() / startShell(): "/bin/sh -c LINE" for fixed command lines only.
class CommandRunner {
  public:
    CommandRunner() = delete;

    static constexpr std::chrono::milliseconds defaultTimeout{15000};
    // Output beyond this is dropped (and the child keeps running to its end),
    // so a runaway tool cannot exhaust memory.
    static constexpr std::size_t maxOutputBytes = 16u << 20;

    // argv[0] is looked up in PATH and then in /usr/sbin and /sbin (the network tools
    // live there, and an ordinary user's PATH often lacks them). Standard input and
    // standard error are /dev/null. The child is killed on time-out.
    static CommandResult run(const std::vector<std::string>& argv,
                             std::chrono::milliseconds timeout = defaultTimeout);

    // "/bin/sh -c commandLine"; standard error goes where ours goes.
    static CommandResult runShell(const std::string& commandLine,
                                  std::chrono::milliseconds timeout = defaultTimeout);

    // "/bin/sh -c commandLine" without waiting for it; a detached thread reaps it so
    // no zombie is left behind. False when it could not be started.
    static bool startShell(const std::string& commandLine);

    // Full path of the program run() would start, or "" when there is none.
    static std::string findProgram(const std::string& name);
};

}  // namespace ratemark
