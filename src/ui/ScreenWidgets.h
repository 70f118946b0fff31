#pragma once

#include <QString>

class QBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace ratemark::ui {

// The widgets the screens are built from, set up alike everywhere. Object
// names are what tests and screen readers find them by.

// A push button with the hand cursor.
QPushButton* makeButton(QWidget* parent, const QString& objectName);

// A flat, underlined text button that reads as a link; `leftAligned` for one
// that continues a column of text.
QPushButton* makeLinkButton(QWidget* parent, const QString& objectName, bool leftAligned = false);

// A focus target for screen readers only: flat, frameless, no focus ring.
QPushButton* makeFocusButton(QWidget* parent, const QString& objectName);

// A word-wrapped label added to `layout`.
QLabel* addTextLabel(QBoxLayout* layout, QWidget* parent, const QString& objectName);

// Every label under `root` shows its text as it is: a server's or operator's
// name must not be read as markup. Labels made rich on purpose stay rich.
void keepLabelsPlain(QWidget* root);

// The small publisher caption ("publisherCaptionLbl"); setupPublisherCaption
// gives it its text and face.
QLabel* makePublisherCaption(QWidget* parent);

}  // namespace ratemark::ui
