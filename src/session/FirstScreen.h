#pragma once

#include "session/SessionView.h"

namespace ratemark {

// The screen the window opens on, from the persisted privacy and location answers.
class FirstScreen {
  public:
    FirstScreen() = delete;

    // A "not now" answer to the location question is asked again after 180 days.
    static constexpr double kLocationAnswerValidSeconds = 15552000.0;

    // The information screen once the privacy notice was shown and the
    // location question answered (for good, or "not now" less than 180 days
    // ago); else the location screen after the privacy notice; else the
    // privacy notice. `now` and `locationTimestamp` are seconds since 1970.
    static SessionScreen choose(long long privacyPolicyShown, long long locationScreenShown,
                         double locationTimestamp, double now);
    // The same from the persisted values and the wall clock.
    static SessionScreen choose();
};

}  // namespace ratemark
