#pragma once

namespace ratemark {

// The screens of the main window by their place in its stack; the screens
// switch among themselves by these numbers, the session by SessionScreen.
enum Tab : int {
    loadInfoTab = 0,
    loadingTab = 1,
    beforeTestTab = 2,
    testTab = 3,
    errorTab = 4,
    forIspTab = 5,
    updateTab = 6,
    hintsInfoTab = 7,
    authorizationTab = 8,
    selectServerTab = 9,
    resultsTab = 10,
    privacyTab = 11,
    locationTab = 12,
};

// The buttons of the window's menu, left to right.
enum MenuTab : int {
    noMenuTab = -1,  // none highlighted
    testMenuTab = 0,
    resultsMenuTab = 1,
    selectServerMenuTab = 2,
    forIspMenuTab = 3,
};

}  // namespace ratemark
