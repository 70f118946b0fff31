#pragma once

class QString;
class QWidget;

namespace ratemark::ui {

// Announces `text` from the element that has keyboard focus in the screen's
// window (the screen itself when nothing there has focus). Posted, so that it
// runs once the screen is shown.
void announceFromFocus(QWidget* screen, const QString& text);

}  // namespace ratemark::ui
