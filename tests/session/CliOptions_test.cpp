/*
 * Exercises the command-line front end. CliOptions::parse turns arguments into options or an error
 * string, and an empty error means the line was accepted. CliView formats the progress panel and
 * writes service text to a FILE. CliRun builds JSON lines and reports, writes log files, and reads
 * phase timing from an environment variable. Tests touching the shared log buffers save and
 * restore them, and the variable is set through a scoped helper.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CliOptions.h"
#include "CliRun.h"
#include "CliView.h"
#include "fixtures.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {
namespace {

// Takes the vector by value so the tests can pass braced lists.
CliOptions::Parsed parse(std::vector<std::string> args) { return CliOptions::parse(args); }

TEST(CliOptions, ValidLines) {
    // Both "--flag value" and "--flag=value" forms are accepted.
    auto p = parse({"--api-url", "http://127.0.0.1:8000/api/macos/", "--server=3", "--lang", "en", "--json",
                    "--app-log", "a.log", "--cert-log=c.log"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.apiUrl, "http://127.0.0.1:8000/api/macos/");
    EXPECT_EQ(p.options.serverId, 3);
    EXPECT_EQ(p.options.lang, "en");
    EXPECT_TRUE(p.options.json);
    EXPECT_EQ(p.options.appLog, "a.log");
    EXPECT_EQ(p.options.certLog, "c.log");
    EXPECT_FALSE(p.options.environment);
    EXPECT_FALSE(p.options.customServer());

    p = parse({"--custom-host", "198.18.0.2", "--custom-port", "8080", "--skip-environment-check"});
    ASSERT_EQ(p.error, "");
    EXPECT_TRUE(p.options.customServer());
    EXPECT_EQ(p.options.customPort, 8080);
    EXPECT_TRUE(p.options.skipEnvironmentCheck);

    // A server ID above 32 bits is kept whole.
    p = parse({"--server", "4294967297"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.serverId, 4294967297);

    p = parse({"--environment", "--json"});
    ASSERT_EQ(p.error, "");
    EXPECT_TRUE(p.options.environment);

    // An empty argument list is valid and leaves help off.
    p = parse({});
    EXPECT_EQ(p.error, "");
    EXPECT_FALSE(p.options.help);
    EXPECT_TRUE(parse({"--help"}).options.help);
    // -h is the short form, and asking for help does not suppress errors from other arguments.
    EXPECT_TRUE(parse({"--bogus-but-help-wins", "-h"}).error.size() > 0);  // unknown flags are still errors
}

TEST(CliOptions, UsageErrors) {
    // The rejected lines cover: a missing value, non-numeric or trailing text, signed 64-bit
    // overflow, the reserved -1, ports outside 1 to 65535, a host or port given alone, an empty
    // host, skipping the check without a custom server, an unsupported language or scheme, a value
    // on a bare flag, a repeated flag, a server ID mixed with a custom server, and an empty log
    // path.
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"positional"},
        {"--server"},                       // value missing
        {"--server", "three"},              // not a number
        {"--server", "3x"},
        {"--server", "9223372036854775808"},  // beyond 64 bits
        {"--server", "-1"},                   // -1 stands for the automatic choice
        {"--custom-port", "0", "--custom-host", "h"},
        {"--custom-port", "65536", "--custom-host", "h"},
        {"--custom-host", "h"},             // port missing
        {"--custom-port", "8080"},          // host missing
        {"--custom-host", "", "--custom-port", "1"},
        {"--skip-environment-check"},       // only with a custom server
        {"--lang", "de"},
        {"--api-url", "ftp://x/"},
        {"--json=yes"},
        {"--json", "--json"},
        {"--server", "1", "--custom-host", "h", "--custom-port", "1"},
        {"--app-log", ""},
    };
    for (const auto& args : bad) {
        std::string line;
        // The joined line labels the failing case in the output.
        for (const auto& a : args) line += a + " ";
        EXPECT_NE(parse(args).error, "") << line;
    }
}

// A custom host reaches the resolver and the probes' tools: anything that is not
// a plain name or a numeric address is a usage error that says why.
TEST(CliOptions, CustomHostMustBeANameOrAnAddress) {
    struct Case {
        std::string host;
        const char* reason;  // part of the error; nullptr when the host is accepted
    };
    // Accepted: IPv4, unbracketed IPv6, names with a trailing dot, hyphens or underscores, and
    // 63-character labels. Rejected: shell metacharacters, whitespace, newlines, empty labels,
    // brackets, a label starting with '-', and 64-character labels. A leading '-' and excess total
    // length (254 characters and more) each get their own reason.
    const Case cases[] = {
        {"198.18.0.2", nullptr},
        {"::1", nullptr},
        {"2001:db8::42", nullptr},
        {"speed.example.net", nullptr},
        {"speed.example.net.", nullptr},
        {"my-host_1", nullptr},
        {std::string(63, 'a') + "." + std::string(63, 'b'), nullptr},
        {"", "needs a host name or address"},
        {"host;reboot", "is neither a numeric"},
        {"$(id)", "is neither a numeric"},
        {"a`b`", "is neither a numeric"},
        {"a b", "is neither a numeric"},
        {"h|cat", "is neither a numeric"},
        {"example.com\n", "is neither a numeric"},
        {"example..com", "is neither a numeric"},
        {"[::1]", "is neither a numeric"},
        {"-oProxyCommand=x", "starts with \"-\""},
        {"-1", "starts with \"-\""},
        {"ok.-bad", "is neither a numeric"},
        {std::string(64, 'a') + ".net", "is neither a numeric"},
        {std::string(300, 'a'), "longer than a host name may be"},
        {std::string(254, '1'), "longer than a host name may be"},
    };
    for (const auto& c : cases) {
        auto p = parse({"--custom-host", c.host, "--custom-port", "8080"});
        if (!c.reason) {
            EXPECT_EQ(p.error, "") << c.host;
            EXPECT_EQ(p.options.customHost, c.host);
        } else {
            // Only a fragment of the message is matched.
            EXPECT_NE(p.error.find(c.reason), std::string::npos) << c.host << " -> " << p.error;
        }
    }
}

TEST(CliView, PanelLine) {
    // 40% of 20 cells gives 8 '#' and 12 '.'. The percent is right-aligned in three columns, and
    // title and message are joined by " - ".
    EXPECT_EQ(CliView::formatPanel("Checking", "Please wait", 40), "Checking - Please wait [########............]  40%");
    EXPECT_EQ(CliView::formatPanel("", "", 100), " [####################] 100%");
    // -5 shows as 0% with no cells filled. An empty message drops the " - " separator, while empty
    // title and message together leave a single space.
    EXPECT_EQ(CliView::formatPanel("A", "", -5), "A [....................]   0%");
}

// What the service or the system says reaches the terminal as text, never as commands.
TEST(CliView, NetworkTextCannotSteerTheTerminal) {
    // A temporary file captures everything the view writes.
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        CliView view(out);
        view.setConnectionInfo("IP address: 1.2.3.4\nProvider: \x1b]0;title\x07\x1b[31mX");
        view.setInfoPanelValues("Checking\x1b[2J", "\r\nforged", 50);
        view.showError("bad byte \xff");
    }
    // Reading starts only after the view has left its scope.
    std::rewind(out);
    std::string written;
    for (int c; (c = std::fgetc(out)) != EOF;) written += static_cast<char>(c);
    std::fclose(out);
    const std::string r = "\xEF\xBF\xBD";
    // ESC, BEL and 0xFF each become U+FFFD, and the connection text keeps its newline. In the
    // panel, CR and LF each become a space, hence three spaces after "-". 50% fills 10 cells.
    EXPECT_EQ(written, "IP address: 1.2.3.4\nProvider: " + r + "]0;title" + r + r + "[31mX\n" +
                           "Checking" + r + "[2J -   forged [##########..........]  50%\n" + "bad byte " + r + "\n");
}

TEST(CliRun, JsonLineSurvivesBytesThatAreNotUtf8) {
    std::string line;
    // An invalid byte in a value is replaced instead of throwing. Output is compact and keeps the
    // given key order.
    ASSERT_NO_THROW(line = CliRun::jsonLine({{"interfaceID", "eth\xff"}, {"n", 1}}));
    EXPECT_EQ(line, "{\"interfaceID\":\"eth\xEF\xBF\xBD\",\"n\":1}");
}


// A log that did not reach its file is reported with the file and the cause,
// not left as an empty file without a word.
TEST(CliRun, LogFilesThatCannotBeWrittenAreReported) {
    // /dev/full fails writes with ENOSPC. The test is skipped where that device is absent.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    testing::TempDir dir;
    EXPECT_EQ(CliRun::writeFile((dir / "ok.log").string(), "line\n"), "");
    EXPECT_EQ(CliRun::writeFile("/dev/full", "line\n"), "cannot write /dev/full: " + std::string(std::strerror(ENOSPC)));
    const std::string missing = (dir / "no" / "such.log").string();
    // A missing directory is not created, and the failure reports ENOENT in the same form.
    EXPECT_EQ(CliRun::writeFile(missing, "x"), "cannot write " + missing + ": " + std::strerror(ENOENT));

    auto& vars = ProgramGlobalVars::sharedInstance();
    const auto savedApp = vars.appLog.get();
    const auto savedCert = vars.certLog.get();
    vars.appLog.set("app line\n");
    vars.certLog.set("cert line\n");
    const auto appPath = dir / "app.log";
    ::testing::internal::CaptureStderr();
    // The app log gets its own text followed by the cert-log failure, which also goes to stderr.
    CliRun::writeLogs(appPath.string(), "/dev/full");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot write /dev/full: " + std::string(std::strerror(ENOSPC))), std::string::npos) << err;
    std::ifstream in(appPath);
    std::stringstream app;
    app << in.rdbuf();
    EXPECT_EQ(app.str().rfind("app line\n", 0), 0u) << app.str();
    EXPECT_NE(app.str().find("cannot write /dev/full: "), std::string::npos) << app.str();

    ::testing::internal::CaptureStderr();
    // When the app log itself cannot be written, its failure still reaches stderr.
    CliRun::writeLogs("/dev/full", "");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot write /dev/full: "), std::string::npos);
    // The shared log buffers are put back for later tests.
    vars.appLog.set(savedApp);
    vars.certLog.set(savedCert);
}

// Only the measurement's own durations make a result worth submitting.
TEST(CliRun, PhaseVariableShortensTheRunAndSaysSo) {
    struct Case {
        const char* value;
        std::int32_t phaseSeconds;
        std::string shortening;
    };
    // Only whole numbers from 1 to 15 are taken. Empty, 0, 16 and "3s" keep 15 s and report no
    // shortening.
    const Case cases[] = {
        {"", 15, ""},
        {"3", 3, "RATEMARK_TEST_PHASE_SECONDS=3"},
        {"15", 15, "RATEMARK_TEST_PHASE_SECONDS=15"},  // the pauses are shortened all the same
        {"0", 15, ""},
        {"16", 15, ""},
        {"3s", 15, ""},
    };
    for (const auto& [value, phaseSeconds, shortening] : cases) {
        testing::ScopedEnv env("RATEMARK_TEST_PHASE_SECONDS", value);
        RunTimings timings = CliRun::timingsFromEnvironment();
        EXPECT_EQ(timings.phaseSeconds, phaseSeconds) << value;
        EXPECT_EQ(timings.shortening(), shortening) << value;
    }
    RunTimings set;
    set.phaseSeconds = 6;
    // With no variable name, the description falls back to the phase length.
    EXPECT_EQ(set.shortening(), "phases of 6 s");  // shortened by a caller that gave no name
    set = RunTimings{};
    set.settle = std::chrono::milliseconds(500);
    // A changed settle time alone also counts as shortening.
    EXPECT_FALSE(set.shortening().empty());
}

TEST(CliRun, ReportOfAShortenedRunSaysWhyNothingWasKept) {
    RunOutcome outcome;
    outcome.end = RunOutcome::End::finished;
    outcome.latency = 4;
    outcome.jitter = 1;
    outcome.download = 90000;
    outcome.upload = 40000;
    outcome.notSubmittedReason = "shortened run (RATEMARK_TEST_PHASE_SECONDS=3)";
    outcome.historyNote = outcome.notSubmittedReason;
    // A finished run with a reason is not submitted, has no result ID, and is not saved to
    // history.
    auto report = CliRun::jsonReport(outcome);
    EXPECT_EQ(report["status"], "finished");
    EXPECT_TRUE(report["error"].is_null());
    EXPECT_EQ(report["submitted"], false);
    EXPECT_TRUE(report["result_id"].is_null());
    EXPECT_EQ(report["history_saved"], false);
    EXPECT_EQ(report["not_submitted_reason"], outcome.notSubmittedReason);
    EXPECT_EQ(report["download_kbps"], 90000);
    const std::string text = CliRun::summary(outcome);
    // 90000 kb/s in the summary reads 90.00 Mb/s.
    EXPECT_NE(text.find("download: 90.00 Mb/s"), std::string::npos) << text;
    EXPECT_NE(text.find("not submitted: shortened run (RATEMARK_TEST_PHASE_SECONDS=3)"), std::string::npos) << text;
    EXPECT_NE(text.find("not kept in the history: shortened run"), std::string::npos) << text;

    outcome = RunOutcome{};
    outcome.end = RunOutcome::End::cancelled;
    outcome.errorText = "Wystąpił błąd";
    report = CliRun::jsonReport(outcome);
    EXPECT_EQ(report["status"], "cancelled");
    EXPECT_EQ(report["error"], "Wystąpił błąd");
    // A cancelled run carries the error text, and both reason fields are null.
    EXPECT_TRUE(report["not_submitted_reason"].is_null());
    EXPECT_TRUE(report["failure_reason"].is_null());

    outcome = RunOutcome{};
    outcome.end = RunOutcome::End::uploadFailed;
    outcome.failureReason = "upload phase failed: every stream lost its server 2.0 s into the 15 s phase";
    report = CliRun::jsonReport(outcome);
    // Status names are written in snake_case, and the failure reason is passed through unchanged.
    EXPECT_EQ(report["status"], "upload_failed");
    EXPECT_EQ(report["failure_reason"], outcome.failureReason);
}

}  // namespace
}  // namespace ratemark
