/*
 * Small helpers shared by the screens: language texts fetched through DeviceInfoHelper and
 * converted from std::string, a light font applied recursively to a widget tree, and spoken
 * announcements sent through Qt's accessibility events.
 */
#include "ui/UiText.h"

#include <QAccessible>
#include <QFont>
#include <QFontDatabase>
#include <QWidget>

#include "host/DeviceInfoHelper.h"

namespace ratemark::ui {

QString languageText(const char* key) {
    return QString::fromStdString(DeviceInfoHelper::getLanguageText(key));
}

QString languageTextReversed(const char* key) {
    return QString::fromStdString(DeviceInfoHelper::getLanguageText(key, true));
}

QString lightFontFamily() {
    // The family is looked up once, on the first call, and then cached for the life of the
    // process; a font installed afterwards is not picked up. The first of "Exo 2", "Exo2" and
    // "Lato" found wins, and the result is empty when none is installed.
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* name : {"Exo 2", "Exo2", "Lato"}) {
            if (families.contains(QString::fromLatin1(name))) return QString::fromLatin1(name);
        }
        return QString();
    }();
    return family;
}

void setupFontsForView(QWidget* view, bool andSubViews) {
    if (view == nullptr) return;
    QFont font = view->font();
    const QString family = lightFontFamily();
    // With no family found, each widget keeps its own family and only the weight becomes light;
    // the point size is never changed.
    if (!family.isEmpty()) font.setFamily(family);
    font.setWeight(QFont::Light);
    view->setFont(font);
    if (!andSubViews) return;
    // Only direct children are visited, and each one recurses, so every widget in the tree is set
    // exactly once.
    for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        setupFontsForView(child, true);
    }
}

void speakString(const QString& text, QObject* fromElement) {
    if (fromElement == nullptr || text.isEmpty()) return;
    // Qt 6.4 has no announcement event: an alert carrying the text as the
    // element's description is what screen readers speak.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(fromElement);
    if (iface == nullptr) return;
    // Only widgets get the text as their description; another QObject still raises the alert, with
    // whatever description it already has.
    if (auto* widget = qobject_cast<QWidget*>(fromElement)) widget->setAccessibleDescription(text);
    QAccessibleEvent event(iface, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

}  // namespace ratemark::ui
