/*
 * Draws the theme's buttons by hand: the constructor fixes colours and font by kind, background
 * and foreground fade them while disabled or busy, and paintEvent lays fill, outline, state layer,
 * focus ring and label in that order. Busy blocks presses while the button stays enabled, so it
 * keeps its focus.
 */
#include "ui/widgets/button.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/theme.h"
#include "ui/widgets/button_keys.h"

namespace orva {

namespace {
constexpr int buttonHeight = 40;
// This is the space on each side of the label: a label 100 pixels wide gives a 148 × 40 button.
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
    // Without auto-default the button does not become a dialog's default just by taking focus;
    // Enter on a focused button is handled in keyPressEvent instead.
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
    // Disabled or busy, a filled button shows the text colour at 12 % as its fill and its label at
    // 38 %, whatever colours were set.
    return usable() ? _background : OrvaTheme::withAlpha(OrvaTheme::text(), 0.12);
}

QColor Button::foreground() const {
    return usable() ? _foreground : OrvaTheme::withAlpha(OrvaTheme::text(), 0.38);
}

void Button::setBusy(bool busy) {
    if (busy == _busy) return;
    _busy = busy;
    setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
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
    // The half-pixel inset puts the 1-pixel outline on pixel centres inside the widget, so its
    // edge is not clipped.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);

    painter.fillPath(shape, background());
    if (_kind == Kind::outlined) painter.strokePath(shape, QPen(OrvaTheme::outline(), 1));
    // The state layer: the label colour laid thinly over the button while hovered, pressed or focused.
    if (usable()) {
        double overlay = 0;
        // Pressed or focus-marked gives 12 %, hover alone 8 %; pressing outranks hovering.
        if (isDown())
            overlay = 0.12;
        else if (focusMarked())
            overlay = 0.12;
        else if (underMouse())
            overlay = 0.08;
        if (overlay > 0) painter.fillPath(shape, OrvaTheme::withAlpha(_foreground, overlay));
    }
    // The ring is drawn even when busy, since a busy button keeps its focus.
    if (focusMarked()) FocusMark::draw(painter, shape);

    painter.setPen(foreground());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void Button::focusInEvent(QFocusEvent* event) {
    _mark.focusIn(event);
    QPushButton::focusInEvent(event);
}

void Button::focusOutEvent(QFocusEvent* event) {
    _mark.focusOut(event, this);
    QPushButton::focusOutEvent(event);
}

void Button::keyPressEvent(QKeyEvent* event) {
    // While busy, Space and Enter are swallowed and accepted, so they neither press the button nor
    // reach the parent.
    if (_busy && isPressKey(event)) return event->accept();
    if (!clickOnEnter(this, event)) QPushButton::keyPressEvent(event);
}

bool Button::hitButton(const QPoint& pos) const {
    return !_busy && QPushButton::hitButton(pos);
}

}  // namespace orva
