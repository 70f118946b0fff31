#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "session/SessionView.h"

namespace ratemark {

// The CLI's screens: one progress line on stderr that is rewritten in place on
// a terminal (and printed once per change of text elsewhere), warnings and
// errors on lines of their own. Runs on the main queue like every view.
class CliView : public SessionView {
  public:
    explicit CliView(std::FILE* out = stderr);
    ~CliView() override;

    void setInfoPanelValues(const std::optional<std::string>& top,
                            const std::optional<std::string>& bottom, int progress) override;
    void showWarning(const std::string& title, const std::string& text) override;
    void showError(const std::string& message) override;
    void setConnectionInfo(const std::string& text) override;
    void setUserHints(const std::string& title, const std::vector<UserHintRow>& rows,
                      bool detailsAvailable) override;
    void runProgress(const RunSnapshot& snapshot) override;

    // The run's last snapshot; any thread (the live line is drawn off the main queue).
    RunSnapshot runSnapshot() const;

    // Rewrites the progress line with `text`.
    void progressLine(const std::string& line);
    // Ends the progress line so that further output starts on a fresh line.
    void endProgressLine();
    // Prints a message on a line of its own.
    void message(const std::string& text);

    // What the view was last given, for the front end to print or return.
    const std::string& hintsTitle() const { return hintsTitle_; }
    const std::vector<UserHintRow>& hintRows() const { return hintRows_; }
    const std::vector<std::string>& warnings() const { return warnings_; }
    const std::string& connectionInfo() const { return connectionInfo_; }

    // The progress line's text: "top – bottom [####......]  40%".
    static std::string formatPanel(const std::string& top, const std::string& bottom, int progress);

  private:
    std::FILE* out_;
    bool terminal_;
    bool lineOpen_ = false;
    std::string lastLine_;
    std::string top_;
    std::string bottom_;
    int progress_ = 0;
    std::string hintsTitle_;
    std::vector<UserHintRow> hintRows_;
    std::vector<std::string> warnings_;
    std::string connectionInfo_;
    mutable std::mutex snapshotMutex_;
    RunSnapshot snapshot_;  // guarded by snapshotMutex_
};

}  // namespace ratemark
