/*
 * Tests the cfmt integer and fixed-point formatters: extreme integers, printf-style rounding and
 * special values, exact agreement with snprintf in the C locale, and a period decimal point even
 * while LC_NUMERIC uses a comma. When no comma locale is installed, one is compiled with localedef
 * into a temporary folder and found through LOCPATH. If that cannot be done, the test is skipped.
 */
#include "platform/CFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"

namespace ratemark {
namespace {

// Reference output from the C library. 512 bytes hold %.*f of the largest double, which has 309
// integer digits, with 17 decimals and a sign.
std::string printfC(double value, int decimals) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

TEST(CFormat, Integers) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},
        {-1, "-1"},
        {5423, "5423"},
        {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& [value, want] : cases) EXPECT_EQ(cfmt::d(value), want);
}

TEST(CFormat, FixedPoint) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int decimals;
        const char* want;
    };
    const Case cases[] = {
        {181.0, 6, "181.000000"},
        {91.0, 6, "91.000000"},
        {-1.0, 6, "-1.000000"},
        {19.9449799, 6, "19.944980"},
        {-0.0, 6, "-0.000000"},
        {-1e-7, 6, "-0.000000"},
        {0.0000005, 6, "0.000000"},  // just below half a unit in binary
        {2.675, 2, "2.67"},          // stored as 2.67499999…
        {0.125, 2, "0.12"},          // exact tie rounds to even
        {12345.678, 2, "12345.68"},
        {0.5, 0, "0"},
        {1.5, 0, "2"},
        {42.0, -3, "42.000000"},  // negative precision = default
        {nan, 6, "nan"},
        {-nan, 6, "-nan"},
        {inf, 2, "inf"},
        {-inf, 6, "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cfmt::f(c.value, c.decimals), c.want) << c.want;
    }
    // The one-argument form gives six decimals, as %f does.
    EXPECT_EQ(cfmt::f(3.0), "3.000000");
}

TEST(CFormat, AgreesWithPrintfInTheCLocale) {
    // Pinning LC_NUMERIC to C makes snprintf write a period, so the comparison does not depend on
    // the process locale.
    std::setlocale(LC_NUMERIC, "C");
    // The values include cases near a rounding boundary (5e-7, 9.9999995), the largest double, and
    // a negative subnormal that prints as -0 at every precision here.
    const double values[] = {0.1, 1.0 / 3.0, -2.5, 1e15 + 0.3, 123456789.987654321, 1e-300,
                             5e-7, -5e-7, 9.9999995, std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::denorm_min()};
    for (double v : values) {
        for (int decimals : {0, 1, 2, 6, 17}) {
            EXPECT_EQ(cfmt::f(v, decimals), printfC(v, decimals)) << v << " / " << decimals;
        }
    }
}

// Compiles a locale whose only change from POSIX is a decimal comma, for machines
// without pl_PL installed. Returns its name, or "" when the tools are missing.
std::string buildCommaLocale(const std::filesystem::path& folder) {
    const auto source = folder / "comma.src";
    // The source copies POSIX character classes and changes only the numeric category, with a
    // comma decimal point and period grouping.
    std::ofstream(source) << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                             "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                             "grouping 3;3\nEND LC_NUMERIC\n";
    const std::string out = (folder / "xx_XX.UTF-8").string();
    const std::string src = source.string();
    // posix_spawnp takes a char* const array; the strings are only read, and src and out outlive
    // the spawn.
    std::vector<char*> argv = {const_cast<char*>("localedef"), const_cast<char*>("-c"),
                               const_cast<char*>("-f"), const_cast<char*>("UTF-8"),
                               const_cast<char*>("-i"), const_cast<char*>(src.c_str()),
                               const_cast<char*>(out.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both stdout and stderr of localedef go to /dev/null so its warnings stay out of the test
    // log.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "localedef", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn, for example localedef not on PATH, means no locale can be built.
    if (rc != 0) return {};
    int status = 0;
    ::waitpid(pid, &status, 0);  // warnings about the categories left out give a non-zero exit
    // Success is judged by the compiled LC_NUMERIC file, because the exit status is non-zero even
    // when the file was written.
    return std::filesystem::exists(folder / "xx_XX.UTF-8" / "LC_NUMERIC") ? "xx_XX.UTF-8" : "";
}

TEST(CFormat, IgnoresADecimalCommaLocale) {
    // The name is copied at once, because the next setlocale call may overwrite the string it
    // returned.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    testing::TempDir dir;
    std::optional<testing::ScopedEnv> locpath;
    if (std::setlocale(LC_NUMERIC, "pl_PL.UTF-8") == nullptr) {
        const std::string name = buildCommaLocale(dir.path());
        if (name.empty()) GTEST_SKIP() << "no locale with a decimal comma available";
        // LOCPATH makes setlocale search the temporary folder; it is set only on this path.
        locpath.emplace("LOCPATH", dir.str());
        if (std::setlocale(LC_NUMERIC, name.c_str()) == nullptr) {
            GTEST_SKIP() << "could not switch to the comma locale";
        }
    }
    // The formatting is done while the comma locale is active, and the locale is restored before
    // any assertion. An ASSERT failure returns early, so asserting first could leave the process
    // with a comma locale. The check on comma shows the switch took effect; without it the other
    // checks would prove nothing.
    const bool comma = printfC(1.5, 1) == "1,5";
    const std::string six = cfmt::f(1.5);
    const std::string two = cfmt::f(-19.25, 2);
    const std::string integer = cfmt::d(-1234567);
    std::setlocale(LC_NUMERIC, saved.c_str());

    ASSERT_TRUE(comma) << "the locale should have used a decimal comma";
    EXPECT_EQ(six, "1.500000");
    EXPECT_EQ(two, "-19.25");
    EXPECT_EQ(integer, "-1234567");
}

}  // namespace
}  // namespace ratemark
