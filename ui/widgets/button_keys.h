#pragma once

#include <QAbstractButton>
#include <QFocusEvent>
#include <QKeyEvent>

namespace orva {

// The keyboard rules every clickable widget of the screens shares.

// Focus that came by Tab or Shift+Tab, which is when the focus ring is drawn.
inline bool isKeyboardFocus(const QFocusEvent* event) {
    return event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
}

// Enter presses a focused button, as Space does. True when the key was taken.
inline bool clickOnEnter(QAbstractButton* button, const QKeyEvent* event) {
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) || event->modifiers() != Qt::NoModifier)
        return false;
    button->click();
    return true;
}

}  // namespace orva
