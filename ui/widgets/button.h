#pragma once

#include <QPushButton>

#include "ui/widgets/focus_mark.h"

namespace orva {

// The three button looks of the theme, drawn by hand so they look alike on every platform:
// filled (accent background, dark bold label), outlined (thin light outline, light label) and flat
// (no background, accent label). All have corner radius 12; disabled buttons fade out. A busy button
// ("Ищем…") looks disabled and cannot be pressed, but keeps the keyboard focus it has.
class Button : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(bool focusMarked READ focusMarked)
public:
    enum class Kind { filled, outlined, flat };

    Button(Kind kind, const QString& text, QWidget* parent = nullptr);

    Kind kind() const { return _kind; }
    // A filled button in other colours (the remove dialog's red "Продолжить" with its white label).
    void setColors(const QColor& background, const QColor& foreground);
    QColor background() const;
    QColor foreground() const;
    void setTextIfChanged(const QString& text);
    void setBusy(bool busy);
    bool busy() const { return _busy; }
    bool focusMarked() const { return _mark.shown(this); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool usable() const { return isEnabled() && !_busy; }

    Kind _kind;
    QColor _background;
    QColor _foreground;
    bool _busy = false;
    FocusMark _mark;
};

}  // namespace orva
