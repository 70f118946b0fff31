/*
 * Starts host programs with posix_spawn, either from an argument vector resolved on PATH or
 * through /bin/sh -c, and collects their standard output under one deadline. runPath spawns the
 * child with stdout piped. It polls and reads the pipe until end of file or the deadline, then
 * reap waits for the child with whatever time is left and kills it with SIGKILL once the time is
 * up, so reading and waiting share a single time-out. startShell instead spawns without a pipe and
 * hands the wait to the global dispatch queue.
 */
#include "host/CommandRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <thread>

#include "platform/Dispatch.h"

extern char** environ;

namespace ratemark {
namespace {

using Clock = std::chrono::steady_clock;

// Only a regular file this process may execute counts; a missing file, or a directory with the
// execute bit set, gives false.
bool isExecutable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Waits until `pid` has exited or the deadline has passed. A process descriptor
// wakes the wait the moment the child exits; a kernel without one gets short steps.
void waitForExit(int pidFd, Clock::time_point deadline) {
    // Rounded up, so a remainder below one millisecond still waits 1 ms instead of returning at
    // once and spinning; for example, 0.3 ms left gives 1.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    // pidFd is -1 when pidfd_open failed; the caller then re-checks waitpid at most every 2 ms.
    if (pidFd < 0) {
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(2)));
        return;
    }
    // The descriptor turns readable when the child exits. The wait is capped at 60 s so the value
    // fits the int that poll takes, and the caller's loop checks again afterwards.
    pollfd entry{pidFd, POLLIN, 0};
    ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
}

// Waits for `pid` until the deadline, then kills it; returns the wait status or -1.
int reap(pid_t pid, Clock::time_point deadline, bool& timedOut) {
    // A failed open yields -1, which waitForExit takes as the cue to fall back to short sleeps.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    int result = -1;
    for (;;) {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            result = status;
            break;
        }
        // Any waitpid error other than an interrupted call ends the wait and returns -1.
        if (r < 0 && errno != EINTR) break;
        // Past the deadline the child is killed and then waited for without WNOHANG, so it is
        // reaped rather than left as a zombie.
        if (Clock::now() >= deadline) {
            timedOut = true;
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            result = status;
            break;
        }
        waitForExit(pidFd, deadline);
    }
    if (pidFd >= 0) ::close(pidFd);
    return result;
}

struct Spawned {
    pid_t pid = -1;
    int readFd = -1;  // -1 when the output is not captured
};

// Starts `path` with `argv`; stdout to a pipe when `capture`, stderr to /dev/null when `quiet`.
Spawned spawn(const std::string& path, const std::vector<std::string>& argv, bool capture,
              bool quiet) {
    Spawned s;
    int fds[2] = {-1, -1};
    // O_CLOEXEC keeps both ends out of the child; the dup2 onto stdout makes a new descriptor
    // without the flag, so only that copy survives the exec.
    if (capture && ::pipe2(fds, O_CLOEXEC) != 0) return s;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is always /dev/null, so a tool that reads it sees end of file instead of
    // blocking on ours.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (capture) posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // A child must not inherit our blocked or ignored signals (a SIGPIPE ignored by
    // the process would otherwise leak into every tool).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent must drop its write end, or the read loop would never see end of file after the
    // child exits.
    if (capture) ::close(fds[1]);
    if (rc != 0) {
        if (capture) ::close(fds[0]);
        return s;
    }
    s.pid = pid;
    s.readFd = capture ? fds[0] : -1;
    return s;
}

CommandResult runPath(const std::string& path, const std::vector<std::string>& argv,
                      std::chrono::milliseconds timeout, bool quiet) {
    CommandResult result;
    // An empty path is what run passes when findProgram found nothing; the result then keeps
    // started false and exitStatus -1.
    if (path.empty() || argv.empty()) return result;
    // One deadline covers both reading and reaping: a tool that prints for the whole time-out
    // leaves reap no time and is killed at once.
    const auto deadline = Clock::now() + timeout;
    Spawned s = spawn(path, argv, true, quiet);
    if (s.pid < 0) return result;
    result.started = true;

    char buffer[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd pfd{s.readFd, POLLIN, 0};
        int pr = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (pr < 0 && errno == EINTR) continue;
        // A poll time-out (0) or error ends reading; reap then kills the child if the deadline has
        // passed.
        if (pr <= 0) break;
        ssize_t n = ::read(s.readFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Never negative, since output never grows past maxOutputBytes. Once it is full, reads go
        // on and are discarded, so the child is not stalled on a full pipe.
        std::size_t room = CommandRunner::maxOutputBytes - result.output.size();
        result.output.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
    }
    ::close(s.readFd);
    int status = reap(s.pid, deadline, result.timedOut);
    // A child that was killed or ended by a signal keeps exitStatus -1.
    if (status >= 0 && WIFEXITED(status) && !result.timedOut)
        result.exitStatus = WEXITSTATUS(status);
    return result;
}

}  // namespace

std::string CommandRunner::findProgram(const std::string& name) {
    if (name.empty()) return "";
    // A name containing a slash is taken as a path and only checked, never searched.
    if (name.find('/') != std::string::npos) return isExecutable(name) ? name : "";
    std::string dirs;
    if (const char* p = std::getenv("PATH")) dirs = p;
    // The system folders are searched after the user's PATH, so a program on PATH wins;
    // PATH=/usr/bin gives /usr/bin:/usr/local/sbin:/usr/sbin:/sbin.
    dirs += ":/usr/local/sbin:/usr/sbin:/sbin";
    std::size_t start = 0;
    // The <= runs the loop once more for the last segment; empty segments from doubled or trailing
    // colons are skipped rather than meaning the current folder.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            if (isExecutable(candidate)) return candidate;
        }
        start = end + 1;
    }
    return "";
}

CommandResult CommandRunner::run(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds timeout) {
    if (argv.empty()) return {};
    return runPath(findProgram(argv[0]), argv, timeout, true);
}

CommandResult CommandRunner::runShell(const std::string& commandLine,
                                      std::chrono::milliseconds timeout) {
    // Not quiet, so the shell's standard error stays attached to this process's.
    return runPath("/bin/sh", {"/bin/sh", "-c", commandLine}, timeout, false);
}

bool CommandRunner::startShell(const std::string& commandLine) {
    Spawned s = spawn("/bin/sh", {"/bin/sh", "-c", commandLine}, false, false);
    if (s.pid < 0) return false;
    pid_t pid = s.pid;
    // Reaped on a worker of the global queue, so no zombie is left behind.
    dispatch::global()->async([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    });
    return true;
}

}  // namespace ratemark
