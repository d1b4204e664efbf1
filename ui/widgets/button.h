#pragma once

#include <QPushButton>

namespace orva {

// The three button looks of the theme, drawn by hand so they look alike on every platform:
// filled (accent background, dark bold label), outlined (thin light outline, light label) and flat
// (no background, accent label). All have corner radius 12; disabled buttons fade out.
class Button : public QPushButton {
    Q_OBJECT
public:
    enum class Kind { filled, outlined, flat };

    Button(Kind kind, const QString& text, QWidget* parent = nullptr);

    Kind kind() const { return _kind; }
    // A filled button in other colours (the remove dialog's red "Продолжить" with its white label).
    void setColors(const QColor& background, const QColor& foreground);
    QColor background() const;
    QColor foreground() const;
    void setTextIfChanged(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Kind _kind;
    QColor _background;
    QColor _foreground;
    bool _keyboardFocus = false;
};

}  // namespace orva
