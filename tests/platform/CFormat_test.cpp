#include "platform/CFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ratemark {
namespace {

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
    EXPECT_EQ(cfmt::f(3.0), "3.000000");
}

TEST(CFormat, AgreesWithPrintfInTheCLocale) {
    std::setlocale(LC_NUMERIC, "C");
    const double values[] = {0.1, 1.0 / 3.0, -2.5, 1e15 + 0.3, 123456789.987654321, 1e-300,
                             5e-7, -5e-7, 9.9999995, std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::denorm_min()};
    for (double v : values) {
        for (int decimals : {0, 1, 2, 6, 17}) {
            EXPECT_EQ(cfmt::f(v, decimals), printfC(v, decimals)) << v << " / " << decimals;
        }
    }
}

TEST(CFormat, IgnoresADecimalCommaLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    std::string saved = old ? old : "C";
    if (std::setlocale(LC_ALL, "pl_PL.UTF-8") == nullptr) {
        GTEST_SKIP() << "pl_PL.UTF-8 locale not installed";
    }
    const bool comma = printfC(1.5, 1) == "1,5";
    EXPECT_EQ(cfmt::f(1.5), "1.500000");
    EXPECT_EQ(cfmt::f(-19.25, 2), "-19.25");
    EXPECT_EQ(cfmt::d(-1234567), "-1234567");
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(comma) << "the locale should have used a decimal comma";
}

}  // namespace
}  // namespace ratemark
