/*
 * Holds the screen in a QPointer while the announcement is queued, so a screen deleted before the
 * event loop gets to it announces nothing.
 */
#include "ui/ScreenAnnouncer.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "ui/UiText.h"

namespace ratemark::ui {

void announceFromFocus(QWidget* screen, const QString& text) {
    if (screen == nullptr) return;
    QPointer<QWidget> guard(screen);
    QMetaObject::invokeMethod(
        screen,
        [guard, text] {
            if (!guard) return;
            QWidget* focused = QApplication::focusWidget();
            // Focus in another window does not count; in that case the screen itself is the source
            // of the speech.
            const bool sameWindow = focused != nullptr && focused->window() == guard->window();
            speakString(text, sameWindow ? focused : guard.data());
        },
        Qt::QueuedConnection);
}

}  // namespace ratemark::ui
