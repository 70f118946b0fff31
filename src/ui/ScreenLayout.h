#pragma once

#include <optional>

namespace ratemark::ui {

// Window geometry shared by the frame and the screens, free of the toolkit.
// Vertical origins here are measured upwards from the bottom edge of the
// containing view (the layout tables are written that way); Qt measures from
// the top, so every placement goes through topFromOrigin.
class ScreenLayout {
  public:
    ScreenLayout() = delete;

    static constexpr int kWindowWidth = 1000;
    static constexpr int kWindowHeight = 700;
    // Presses above this height (from the bottom) land on the title bar.
    static constexpr int kTitleBarOrigin = 650;
    static constexpr int kTitleBarHeight = kWindowHeight - kTitleBarOrigin;
    static constexpr int kScreenWidth = kWindowWidth;
    static constexpr int kScreenHeight = kTitleBarOrigin;

    // Top edge, in top-down coordinates, of a view `height` tall whose bottom
    // edge sits `origin` above the bottom of a container `containerHeight` tall.
    static constexpr int topFromOrigin(int origin, int height,
                                       int containerHeight = kScreenHeight) {
        return containerHeight - origin - height;
    }
    // The inverse: the bottom-up origin of a view placed at `top`.
    static constexpr int originFromTop(int top, int height, int containerHeight = kScreenHeight) {
        return containerHeight - top - height;
    }

    // Whether a press `yFromTop` pixels below the window's top edge starts a
    // window drag (it is on the title bar).
    static constexpr bool startsWindowDrag(int yFromTop, int windowHeight = kWindowHeight) {
        return windowHeight - yFromTop > kTitleBarOrigin;
    }

    // The views of the measurement screen that move around a run.
    enum class ResultView {
        headers,              // "Ping", "Download", "Upload"
        subHeaders,           // the units under them
        values,               // the measured figures
        testAgainButton,      // shown only after a run
        largeLogo,            // shown only after a run
        publisherCaption,     // small caption naming the publisher
        firstAfterTestLabel,  // the after-test texts hang below it
    };
    // Origin of `view` before a run; empty when it stays where it is.
    static std::optional<int> originBeforeTests(ResultView view);
    // Origin of `view` after a run; empty when it stays where it is.
    static std::optional<int> originAfterTests(ResultView view);
};

}  // namespace ratemark::ui
