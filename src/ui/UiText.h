#pragma once

#include <QString>

class QObject;
class QWidget;

namespace ratemark::ui {

// The text of `key` in the current language (the key itself when missing).
QString languageText(const char* key);
// The text of `key` in the other language (announcements of the update and error screens).
QString languageTextReversed(const char* key);

// The light face every screen uses: "Exo2-Light" when installed, else a light
// face of an installed family (Lato Light), else the default family.
QString lightFontFamily();
// Gives `view` the light face at its own point size; with `andSubViews`, every
// widget below it too.
void setupFontsForView(QWidget* view, bool andSubViews);

// Asks assistive technology to announce `text`, raised from `fromElement`
// (the focused element of the screen's window; the window itself when null).
void speakString(const QString& text, QObject* fromElement);

}  // namespace ratemark::ui
