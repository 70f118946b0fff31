#pragma once

#include <QWidget>

namespace ratemark {
class SessionController;
}

namespace ratemark::ui {

// Web pages that buttons open in the default browser. Their addresses are
// deployment settings kept in one place (WebPages.cpp).
enum class WebPage {
    productSite,        // web-site menu button
    operatorSite,       // offer-for-providers screen
    privacyPolicy,      // fifth label of the privacy notice
    resultDetails,      // after-test link of the measurement screen
    installerDownload,  // update screen ("%@?nc=%@" with a random suffix)
};

// What a screen may ask of the window that holds it. The main window
// implements it; widget tests may pass a recording fake.
class ScreenHost {
public:
    virtual ~ScreenHost() = default;
    // Shows the screen at `index` (calls its viewWillAppear).
    virtual void selectTab(int index) = 0;
    virtual int selectedTab() const = 0;
    // Highlights menu button 0..3, any other value none.
    virtual void setMenuTab(int tab) = 0;
    virtual void setMenuActive(bool active) = 0;
    virtual void setMinimizeBtnEnabled(bool enabled) = 0;
    // The toolkit-free session controller (start-up sequence, run).
    virtual ratemark::SessionController& session() = 0;
    virtual void openWebPage(WebPage page) = 0;
};

// One full-window screen of the main window's stack.
class Screen : public QWidget {
    Q_OBJECT
public:
    explicit Screen(ScreenHost& host, QWidget* parent = nullptr) : QWidget(parent), host_(host) {}

    // Each time the screen becomes the selected one: menu state, texts that
    // change, announcements.
    virtual void viewWillAppear() {}
    // Re-reads every label from the text tables.
    virtual void reloadLanguageTexts() {}

protected:
    ScreenHost& host() const { return host_; }

private:
    ScreenHost& host_;
};

}  // namespace ratemark::ui
