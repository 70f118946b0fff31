#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ratemark {

// One hint row of the before-test screen: the text and whether it shows the good icon.
struct UserHintRow {
    std::string text;
    bool good = false;
};

// Which part of a run is under way.
enum class RunPhase {
    none,             // before, between or after the phases
    pretestDownload,  // sizing the download streams
    download,
    pretestUpload,  // sizing the upload streams
    upload,
};

// True for the download phase and its pretest.
constexpr bool isDownloadPhase(RunPhase phase) {
    return phase == RunPhase::pretestDownload || phase == RunPhase::download;
}
constexpr bool isPretestPhase(RunPhase phase) {
    return phase == RunPhase::pretestDownload || phase == RunPhase::pretestUpload;
}

// The run as the monitor sees it at one of its ticks (ten a second). Speeds in
// Mb/s, results in kb/s.
struct RunSnapshot {
    RunPhase phase = RunPhase::none;
    // The phase's own figures run (past its first sample): the gauge shows them.
    bool measuring = false;
    std::int32_t progressPercent = 0;  // share of the phase's time; 0 in a pretest; may pass 100
    double shownSpeed = 0;             // the phase's average so far, as the gauge shows it
    double currentSpeed = 0;           // the phase's last sample
    std::optional<double> graphPoint;  // a point for the phase's graph at this tick
    double downloadResult = 0;         // the directions' results so far
    double uploadResult = 0;
    std::int32_t streams = 0;  // streams opened in the phase's direction
};

// The screens the session asks the front end for; where each one sits in a
// window is the window's business.
enum class SessionScreen {
    information,       // what the check and the measurement are about
    environmentCheck,  // the check's progress panel
    beforeTest,        // verdict, hints and the start button
    measurement,       // gauge and graphs
    error,
    update,  // a newer version is required
    privacy,
    location,
};

// The menu entry that stands for where the user is.
enum class SessionMenu { none, measurement };

// What the session shows to the user. The session layer never touches a widget:
// it posts each update to the main queue and calls this interface there, so an
// implementation runs on the main queue only and needs no locking. Texts arrive
// already localised. The desktop screens, the CLI and the tests each implement it;
// every operation has an empty default so an implementation overrides what it shows.
class SessionView {
public:
    virtual ~SessionView() = default;

    // Window frame and menu.
    virtual void showScreen(SessionScreen /*screen*/) {}
    virtual void highlightMenu(SessionMenu /*item*/) {}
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

    // The run in its own terms. runPhaseStarted comes first when the phase
    // changes; runProgress at every monitor tick while a run is on. The window
    // turns them into its gauge and graphs, the CLI into its progress line.
    virtual void runPhaseStarted(RunPhase /*phase*/) {}
    virtual void runProgress(const RunSnapshot& /*snapshot*/) {}

    // Measurement screen.
    // The gauge in its waiting look (needle at 0, no progress) showing `text`.
    virtual void setTestStatusText(const std::string& /*text*/) {}
    // The gauge with its needle at `angle` (0..240, see the window's gauge).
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
