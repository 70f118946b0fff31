#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace ratemark::ui {

// Caption of the title bar naming the operator of the measurement service.
QString operatorCaption();

// The small publisher caption of the information, before-test, measurement,
// privacy and location screens: hidden for the Polish localisation, otherwise
// shown centred in a 10-point italic system font. Call it after
// setupFontsForView, which would replace the face.
void setupPublisherCaption(QLabel* label);

// The small product logo in the top-left corner of a screen ("smallLogo").
QLabel* addSmallLogo(QWidget* screen);

}  // namespace ratemark::ui
