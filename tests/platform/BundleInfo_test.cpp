/*
 * Checks the values bundle reports: the preferred localization worked out from the locale
 * environment variables, the identifier and version fixed by the build, and the resource directory
 * taken from an environment override.
 */
#include "platform/BundleInfo.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace ratemark {
namespace {

using testing::ScopedEnv;

// The rows expect "en" or "pl" only. LANGUAGE is a colon list whose first supported entry wins
// ("de:pl_PL:en" gives pl). An unsupported LANGUAGE, LC_ALL or LC_MESSAGES falls through to the
// next variable ("de_DE" in LC_ALL, then LANG "pl_PL", gives pl). C, POSIX and unknown languages
// give en.
TEST(BundleInfo, PreferredLocalizationFromTheLocaleEnvironment) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* want;
    };
    // "" stands for unset.
    const Case cases[] = {
        {"", "", "", "", "en"},
        {"", "", "", "C", "en"},
        {"", "", "", "POSIX", "en"},
        {"", "", "", "C.UTF-8", "en"},
        {"", "", "", "pl_PL.UTF-8", "pl"},
        {"", "", "", "pl", "pl"},
        {"", "", "", "pl_PL@euro", "pl"},
        {"", "", "", "en_GB.UTF-8", "en"},
        {"", "", "", "de_DE.UTF-8", "en"},
        {"", "", "", "plx_XX.UTF-8", "en"},  // a prefix is not the language
        {"", "", "", "PL_pl", "pl"},
        {"de:pl_PL:en", "", "", "en_US.UTF-8", "pl"},
        {"en_GB:pl", "", "", "pl_PL.UTF-8", "en"},
        {"de:fr", "", "", "pl_PL.UTF-8", "pl"},
        {"", "de_DE.UTF-8", "", "pl_PL.UTF-8", "pl"},
        {"", "en_US.UTF-8", "", "pl_PL.UTF-8", "en"},
        {"", "", "pl_PL.UTF-8", "en_US.UTF-8", "pl"},
        {"", "", "en_US.UTF-8", "pl_PL.UTF-8", "en"},
    };
    // Every row sets all four variables, so no value from an earlier row can decide a later one.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + "|" + c.lcAll + "|" + c.lcMessages + "|" + c.lang);
        ScopedEnv language("LANGUAGE", c.language);
        ScopedEnv lcAll("LC_ALL", c.lcAll);
        ScopedEnv lcMessages("LC_MESSAGES", c.lcMessages);
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(bundle::preferredLocalization(), c.want);
    }
}

TEST(BundleInfo, IdentityFromTheBuild) {
    EXPECT_EQ(bundle::bundleIdentifier(), "org.norvale.ratemark");
    EXPECT_FALSE(bundle::shortVersionString().empty());
    // An empty version and "0.0.0" both fail, so the version must be a real string from the build.
    EXPECT_NE(bundle::shortVersionString(), "0.0.0");
}

TEST(BundleInfo, ResourceDirectoryOverride) {
    // The override is expected back exactly as given.
    ScopedEnv env("RATEMARK_RESOURCES", "/opt/somewhere/resources");
    EXPECT_EQ(bundle::resourceDirectory(), "/opt/somewhere/resources");
}

}  // namespace
}  // namespace ratemark
