/*
 * Checks FirstScreen::choose against a table of persisted privacy and location answers, each with
 * the age of the location answer's timestamp at a fixed current time. The cases cover privacy
 * coming first, a location question never answered, the 180-day repeat after "not now", and answer
 * values outside the known ones.
 */
#include <gtest/gtest.h>

#include "session/FirstScreen.h"

namespace ratemark {
namespace {

// Each case turns its stamp age into a timestamp as now minus the age, so the 180-day boundary
// falls at 15,552,000 seconds: exactly that age asks for location again, while one second less
// keeps the information screen.
TEST(FirstScreen, ChoiceFromThePersistedAnswers) {
    const double now = 1'800'000'000.0;
    const double day = 86400.0;
    struct Case {
        long long privacy, location;
        double stampAge;
        SessionScreen screen;
        const char* what;
    };
    const Case cases[] = {
        {0, 0, 0, SessionScreen::privacy, "nothing shown yet"},
        {0, 1, 0, SessionScreen::privacy, "location answered but privacy not: privacy first"},
        {1, 0, 0, SessionScreen::location, "privacy shown, location never asked"},
        {1, 1, 400 * day, SessionScreen::information, "location answered for good: its age is irrelevant"},
        {1, 2, 179 * day, SessionScreen::information, "\"not now\" 179 days ago"},
        {1, 2, 180 * day - 1, SessionScreen::information, "one second before 180 days"},
        {1, 2, 180 * day, SessionScreen::location, "exactly 180 days: asked again"},
        {1, 2, 181 * day, SessionScreen::location, "\"not now\" 181 days ago: asked again"},
        {1, 3, 0, SessionScreen::location, "unknown location answer"},
        {2, 1, 0, SessionScreen::privacy, "privacy value other than 1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstScreen::choose(c.privacy, c.location, now - c.stampAge, now), c.screen) << c.what;
}

}  // namespace
}  // namespace ratemark
