#include "ui/widgets/focus_mark.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "ui/theme.h"

namespace orva {

void FocusMark::focusIn(const QFocusEvent* event) {
    switch (event->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
            _keyboard = true;
            break;
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
            break;  // the window came back: the control looks as it did
        default:
            _keyboard = false;
    }
}

void FocusMark::focusOut(const QFocusEvent* event, const QWidget* widget) {
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
    // The focus has already moved on when the old widget hears of it.
    const QWidget* next = QApplication::focusWidget();
    if (next && next->window() != widget->window()) return;
    _keyboard = false;
}

bool FocusMark::shown(const QWidget* widget) const {
    return _keyboard && widget->hasFocus();
}

void FocusMark::draw(QPainter& painter, const QPainterPath& shape) {
    painter.strokePath(shape, QPen(OrvaTheme::withAlpha(OrvaTheme::text(), 0.6), 1.5));
}

FocusHandover::FocusHandover(const QWidget* within) {
    const QWidget* focus = within->window()->focusWidget();
    if (!focus || !within->isAncestorOf(focus)) return;
    _name = focus->objectName();
    _marked = focus->property("focusMarked").toBool();
}

void FocusHandover::offer(QWidget* widget) const {
    if (_name.isEmpty() || widget->objectName() != _name) return;
    // Shown first: a hidden widget takes the focus only when shown, and then without its reason.
    widget->show();
    widget->setFocus(_marked ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

void chainTabs(const QList<QWidget*>& widgets) {
    QWidget* previous = nullptr;
    for (QWidget* widget : widgets) {
        if (!widget) continue;
        if (previous) QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

}  // namespace orva
