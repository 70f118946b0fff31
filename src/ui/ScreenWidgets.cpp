/*
 * Creates the screens' buttons and labels with the same settings everywhere. Each widget is
 * parented to the given widget, so Qt's object tree owns it; addTextLabel also puts its label into
 * the layout it is given.
 */
#include "ui/ScreenWidgets.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace ratemark::ui {

QPushButton* makeButton(QWidget* parent, const QString& objectName) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton* makeLinkButton(QWidget* parent, const QString& objectName, bool leftAligned) {
    auto* button = makeButton(parent, objectName);
    button->setFlat(true);
    button->setStyleSheet(leftAligned ? QStringLiteral("text-decoration: underline; text-align: left;")
                                      : QStringLiteral("text-decoration: underline;"));
    return button;
}

QPushButton* makeFocusButton(QWidget* parent, const QString& objectName) {
    // Built directly rather than through makeButton, so it keeps the default cursor instead of the
    // hand.
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    // StrongFocus lets both Tab and a click focus the button, even though its style sheet hides
    // every visible sign of focus.
    button->setFocusPolicy(Qt::StrongFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; outline: none; }"));
    return button;
}

QLabel* addTextLabel(QBoxLayout* layout, QWidget* parent, const QString& objectName) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    layout->addWidget(label);
    return label;
}

void keepLabelsPlain(QWidget* root) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        // Labels already set to RichText or PlainText keep their format; only AutoText, where Qt
        // guesses markup from the content, is forced to plain.
        if (label->textFormat() == Qt::AutoText) label->setTextFormat(Qt::PlainText);
    }
}

QLabel* makePublisherCaption(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("publisherCaptionLbl"));
    return label;
}

}  // namespace ratemark::ui
