/*
 * Makes a whole rounded box act as one button. It paints its fill, then an ink layer for pressed,
 * focused or hovered, then its border and the focus ring. Every widget child added to it is made
 * transparent for the mouse, so a press anywhere reaches the button. Its size hints come from its
 * layout when it has one.
 */
#include "ui/widgets/tappable.h"

#include <QChildEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>

#include "ui/theme.h"
#include "ui/widgets/button_keys.h"

namespace orva {

Tappable::Tappable(double radius, QWidget* parent) : QAbstractButton(parent), _radius(radius) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Tappable::setBox(const QColor& fill, const QColor& border) {
    _fill = fill;
    _border = border;
    update();
}

QSize Tappable::sizeHint() const {
    return layout() ? layout()->sizeHint() : QSize(100, 40);
}

QSize Tappable::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : QSize(40, 40);
}

void Tappable::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, _radius, _radius);
    painter.fillPath(shape, _fill);
    double ink = 0;
    // Only the strongest state counts: a pressed box that also has focus gets 0.10, not 0.18.
    if (isDown())
        ink = 0.10;
    else if (focusMarked())
        ink = 0.08;
    else if (underMouse())
        ink = 0.05;
    if (ink > 0) painter.fillPath(shape, OrvaTheme::withAlpha(OrvaTheme::text(), ink));
    if (_border.alpha() > 0) painter.strokePath(shape, QPen(_border, 1));
    // The ring is drawn last so the fill and the ink do not cover it.
    if (focusMarked()) FocusMark::draw(painter, shape);
}

void Tappable::focusInEvent(QFocusEvent* event) {
    _mark.focusIn(event);
    QAbstractButton::focusInEvent(event);
}

void Tappable::focusOutEvent(QFocusEvent* event) {
    _mark.focusOut(event, this);
    QAbstractButton::focusOutEvent(event);
}

void Tappable::keyPressEvent(QKeyEvent* event) {
    // clickOnEnter gets the key first; only a key for which it returns false goes on to
    // QAbstractButton.
    if (!clickOnEnter(this, event)) QAbstractButton::keyPressEvent(event);
}

void Tappable::childEvent(QChildEvent* event) {
    if (event->added() && event->child()->isWidgetType())
        static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
    QAbstractButton::childEvent(event);
}

}  // namespace orva
