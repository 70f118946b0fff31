#pragma once

#include <QString>

class QLabel;

namespace ratemark::ui {

// Caption of the title bar naming the operator of the measurement service.
QString operatorCaption();

// The small publisher caption of the information, before-test, measurement,
// privacy and location screens: hidden for the Polish localisation, otherwise
// shown centred in a 10-point italic system font. Call it after
// setupFontsForView, which would replace the face.
void setupPublisherCaption(QLabel* label);

}  // namespace ratemark::ui
