/*
 * Supplies the fixed operator and publisher names and places the same small logo in the top-left
 * corner of a screen. The publisher caption's visibility follows the language held in
 * ProgramGlobalVars at the moment of the call.
 */
#include "ui/Branding.h"

#include <QApplication>
#include <QFont>
#include <QLabel>

#include "state/ProgramGlobalVars.h"
#include "ui/Images.h"

namespace ratemark::ui {

namespace {
// Names, not sentences: the same in every language.
constexpr const char* kOperatorName = "Norvale";
constexpr const char* kPublisherName = "\u00a9 Norvale";
}  // namespace

QString operatorCaption() {
    return QString::fromUtf8(kOperatorName);
}

void setupPublisherCaption(QLabel* label) {
    if (label == nullptr) return;
    label->setText(QString::fromUtf8(kPublisherName));
    label->setAlignment(Qt::AlignCenter);
    QFont font = QApplication::font();
    font.setPointSize(10);
    font.setItalic(true);
    label->setFont(font);
    // The language is read once, here. A later language change leaves the visibility as it was
    // until the caption is set up again.
    label->setVisible(ProgramGlobalVars::sharedInstance().lang.get() != "pl");
}

QLabel* addSmallLogo(QWidget* screen) {
    auto* logo = new QLabel(screen);
    logo->setObjectName(QStringLiteral("smallLogo"));
    logo->setPixmap(uiPixmap("logo_small", QSize(160, 48)));
    logo->setGeometry(30, 20, 160, 48);
    return logo;
}

}  // namespace ratemark::ui
