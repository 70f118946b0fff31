#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QCursor>
#include <QString>
#include <optional>

namespace ratemark::ui {

// Round outlined text button (the start button). A real button: clicked(),
// the space bar, keyboard focus; it changes colour under the mouse.
class CircleButton final : public QAbstractButton {
    Q_OBJECT
  public:
    explicit CircleButton(QWidget* parent = nullptr);

    // Sets the text (also the accessible name) and repaints.
    void setButtonText(const QString& text);
    const QString& actText() const { return actText_; }

    // Colour while the mouse is over the button (default: hover); applies at once when it is.
    void setMouseEnterColor(const QColor& color);
    // Colour otherwise; also becomes the colour in use when the mouse is out (default: navy).
    void setMouseExitColor(const QColor& color);
    QColor mouseEnterColor() const { return mouseEnterColor_; }
    QColor mouseExitColor() const { return mouseExitColor_; }
    // The colour the circle and text are painted in now.
    QColor actColor() const { return actColor_; }
    bool isMouseIn() const { return isMouseIn_; }

    // Pointing hand under the mouse when enabled (the default), else the arrow.
    void setCursorEnabled(bool enabled) { cursorEnabled_ = enabled; }
    bool cursorEnabled() const { return cursorEnabled_; }
    // A cursor that replaces both over the whole button; unset by default.
    void setButtonCursor(const QCursor& cursor);
    const std::optional<QCursor>& buttonCursor() const { return cursor_; }

    QSize sizeHint() const override { return {120, 120}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    std::optional<QCursor> cursor_;
    bool isMouseIn_ = false;
    QColor mouseEnterColor_;
    QColor mouseExitColor_;
    QString actText_;
    QColor actColor_;
    bool cursorEnabled_ = true;
};

}  // namespace ratemark::ui
