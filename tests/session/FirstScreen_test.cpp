#include <gtest/gtest.h>

#include "session/FirstScreen.h"
#include "session/Tabs.h"

namespace ratemark {
namespace {

TEST(FirstScreen, ChoiceFromThePersistedAnswers) {
    const double now = 1'800'000'000.0;
    const double day = 86400.0;
    struct Case {
        long long privacy, location;
        double stampAge;
        int tab;
        const char* what;
    };
    const Case cases[] = {
        {0, 0, 0, privacyTab, "nothing shown yet"},
        {0, 1, 0, privacyTab, "location answered but privacy not: privacy first"},
        {1, 0, 0, locationTab, "privacy shown, location never asked"},
        {1, 1, 400 * day, loadInfoTab, "location answered for good: its age is irrelevant"},
        {1, 2, 179 * day, loadInfoTab, "\"not now\" 179 days ago"},
        {1, 2, 180 * day - 1, loadInfoTab, "one second before 180 days"},
        {1, 2, 180 * day, locationTab, "exactly 180 days: asked again"},
        {1, 2, 181 * day, locationTab, "\"not now\" 181 days ago: asked again"},
        {1, 3, 0, locationTab, "unknown location answer"},
        {2, 1, 0, privacyTab, "privacy value other than 1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstScreen::chooseTab(c.privacy, c.location, now - c.stampAge, now), c.tab) << c.what;
}

}  // namespace
}  // namespace ratemark
