/*
 * Builds the measurement screen at a fixed size and moves it between two layouts. The constructor
 * gives every widget absolute geometry, loads the texts, applies the light font and starts in the
 * before-tests layout with the test-again button hidden. During a run, setTestStatus, the graph
 * feeders and the result-label setters update the widgets. rearrangeViewsAfterTests then moves the
 * columns, logo, caption and after-test lines to their after-run origins and swaps which group of
 * widgets is visible. Vertical places are given as origins that grow upwards, so a lower line has
 * a smaller origin, and ScreenLayout turns each one into a Qt top.
 */
#include "ui/TestViewController.h"

#include <QLabel>
#include <QPushButton>

#include "session/SessionController.h"
#include "ui/Tabs.h"
#include "state/ProgramGlobalVars.h"
#include "ui/Branding.h"
#include "ui/Images.h"
#include "ui/ScreenLayout.h"
#include "ui/ScreenWidgets.h"
#include "ui/SpeedGraph.h"
#include "ui/SpeedIndicator.h"
#include "ui/UiText.h"
#include "ui/WebPages.h"

namespace ratemark::ui {

namespace {

using View = ScreenLayout::ResultView;

// The three columns are 240 wide at x 80, 380 and 680, leaving a 60 px gap between them.
constexpr int kColumnWidth = 240;
constexpr int kColumnLeft[] = {80, 380, 680};
constexpr int kHeaderHeight = 26;
constexpr int kSubHeaderHeight = 18;
constexpr int kValueHeight = 36;
constexpr int kAfterTestLabelHeight = 22;
constexpr int kTestAgainHeight = 50;
constexpr int kLargeLogoHeight = 120;
constexpr int kCaptionHeight = 16;
// These key arrays are indexed in Column order (ping, download, upload) and must stay in step with
// that enum.
constexpr const char* kHeaderKeys[] = {"Ping", "Download", "Upload"};
constexpr const char* kSubHeaderKeys[] = {"Opoznienia", "PredkoscPobierania", "PredkoscWysylania"};
constexpr const char* kAfterTestKeys[] = {"PoTescie1", "PoTescie2", "PoTescie3"};
// In place of the second when the history could not take the result.
constexpr const char* kNotSavedKey = "PoTescieNieZapisano";
// Where the publisher caption sits while the gauge is on screen.
constexpr int kCaptionHomeOrigin = 8;

int top(int origin, int height) {
    return ScreenLayout::topFromOrigin(origin, height);
}

// The new label is owned by `parent` through Qt's parent-child tree; only its alignment, name and
// point size are set here.
QLabel* makeLabel(QWidget* parent, const QString& name, int pointSize) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    return label;
}

// Only the vertical position changes, and it is computed from the widget's current height, so a
// widget must be resized before it is moved.
void moveTo(QWidget* view, int origin) {
    view->move(view->x(), top(origin, view->height()));
}

}  // namespace

TestViewController::TestViewController(ScreenHost& host, QWidget* parent) : Screen(host, parent) {
    setFixedSize(ScreenLayout::kScreenWidth, ScreenLayout::kScreenHeight);

    smallLogo_ = addSmallLogo(this);

    largeLogo_ = new QLabel(this);
    largeLogo_->setObjectName(QStringLiteral("largeLogo"));
    largeLogo_->setAlignment(Qt::AlignCenter);
    largeLogo_->setPixmap(uiPixmap("logo_large", QSize(360, kLargeLogoHeight)));
    // At x 320 and 360 wide, the logo shares the horizontal centre x = 500 with the server button,
    // the gauge and the test-again button.
    largeLogo_->setGeometry(320, 0, 360, kLargeLogoHeight);

    testServerBtn_ = new QPushButton(this);
    testServerBtn_->setObjectName(QStringLiteral("testServerBtn"));
    testServerBtn_->setFlat(true);
    // The server button only displays the server name; because it is disabled, clicks on it do
    // nothing.
    testServerBtn_->setEnabled(false);
    testServerBtn_->setGeometry(300, 20, 400, 30);

    // A focus target for screen readers over the gauge: no role, no ring.
    focusBtn_ = makeFocusButton(this, QStringLiteral("testViewFocusBtn"));
    // The focus button and the gauge cover the same rectangle. The gauge is created later, so it
    // is drawn on top.
    focusBtn_->setGeometry(300, 60, 400, 400);

    speedIndicator_ = new SpeedIndicator(this);
    speedIndicator_->setObjectName(QStringLiteral("speedIndicator"));
    speedIndicator_->setGeometry(300, 60, 400, 400);
    // Mouse events pass through the gauge to the focus button beneath it.
    speedIndicator_->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The names are in Column order and yield object names such as "pingHeaderLbl" and "pingLbl".
    const char* names[] = {"ping", "download", "upload"};
    for (int c = 0; c < columnCount; ++c) {
        const QString name = QString::fromLatin1(names[c]);
        headers_[c] = makeLabel(this, name + QStringLiteral("HeaderLbl"), 17);
        // The labels are sized before placement because moveTo uses their height. Their y stays at
        // 0 until placeColumns runs.
        headers_[c]->resize(kColumnWidth, kHeaderHeight);
        subHeaders_[c] = makeLabel(this, name + QStringLiteral("SubHeaderLbl"), 10);
        subHeaders_[c]->resize(kColumnWidth, kSubHeaderHeight);
        values_[c] = makeLabel(this, name + QStringLiteral("Lbl"), 24);
        values_[c]->resize(kColumnWidth, kValueHeight);
        values_[c]->setText(QStringLiteral("-"));
        for (QLabel* label : {headers_[c], subHeaders_[c], values_[c]})
            label->move(kColumnLeft[c], label->y());
    }

    downloadSpeedGraph_ = new SpeedGraph(this);
    downloadSpeedGraph_->setObjectName(QStringLiteral("downloadSpeedGraph"));
    // Only the download and upload columns get a graph, 56 px tall at y 556 under their column;
    // ping has none.
    downloadSpeedGraph_->setGeometry(kColumnLeft[download], 556, kColumnWidth, 56);
    uploadSpeedGraph_ = new SpeedGraph(this);
    uploadSpeedGraph_->setObjectName(QStringLiteral("uploadSpeedGraph"));
    uploadSpeedGraph_->setGeometry(kColumnLeft[upload], 556, kColumnWidth, 56);

    for (std::size_t i = 0; i < afterTestLabels_.size(); ++i) {
        // arg(i + 1) numbers the labels from 1, giving "afterTestLbl1" to "afterTestLbl3".
        afterTestLabels_[i] = makeLabel(this, QStringLiteral("afterTestLbl%1").arg(i + 1), 12);
        afterTestLabels_[i]->resize(ScreenLayout::kScreenWidth - 200, kAfterTestLabelHeight);
        afterTestLabels_[i]->move(100, 0);
    }
    resultLinkLbl_ = makeLabel(this, QStringLiteral("resultLinkLbl"), 12);
    resultLinkLbl_->resize(ScreenLayout::kScreenWidth - 200, kAfterTestLabelHeight);
    resultLinkLbl_->move(100, 0);
    // Rich text turns the anchor into a live link. Its href is ignored: activating it always opens
    // the result-details page through the host.
    resultLinkLbl_->setTextFormat(Qt::RichText);
    resultLinkLbl_->setCursor(Qt::PointingHandCursor);
    connect(resultLinkLbl_, &QLabel::linkActivated, this,
            [this](const QString&) { this->host().openWebPage(WebPage::resultDetails); });

    testAgainBtn_ = makeButton(this, QStringLiteral("testAgainBtn"));
    testAgainBtn_->setGeometry(400, 0, 200, kTestAgainHeight);
    connect(testAgainBtn_, &QPushButton::clicked, this, &TestViewController::testAgainBtnClicked);

    publisherCaptionLbl_ = makePublisherCaption(this);
    publisherCaptionLbl_->setGeometry(0, top(kCaptionHomeOrigin, kCaptionHeight),
                                      ScreenLayout::kScreenWidth, kCaptionHeight);

    // The texts are loaded before the font pass. The caption is styled after it, so any font
    // setupPublisherCaption sets is not overwritten by setupFontsForView.
    reloadLanguageTexts();
    setupFontsForView(this, true);
    setupPublisherCaption(publisherCaptionLbl_);
    rearrangeViewsBeforeTests();
    setTestAgainHidden(true);
}

void TestViewController::viewWillAppear() {
    reloadLanguageTexts();
    host().setMenuTab(testMenuTab);
    host().setMenuActive(false);
}

void TestViewController::reloadLanguageTexts() {
    for (int c = 0; c < columnCount; ++c) {
        headers_[c]->setText(languageText(kHeaderKeys[c]));
        subHeaders_[c]->setText(languageText(kSubHeaderKeys[c]));
    }
    for (std::size_t i = 0; i < afterTestLabels_.size(); ++i)
        afterTestLabels_[i]->setText(languageText(i == 1 && !historySaved_ ? kNotSavedKey : kAfterTestKeys[i]));
    const QString address =
        webPageUrl(WebPage::resultDetails, ProgramGlobalVars::sharedInstance().lang.get())
            .toString();
    // %1 is used for both the href and the visible text, because arg fills every %1. Escaping
    // keeps characters such as & from breaking the markup.
    resultLinkLbl_->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(address.toHtmlEscaped()));
    testAgainBtn_->setText(languageText("Ponownie").toUpper());
    testAgainBtn_->setAccessibleName(languageText("PonownieWykonajPomiar"));
    focusBtn_->setAccessibleName(languageText("CentralnaCzesc"));
    showServerName();
}

void TestViewController::setHistorySaved(bool saved) {
    historySaved_ = saved;
    // Reloads all texts so the second after-test line switches at once, even while it is on
    // screen.
    reloadLanguageTexts();
}

void TestViewController::setTestStatusText(const QString& text) {
    // Resets the arc, progress and unit so the waiting gauge shows nothing but `text`.
    speedIndicator_->setMode(SpeedIndicator::MODE_WAITING());
    speedIndicator_->setSpeedAngle(0.0f);
    speedIndicator_->setProgress(0);
    speedIndicator_->setUnitText(QString());
    speedIndicator_->setValueText(text);
}

void TestViewController::setTestStatus(int progressPercent, double angle, const QString& value,
                                       const QString& unit, int mode) {
    speedIndicator_->setProgress(progressPercent);
    speedIndicator_->setSpeedAngle(static_cast<float>(angle));
    speedIndicator_->setValueText(value);
    speedIndicator_->setUnitText(unit);
    speedIndicator_->setMode(mode);
}

void TestViewController::clearGraphs() {
    downloadSpeedGraph_->clearView();
    uploadSpeedGraph_->clearView();
}

void TestViewController::addDownloadGraphValue(double kbps) {
    // Converts kbit/s to Mb/s: for example, 25000 kbit/s becomes a bar value of 25.
    downloadSpeedGraph_->addValue(kbps / 1000.0);
}

void TestViewController::addUploadGraphValue(double kbps) {
    uploadSpeedGraph_->addValue(kbps / 1000.0);
}

void TestViewController::setPingLabel(const QString& text, bool visible) {
    values_[ping]->setText(text);
    // Only the ping value can be hidden by the caller; the download and upload setters always show
    // their label.
    values_[ping]->setVisible(visible);
}

void TestViewController::setDownloadResultLabel(const QString& text) {
    values_[download]->setText(text);
    values_[download]->show();
}

void TestViewController::setUploadResultLabel(const QString& text) {
    values_[upload]->setText(text);
    values_[upload]->show();
}

void TestViewController::rearrangeViewsBeforeTests() {
    placeColumns(*ScreenLayout::originBeforeTests(View::headers),
                 *ScreenLayout::originBeforeTests(View::subHeaders),
                 *ScreenLayout::originBeforeTests(View::values));
    // The caption goes back under the gauge, out of its way.
    moveTo(publisherCaptionLbl_, kCaptionHomeOrigin);
    setAfterTestVisible(false);
    // Both graphs start hidden; showTestPart reveals each one as its phase begins.
    downloadSpeedGraph_->hide();
    uploadSpeedGraph_->hide();
    showServerName();
    speedIndicator_->setMode(SpeedIndicator::MODE_WAITING());
    // Focus goes to the focus button over the gauge, so a screen reader starts at the middle of
    // the screen.
    focusBtn_->setFocus(Qt::OtherFocusReason);
}

void TestViewController::rearrangeViewsAfterTests() {
    placeColumns(*ScreenLayout::originAfterTests(View::headers),
                 *ScreenLayout::originAfterTests(View::subHeaders),
                 *ScreenLayout::originAfterTests(View::values));
    moveTo(testAgainBtn_, *ScreenLayout::originAfterTests(View::testAgainButton));
    moveTo(largeLogo_, *ScreenLayout::originAfterTests(View::largeLogo));
    moveTo(publisherCaptionLbl_, *ScreenLayout::originAfterTests(View::publisherCaption));
    placeAfterTestLabels(*ScreenLayout::originAfterTests(View::firstAfterTestLabel));
    // The after-test lines have just been placed; reloading their texts also picks up the current
    // history state and server name.
    reloadLanguageTexts();
    setAfterTestVisible(true);
}

void TestViewController::showTestPart(bool upload) {
    (upload ? uploadSpeedGraph_ : downloadSpeedGraph_)->show();
}

bool TestViewController::isTestAgainVisible() const {
    // isHidden reflects only the button's own hidden flag, so this stays true while the whole
    // screen is off-stack, as long as the button was not hidden itself.
    return !testAgainBtn_->isHidden();
}

void TestViewController::pressTestAgain() {
    // click() emits clicked, so this takes the same path as a real press and ends in
    // testAgainBtnClicked. It has no effect while the button is disabled.
    testAgainBtn_->click();
}

void TestViewController::setTestAgainHidden(bool hidden) {
    testAgainBtn_->setHidden(hidden);
}

void TestViewController::testAgainBtnClicked() {
    // A new test starts by re-running the application start-up through the session.
    host().session().startup().initApplication();
}

void TestViewController::placeColumns(int headersOrigin, int subHeadersOrigin, int valuesOrigin) {
    for (int c = 0; c < columnCount; ++c) {
        moveTo(headers_[c], headersOrigin);
        moveTo(subHeaders_[c], subHeadersOrigin);
        moveTo(values_[c], valuesOrigin);
    }
}

void TestViewController::placeAfterTestLabels(int firstOrigin) {
    // The others follow the first downwards, one line apart.
    int origin = firstOrigin;
    for (QLabel* label : afterTestLabels_) {
        moveTo(label, origin);
        origin -= kAfterTestLabelHeight;
    }
    moveTo(resultLinkLbl_, origin);
}

void TestViewController::showServerName() {
    // The name is read from the shared program state each time, so the button follows any server
    // change at the next text reload.
    testServerBtn_->setText(
        QString::fromStdString(ProgramGlobalVars::sharedInstance().getTestServerName()));
}

void TestViewController::setAfterTestVisible(bool visible) {
    // The after-test group and the gauge group are always shown as opposites, so exactly one of
    // the two is on screen.
    for (QLabel* label : afterTestLabels_) label->setVisible(visible);
    resultLinkLbl_->setVisible(visible);
    testAgainBtn_->setVisible(visible);
    largeLogo_->setVisible(visible);
    speedIndicator_->setVisible(!visible);
    testServerBtn_->setVisible(!visible);
    smallLogo_->setVisible(!visible);
    focusBtn_->setVisible(!visible);
}

}  // namespace ratemark::ui
