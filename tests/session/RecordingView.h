#pragma once

// A SessionView that remembers what it was shown. Its calls arrive on the main
// queue; read it after mainBarrier() so every posted update has run.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "session/SessionView.h"

namespace ratemark::testing {

class RecordingView final : public SessionView {
public:
    void showScreen(SessionScreen screen) override { add([&] { screens.push_back(screen); }); }
    void setMenuActive(bool active) override { add([&] { menuActive.push_back(active); }); }
    void setInfoPanelValues(const std::optional<std::string>& top, const std::optional<std::string>& bottom,
                            int progress) override {
        add([&] {
            if (top) panelTop = *top;
            if (bottom) panelBottom = *bottom;
            progressValues.push_back(progress);
        });
    }
    void showWarning(const std::string& title, const std::string& text) override {
        add([&] { warnings.push_back(title + "|" + text); });
    }
    void setStartButtonReady(bool ready) override { add([&] { startReady.push_back(ready); }); }
    void setConnectionInfo(const std::string& text) override { add([&] { connectionInfo = text; }); }
    void setUserHints(const std::string& title, const std::vector<UserHintRow>& rows, bool details) override {
        add([&] {
            hintsTitle = title;
            hintRows = rows;
            detailsAvailable = details;
        });
    }

    std::vector<SessionScreen> screens;
    std::vector<bool> menuActive;
    std::string panelTop, panelBottom;
    std::vector<int> progressValues;
    std::vector<std::string> warnings;
    std::vector<bool> startReady;
    std::string connectionInfo;
    std::string hintsTitle;
    std::vector<UserHintRow> hintRows;
    bool detailsAvailable = false;
    bool offMainQueue = false;  // some update did not arrive on the main queue

private:
    template <typename Fn>
    void add(Fn&& fn) {
        if (!dispatch::main()->isCurrent()) offMainQueue = true;
        fn();
    }
};

// Waits until every job posted to the main queue so far has run.
inline void mainBarrier() { dispatch::main()->sync([] {}); }

}  // namespace ratemark::testing
