/*
 * Checks how CommandRunner launches programs: arguments passed without a shell, exit status,
 * programs that cannot be found, timeouts that kill the child while keeping its output, and
 * reading output larger than a pipe holds. It also covers DeviceInfoHelper's shell-string wrappers
 * built on it, whose output is returned with its trailing line break and read as empty when it is
 * not UTF-8.
 */
#include "host/CommandRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "fixtures.h"
#include "host/DeviceInfoHelper.h"

namespace ratemark {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

TEST(CommandRunner, ArgumentVectorReachesTheProgramVerbatim) {
    TempDir dir;
    // Through a shell, the semicolon and $(...) would create files X and Y; passed as one argument
    // they must reach printf unchanged.
    const std::string hostile =
        "a;touch " + (dir / "X").string() + " $(touch " + (dir / "Y").string() + ")";
    // printf prints each argument followed by a bar, so the output shows where each argument began
    // and ended.
    CommandResult r = CommandRunner::run({"printf", "%s|", hostile, "two words"});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.output, hostile + "|two words|");
    EXPECT_FALSE(std::filesystem::exists(dir / "X"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Y"));
}

TEST(CommandRunner, ReportsExitStatusAndMissingPrograms) {
    EXPECT_EQ(CommandRunner::run({"false"}).exitStatus, 1);
    CommandResult missing = CommandRunner::run({"ratemark-no-such-tool-here"});
    EXPECT_FALSE(missing.started);
    EXPECT_TRUE(missing.output.empty());
    // An empty argument vector has no program to start.
    EXPECT_FALSE(CommandRunner::run({}).started);
}

TEST(CommandRunner, KillsAChildThatOutlivesItsTimeout) {
    // The child is killed after 200 ms; a killed child reports exit status -1 together with
    // timedOut.
    CommandResult r = CommandRunner::run({"sleep", "30"}, 200ms);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.exitStatus, -1);
}

TEST(CommandRunner, KeepsOutputOfAChildThatWritesAndThenHangs) {
    // exec makes sleep the process holding the pipe, so the timeout kill hits it, and the line
    // written before still arrives.
    CommandResult r = CommandRunner::runShell("echo partial; exec sleep 30", 300ms);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.output, "partial\n");
}

TEST(CommandRunner, ReadsLargeOutputWithoutDeadlock) {
    // Larger than a pipe buffer, so the child blocks unless we keep reading.
    CommandResult r = CommandRunner::run({"head", "-c", "1000000", "/dev/zero"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.output.size(), 1000000u);
}

TEST(CommandRunner, FindsToolsOutsideAShortPath) {
    // With PATH pointing at a missing folder, findProgram must look in other places to find ip; an
    // unknown name still gives an empty string.
    testing::ScopedEnv path("PATH", "/nonexistent");
    EXPECT_FALSE(CommandRunner::findProgram("ip").empty());
    EXPECT_EQ(CommandRunner::findProgram("ratemark-no-such-tool-here"), "");
}

TEST(RunAsCommand, ReturnsOutputWithItsTrailingLineBreak) {
    EXPECT_EQ(DeviceInfoHelper::runAsCommand("echo Ethernet"), "Ethernet\n");
    EXPECT_EQ(DeviceInfoHelper::runAsCommand("printf 'a\\nb' | head -1"), "a\n");
    EXPECT_EQ(DeviceInfoHelper::runAsCommand("true"), "");
}

TEST(RunAsCommand, OutputThatIsNotUtf8ReadsAsEmpty) {
    EXPECT_EQ(DeviceInfoHelper::runAsCommand("printf '\\377\\376'"), "");
    EXPECT_EQ(DeviceInfoHelper::runAsCommand("printf 'Pr\\305\\274'"), "Prż");
}

TEST(RunAsCommand, NoOutputVariantDoesNotWaitButRuns) {
    TempDir dir;
    const auto marker = dir / "ran";
    DeviceInfoHelper::runAsCommandNoOutput("sleep 1; touch '" + marker.string() + "'");
    EXPECT_FALSE(std::filesystem::exists(marker));  // returned before the child finished
    EXPECT_TRUE(testing::waitFor([&] { return std::filesystem::exists(marker); }, 5s));
}

}  // namespace
}  // namespace ratemark
