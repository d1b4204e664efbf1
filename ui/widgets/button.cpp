#include "button.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "button_keys.h"
#include "theme.h"

namespace orva {

namespace {
constexpr int buttonHeight = 40;
constexpr int padding = 24;
constexpr double radius = 12;
}  // namespace

Button::Button(Kind kind, const QString& text, QWidget* parent) : QPushButton(text, parent), _kind(kind) {
    switch (kind) {
        case Kind::filled:
            _background = OrvaTheme::accent();
            _foreground = OrvaTheme::onAccent();
            setFont(OrvaTheme::font(15, QFont::Bold));
            break;
        case Kind::outlined:
            _foreground = OrvaTheme::text();
            setFont(OrvaTheme::font(14, QFont::Medium));
            break;
        case Kind::flat:
            _foreground = OrvaTheme::accent();
            setFont(OrvaTheme::font(14, QFont::Medium));
            break;
    }
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setAutoDefault(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Button::setColors(const QColor& background, const QColor& foreground) {
    _background = background;
    _foreground = foreground;
    update();
}

QColor Button::background() const {
    if (_kind != Kind::filled) return Qt::transparent;
    return isEnabled() ? _background : OrvaTheme::withAlpha(OrvaTheme::text(), 0.12);
}

QColor Button::foreground() const {
    return isEnabled() ? _foreground : OrvaTheme::withAlpha(OrvaTheme::text(), 0.38);
}

void Button::setTextIfChanged(const QString& text) {
    if (text != this->text()) setText(text);
}

QSize Button::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + 2 * padding, buttonHeight};
}

QSize Button::minimumSizeHint() const {
    return sizeHint();
}

void Button::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);

    painter.fillPath(shape, background());
    if (_kind == Kind::outlined) painter.strokePath(shape, QPen(OrvaTheme::outline(), 1));
    // The state layer: the label colour laid thinly over the button while hovered, pressed or focused.
    if (isEnabled()) {
        double overlay = 0;
        if (isDown())
            overlay = 0.12;
        else if (_keyboardFocus)
            overlay = 0.12;
        else if (underMouse())
            overlay = 0.08;
        if (overlay > 0) painter.fillPath(shape, OrvaTheme::withAlpha(_foreground, overlay));
    }
    if (_keyboardFocus) painter.strokePath(shape, QPen(OrvaTheme::withAlpha(OrvaTheme::text(), 0.6), 1.5));

    painter.setPen(foreground());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void Button::focusInEvent(QFocusEvent* event) {
    _keyboardFocus = isKeyboardFocus(event);
    QPushButton::focusInEvent(event);
}

void Button::focusOutEvent(QFocusEvent* event) {
    _keyboardFocus = false;
    QPushButton::focusOutEvent(event);
}

void Button::keyPressEvent(QKeyEvent* event) {
    if (!clickOnEnter(this, event)) QPushButton::keyPressEvent(event);
}

}  // namespace orva
