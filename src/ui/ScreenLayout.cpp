/*
 * Holds two tables of bottom-up vertical origins for the measurement screen's movable views, one
 * before a run and one after; callers turn them into Qt positions with topFromOrigin.
 */
#include "ui/ScreenLayout.h"

namespace ratemark::ui {

std::optional<int> ScreenLayout::originBeforeTests(ResultView view) {
    switch (view) {
        case ResultView::headers:
            return 158;
        case ResultView::subHeaders:
            return 140;
        case ResultView::values:
            return 103;
        // Before a run only the three result rows move; every other view falls through to empty.
        default:
            return std::nullopt;
    }
}

std::optional<int> ScreenLayout::originAfterTests(ResultView view) {
    switch (view) {
        case ResultView::headers:
            return 348;
        case ResultView::subHeaders:
            return 330;
        case ResultView::values:
            return 293;
        case ResultView::testAgainButton:
            return 167;
        case ResultView::largeLogo:
            return 500;
        case ResultView::publisherCaption:
            return 476;
        case ResultView::firstAfterTestLabel:
            return 448;
    }
    // Reached only for a value outside the enum, because every enumerator returns above.
    return std::nullopt;
}

}  // namespace ratemark::ui
