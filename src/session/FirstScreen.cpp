#include "session/FirstScreen.h"

#include <chrono>

#include "session/Tabs.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {

int FirstScreen::chooseTab(long long privacyPolicyShown, long long locationScreenShown,
                           double locationTimestamp, double now) {
    if (privacyPolicyShown != 1) return privacyTab;
    const bool answered =
        locationScreenShown == 1 ||
        (locationScreenShown == 2 && now - locationTimestamp < kLocationAnswerValidSeconds);
    return answered ? loadInfoTab : locationTab;
}

int FirstScreen::chooseTab() {
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return chooseTab(ProgramGlobalVars::readPrivacyPolicyShown(),
                     ProgramGlobalVars::readLocationScreenShown(),
                     ProgramGlobalVars::readLocationScreenTimestamp(), now);
}

}  // namespace ratemark
