// Start-up against the reference server, in a private network namespace: the
// environment check's sweep and pings, the server probes and the CLI all stay
// inside it. Needs root (or CAP_SYS_ADMIN); skipped otherwise.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "host/CommandRunner.h"
#include "host/DeviceInfoHelper.h"
#include "platform/Dispatch.h"
#include "platform/LanguageTexts.h"
#include "records/ApiServerItem.h"
#include "session/SessionController.h"
#include "session/SessionView.h"
#include "state/LogStore.h"
#include "state/ProgramGlobalVars.h"

// Passed to posix_spawn, so each child gets the environment as it stands at the moment of the
// spawn, including any variable a test has just set.
extern char** environ;

namespace ratemark {
namespace {

using testing::TempDir;
using testing::waitFor;

// Set by enterPrivateNetwork before any test runs; SetUp skips every test while it is non-empty.
std::string gSkipReason;  // why the namespace could not be made; "" when inside it

// Addresses: the server's own address on a link of the namespace, and hosts on
// that link that do not exist.
constexpr const char* kServerAddress = "198.18.0.1";
constexpr int kStreamPort = 18081;
constexpr int kApiPort = 18000;
// Nothing in the namespace listens on this port, so a TCP connect to it is refused.
constexpr int kClosedPort = 18999;
// For example, id 3 gives 198.18.0.103. It lies on rm0's /24, but rm1 has no address, so nothing
// answers there.
std::string deadHost(int id) { return "198.18.0." + std::to_string(100 + id); }

// Prepends "ip" and runs it, bounded to 10 s. Returns true only if the program started and exited
// with 0.
bool runIp(std::vector<std::string> args) {
    args.insert(args.begin(), "ip");
    auto r = CommandRunner::run(args, std::chrono::seconds(10));
    return r.started && r.exitStatus == 0;
}

// Moves the whole process into a new network namespace, before any thread starts.
void enterPrivateNetwork() {
    if (::geteuid() != 0) {
        gSkipReason = "needs root to create a network namespace";
        return;
    }
    // unshare moves only the calling thread. Because no thread exists yet, every thread created
    // later inherits the new namespace.
    if (::unshare(CLONE_NEWNET) != 0) {
        gSkipReason = "network namespaces cannot be created here";
        return;
    }
    // A veth pair whose far end has no address: what is sent to the missing hosts
    // meets unanswered neighbour requests and is dropped.
    if (!runIp({"link", "set", "lo", "up"}) || !runIp({"link", "add", "rm0", "type", "veth", "peer", "name", "rm1"}) ||
        !runIp({"addr", "add", std::string(kServerAddress) + "/24", "dev", "rm0"}) ||
        !runIp({"link", "set", "rm0", "up"}) || !runIp({"link", "set", "rm1", "up"}))
        gSkipReason = "could not set up the links of the private namespace";
}

struct Child {
    pid_t pid = -1;
    int status = -1;
};

// Starts `argv` with stdout and stderr to files; never through a shell.
pid_t spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
    // stdin reads /dev/null; stdout and stderr go to the given files, truncated and created with
    // mode 0600.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so argv[0] must be a path. Any spawn failure is reported as
    // -1.
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Blocking connect; returns true only if the connection completes. The socket is closed in both
// cases.
bool canConnect(const char* address, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &a.sin_addr);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// The reference server with a catalogue, stopped by PID at scope exit.
class ReferenceServer {
public:
    // Writes the catalogue next to the results database, then starts the server listening on all
    // addresses.
    ReferenceServer(const TempDir& dir, const nlohmann::json& catalogue) {
        const std::string file = (dir / "catalogue.json").string();
        std::ofstream(file) << catalogue.dump();
        pid_ = spawn({RATEMARK_SERVER_EXE, "--bind", "0.0.0.0", "--stream-port", std::to_string(kStreamPort),
                      "--api-port", std::to_string(kApiPort), "--catalogue", file, "--results-db",
                      (dir / "results.db").string()},
                     (dir / "server.out").string(), (dir / "server.err").string());
        // Ready only if the spawn succeeded and the API port accepted a connection within 15 s.
        ready_ = pid_ > 0 && waitFor([] { return canConnect(kServerAddress, kApiPort); }, std::chrono::seconds(15));
    }
    // Does nothing if the spawn failed. Otherwise it sends SIGTERM and reaps the child, so no
    // server outlives the test.
    ~ReferenceServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

std::string apiUrl() { return "http://" + std::string(kServerAddress) + ":" + std::to_string(kApiPort) + "/api/macos/"; }

// Longitude is stored as an integer scaled by 1e7: 20.0 becomes 200000000. Latitude is fixed at
// the same scale, so only longitude separates the entries.
nlohmann::json entry(int id, const std::string& host, int port, int assign, double lonDeg) {
    return {{"id", id},
            {"host", host},
            {"port", port},
            {"name", "Server " + std::to_string(id)},
            {"city", "City"},
            {"longitude", static_cast<long long>(lonDeg * 1e7)},
            {"latitude", 500000000},
            {"assign", assign}};
}

// Records warnings; everything else it is shown is dropped.
class WarningView final : public SessionView {
public:
    // Each warning is stored as "title|text". The mutex lets showWarning and warnings run on
    // different threads.
    void showWarning(const std::string& title, const std::string& text) override {
        std::lock_guard lock(mutex_);
        warnings_.push_back(title + "|" + text);
    }
    // Returns a copy, so callers can read it without holding the lock.
    std::vector<std::string> warnings() const {
        std::lock_guard lock(mutex_);
        return warnings_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> warnings_;
};

// Keeps list order, so tests can compare the sorted order directly.
std::vector<std::int64_t> ids(const std::vector<ApiServerItemPtr>& list) {
    std::vector<std::int64_t> out;
    for (const auto& s : list) out.push_back(s->serverID);
    return out;
}

class StartupE2E : public ::testing::Test {
protected:
    // Clears the stored settings and the previous server list, so no test sees another's state.
    void SetUp() override {
        if (!gSkipReason.empty()) GTEST_SKIP() << gSkipReason;
        LogStore::reset();
        ProgramGlobalVars::sharedInstance().serversToTest.set({});
    }
    void TearDown() override { LogStore::reset(); }

    // Sets RATEMARK_API_URL only for this call, then runs the init sequence and waits up to 10 s
    // until `probes` servers are tested. With probes 0 the wait ends at once.
    InitOutcome startUp(WarningView& view, std::int32_t probes = 0) {
        testing::ScopedEnv api("RATEMARK_API_URL", apiUrl());
        SessionController controller(view);
        const InitOutcome outcome = controller.startup().runInitSequence();
        waitFor([&] { return controller.startup().serversTested() >= probes; }, std::chrono::seconds(10));
        tested = controller.startup().serversTested();
        // An empty synchronous task on the main queue; the call returns only once that queue has
        // reached it.
        dispatch::main()->sync([] {});
        return outcome;
    }

    TempDir dir;
    std::int32_t tested = 0;
};

TEST_F(StartupE2E, TwentyServerCatalogueProbesFifteenAndKeepsTheRest) {
    // The first fifteen by assign (3, 2, 1 in blocks of five), then by distance.
    // Odd ones among them do not exist; 16-20 (assign 0) do not either, but are never probed.
    nlohmann::json servers = nlohmann::json::array();
    // Ids run from 20 down to 1, so no order in the file can pass for the sorted one.
    for (int id = 20; id >= 1; --id) {  // listed backwards: the order must come from sorting
        // Ids 1-5 get 3, 6-10 get 2, 11-15 get 1, and 16-20 get 0. For example, id 7 gives 3 - 6/5
        // = 2.
        const int assign = id <= 15 ? 3 - (id - 1) / 5 : 0;
        // Only 2, 4, 6, 8, 10, 12 and 14 are real, so seven of the fifteen probed servers can
        // answer.
        const bool real = id <= 15 && id % 2 == 0;
        // Longitude 19.0 + id × 0.1, so the distance from the catalogue's point grows with the id.
        servers.push_back(entry(id, real ? kServerAddress : deadHost(id), kStreamPort, assign, 19.0 + id * 0.1));
    }
    // The version comes from the program's own globals, so it matches what the client reports.
    const nlohmann::json catalogue = {{"version", ProgramGlobalVars::sharedInstance().version.get()},
                                      {"sort", 0}, {"lon", 19.0}, {"lat", 50.0}, {"servers", servers}};
    ReferenceServer server(dir, catalogue);
    ASSERT_TRUE(server.ready()) << readFile((dir / "server.err").string());

    WarningView view;
    ASSERT_EQ(startUp(view, 15), InitOutcome::ready);
    EXPECT_EQ(tested, 15);
    EXPECT_TRUE(view.warnings().empty());
    const auto list = ProgramGlobalVars::sharedInstance().serversToTest.get();
    // The seven real probed servers in order, then 16-20, which are kept unprobed. The eight dead
    // ids among 1-15 are gone.
    EXPECT_EQ(ids(list), (std::vector<std::int64_t>{2, 4, 6, 8, 10, 12, 14, 16, 17, 18, 19, 20}));
    for (const auto& s : list) {
        EXPECT_TRUE(s->icmpAvailable && s->tcpAvailable) << s->serverID;
        if (s->serverID <= 15) {
            // Only ids up to 15 were probed, so only they are held to a measured tcpPing.
            EXPECT_LT(s->tcpPing, 9999) << s->serverID;
        }
    }
}

TEST_F(StartupE2E, WrongInitStatusShowsTheConnectionWarning) {
    httplib::Server service;
    service.Post("/api/macos/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"status":"MAINTENANCE","servers":[]})", "application/json");
    });
    // Binding before the listening thread starts means the port is already taken when the thread
    // runs. The wait then lets the client reach a running service.
    ASSERT_TRUE(service.bind_to_port(kServerAddress, kApiPort));
    std::thread serving([&] { service.listen_after_bind(); });
    waitFor([&] { return service.is_running(); });

    WarningView view;
    // No probes are expected, so startUp does not wait for any.
    const InitOutcome outcome = startUp(view);
    EXPECT_EQ(outcome, InitOutcome::noInitAnswer);
    const auto warnings = view.warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], DeviceInfoHelper::getLanguageText("Informacja") + "|" +
                               DeviceInfoHelper::getLanguageText("ProblemPolaczenia"));

    // The CLI stops there with status 3 and says why.
    const std::string out = (dir / "cli.out").string(), err = (dir / "cli.err").string();
    // The CLI runs in the same namespace and reaches the same stub service. Its URL comes from the
    // flag, not from the scoped variable.
    pid_t cli = spawn({RATEMARK_CLI_EXE, "--api-url", apiUrl(), "--lang", "pl"}, out, err);
    ASSERT_GT(cli, 0);
    int status = 0;
    ::waitpid(cli, &status, 0);
    // The service is stopped only after the CLI has exited, because the CLI still needs it.
    service.stop();
    serving.join();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << readFile(err);
    EXPECT_NE(readFile(err).find(*texts::lookup("pl", "ProblemPolaczenia")), std::string::npos) << readFile(err);
}

TEST_F(StartupE2E, CustomServerAnsweringIcmpButRefusingTcpLeavesNoServer) {
    // The catalogue has no version field; the single entry points at the live stream port.
    ReferenceServer server(dir, {{"servers", nlohmann::json::array({entry(1, kServerAddress, kStreamPort, 1, 19.0)})}});
    ASSERT_TRUE(server.ready()) << readFile((dir / "server.err").string());
    // The stored settings choose a custom server on the closed port and skip the environment
    // check. The address answers pings because it is the namespace's own, but TCP is refused.
    LogStore::setUseCustomServer(true);
    LogStore::setDontCheckEnvironment(true);
    LogStore::setHost(kServerAddress);
    LogStore::setPort(std::to_string(kClosedPort));

    WarningView view;
    EXPECT_EQ(startUp(view), InitOutcome::noServers);
    EXPECT_TRUE(ProgramGlobalVars::sharedInstance().serversToTest.get().empty());

    const std::string out = (dir / "cli.out").string(), err = (dir / "cli.err").string();
    // The same case through the CLI, given as flags instead of stored settings.
    pid_t cli = spawn({RATEMARK_CLI_EXE, "--api-url", apiUrl(), "--custom-host", kServerAddress, "--custom-port",
                       std::to_string(kClosedPort), "--skip-environment-check", "--json"},
                      out, err);
    ASSERT_GT(cli, 0);
    int status = 0;
    ::waitpid(cli, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 3) << readFile(err);
}

TEST_F(StartupE2E, CliEnvironmentCheckPrintsTheVerdict) {
    // The service address decides the interface examined.
    const std::string out = (dir / "env.out").string(), err = (dir / "env.err").string();
    pid_t cli = spawn({RATEMARK_CLI_EXE, "--environment", "--json", "--api-url", apiUrl()}, out, err);
    ASSERT_GT(cli, 0);
    int status = 0;
    ::waitpid(cli, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0) << readFile(err);
    std::string stdoutText = readFile(out);
    while (!stdoutText.empty() && stdoutText.back() == '\n') stdoutText.pop_back();
    // Parses the last non-empty line of stdout. If there is no newline, rfind gives npos, +1 wraps
    // to 0, and the whole text is parsed.
    const auto report = nlohmann::json::parse(stdoutText.substr(stdoutText.rfind('\n') + 1));
    for (const char* key : {"interfaceID", "interfaceIDSecond", "interfaceSpeed", "interfaceSpeedSecond",
                            "interfaceType", "interfaceTypeSecond", "arpDynamicCount", "avgBackgroundTrafficUp",
                            "avgBackgroundTrafficDown", "avgCpuUsage", "vpnActive", "isCustomServer",
                            "VPNInterfaceInfo", "fullDuplex", "virtualization", "powerStatus",
                            "isCorrectMeasurement"})
        EXPECT_TRUE(report.contains(key)) << key;
    EXPECT_EQ(report["vpnActive"], 0);
    EXPECT_EQ(report["isCustomServer"], false);
    EXPECT_EQ(report["isCorrectMeasurement"], false);  // no wired gigabit link in here
    EXPECT_GE(report["avgBackgroundTrafficDown"].get<long long>(), 0);
    EXPECT_NE(readFile(err).find("100%"), std::string::npos);

    // Without --json: hint rows and the details text.
    pid_t plain = spawn({RATEMARK_CLI_EXE, "--environment", "--lang", "en", "--api-url", apiUrl()}, out, err);
    // spawn truncates the same files, so only the second run's output is read.
    ASSERT_GT(plain, 0);
    ::waitpid(plain, &status, 0);
    const std::string text = readFile(out);
    EXPECT_NE(text.find(*texts::lookup("en", "InformacjeSrodowiskoPomiarowe")), std::string::npos) << text;
    // The "] " prefix requires the text to appear as a hint row, not just anywhere.
    EXPECT_NE(text.find("] " + *texts::lookup("en", "WarunkiPoprawnegoPomiaru")), std::string::npos) << text;
    EXPECT_NE(text.find(*texts::lookup("en", "PomiarInformacja2")), std::string::npos) << text;
}

}  // namespace
}  // namespace ratemark

// The namespace must be entered before Google Test starts and before any thread exists.
// dispatch::shutdown runs after every test has finished.
int main(int argc, char** argv) {
    ratemark::enterPrivateNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    ratemark::dispatch::shutdown();
    return status;
}
