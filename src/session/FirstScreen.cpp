/*
 * Picks the opening screen. The privacy notice comes first, until it has been shown. Then the
 * location question comes until it has been answered for good, or deferred recently enough.
 */
#include "session/FirstScreen.h"

#include <chrono>

#include "state/ProgramGlobalVars.h"

namespace ratemark {

SessionScreen FirstScreen::choose(long long privacyPolicyShown, long long locationScreenShown,
                           double locationTimestamp, double now) {
    // Any value other than 1 shows the privacy notice again.
    if (privacyPolicyShown != 1) return SessionScreen::privacy;
    // A stored 2 is a deferred answer that counts only while it is younger than the validity
    // window. For example, an answer 100 days old is kept, while one 200 days old asks again. Any
    // value other than 1 or 2 asks again.
    const bool answered =
        locationScreenShown == 1 ||
        (locationScreenShown == 2 && now - locationTimestamp < kLocationAnswerValidSeconds);
    return answered ? SessionScreen::information : SessionScreen::location;
}

SessionScreen FirstScreen::choose() {
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return choose(ProgramGlobalVars::readPrivacyPolicyShown(),
                     ProgramGlobalVars::readLocationScreenShown(),
                     ProgramGlobalVars::readLocationScreenTimestamp(), now);
}

}  // namespace ratemark
