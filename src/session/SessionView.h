#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ratemark {

// One hint row of the before-test screen: the text and whether it shows the good icon.
struct UserHintRow {
    std::string text;
    bool good = false;
};

// What the session shows to the user. The session layer never touches a widget:
// it posts each update to the main queue and calls this interface there, so an
// implementation runs on the main queue only and needs no locking. Texts arrive
// already localised. The desktop screens, the CLI and the tests each implement it;
// every operation has an empty default so an implementation overrides what it shows.
class SessionView {
public:
    virtual ~SessionView() = default;

    // Window frame and menu. Tab indices are those of the screens (0 information,
    // 1 environment check, 2 before test, 3 measurement, 4 error, 6 update, 7 hints, …).
    virtual void selectTab(int /*index*/) {}
    virtual void setMenuTab(int /*tab*/) {}
    virtual void setMenuActive(bool /*active*/) {}
    virtual void setMinimizeBtnEnabled(bool /*enabled*/) {}

    // Environment-check panel: a null text leaves its line unchanged; a progress
    // outside 0..100 leaves the bar unchanged.
    virtual void setInfoPanelValues(const std::optional<std::string>& /*top*/,
                                    const std::optional<std::string>& /*bottom*/,
                                    int /*progress*/) {}

    // A warning sheet (title, text).
    virtual void showWarning(const std::string& /*title*/, const std::string& /*text*/) {}

    // Before-test screen.
    virtual void setStartButtonReady(bool /*ready*/) {}  // false: "loading" look, buttons off
    virtual void setConnectionInfo(const std::string& /*text*/) {}  // address and operator line
    virtual void setUserHints(const std::string& /*title*/, const std::vector<UserHintRow>& /*rows*/,
                              bool /*detailsAvailable*/) {}

    // Announcement for assistive technology (the CLI may ignore it).
    virtual void speak(const std::string& /*text*/) {}

    // Measurement screen.
    // The gauge in its waiting look (needle at 0, no progress) showing `text`.
    virtual void setTestStatusText(const std::string& /*text*/) {}
    virtual void setTestStatus(int /*progressPercent*/, double /*angle*/, const std::string& /*value*/,
                               const std::string& /*unit*/, int /*mode*/) {}
    virtual void clearGraphs() {}
    virtual void addDownloadGraphValue(double /*kbps*/) {}
    virtual void addUploadGraphValue(double /*kbps*/) {}
    virtual void setPingLabel(const std::string& /*text*/, bool /*visible*/) {}
    virtual void setDownloadResultLabel(const std::string& /*text*/) {}
    virtual void setUploadResultLabel(const std::string& /*text*/) {}

    // Measurement screen layout around a run: before the phases, which phase's
    // part to show (false download, true upload), and the idle look after it.
    virtual void rearrangeViewsBeforeTests() {}
    virtual void showTestPart(bool /*upload*/) {}
    virtual void rearrangeViewsAfterTests() {}
    // Whether the finished run's result reached the history; the screen after
    // the run must not claim it did when it did not.
    virtual void setHistorySaved(bool /*saved*/) {}

    // Error screen with its message.
    virtual void showError(const std::string& /*message*/) {}
};

}  // namespace ratemark
