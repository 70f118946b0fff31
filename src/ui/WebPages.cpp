/*
 * Maps each WebPage to its address and opens it. It uses a replaceable opener when one is
 * installed and the desktop's URL handler otherwise. openWebPage reads the language from the
 * shared program state and passes it to webPageUrl. setWebPageOpener swaps the opener under the
 * same mutex that openWebPage takes, so the two may run on different threads.
 */
#include "ui/WebPages.h"

#include <QDesktopServices>
#include <QString>
#include <mutex>

#include "state/ProgramGlobalVars.h"

namespace ratemark::ui {

namespace {

// Deployment settings: the service's web pages. Documented in README.md.
constexpr const char* kProductSitePl = "https://ratemark.norvale.example/";
constexpr const char* kProductSiteEn = "https://ratemark.norvale.example/en/";
constexpr const char* kOperatorSite = "https://www.norvale.example/";
constexpr const char* kPrivacyPolicy = "https://ratemark.norvale.example/polityka-prywatnosci/";
constexpr const char* kResultDetailsPl = "https://ratemark.norvale.example/wyniki/";
constexpr const char* kResultDetailsEn = "https://ratemark.norvale.example/en/results/";
constexpr const char* kInstallerDownload =
    "https://ratemark.norvale.example/pobierz/ratemark-linux.tar.gz";

// opener() does no locking of its own, so every read or write of the stored opener goes through
// this mutex.
std::mutex openerMutex;
WebPageOpener& opener() {
    static WebPageOpener instance;
    return instance;
}

}  // namespace

QUrl webPageUrl(WebPage page, const std::string& lang) {
    // Only an exact "pl" picks the Polish pages; any other value, including an empty string or
    // "PL", gets the English ones.
    const bool pl = lang == "pl";
    switch (page) {
        case WebPage::productSite:
            return QUrl(QString::fromLatin1(pl ? kProductSitePl : kProductSiteEn));
        case WebPage::operatorSite:
            return QUrl(QString::fromLatin1(kOperatorSite));
        case WebPage::privacyPolicy:
            return QUrl(QString::fromLatin1(kPrivacyPolicy));
        case WebPage::resultDetails:
            return QUrl(QString::fromLatin1(pl ? kResultDetailsPl : kResultDetailsEn));
        case WebPage::installerDownload:
            return QUrl(
                QStringLiteral("%1?nc=%2")
                    .arg(QString::fromLatin1(kInstallerDownload),
                         QString::fromStdString(ProgramGlobalVars::getAlphaNumericString(16))));
    }
    // Reached only for a value outside the listed enumerators, and it yields an empty QUrl.
    return {};
}

void openWebPage(WebPage page) {
    const QUrl url = webPageUrl(page, ProgramGlobalVars::sharedInstance().lang.get());
    // The opener is copied out under the lock and called after the lock is released. An opener
    // that itself calls setWebPageOpener therefore does not deadlock, and a slow opener does not
    // hold up a concurrent swap.
    WebPageOpener custom;
    {
        std::lock_guard lock(openerMutex);
        custom = opener();
    }
    // An empty std::function tests false, so after an empty replacement control falls through to
    // QDesktopServices.
    if (custom) {
        custom(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

WebPageOpener setWebPageOpener(WebPageOpener replacement) {
    std::lock_guard lock(openerMutex);
    WebPageOpener previous = std::move(opener());
    opener() = std::move(replacement);
    return previous;
}

}  // namespace ratemark::ui
