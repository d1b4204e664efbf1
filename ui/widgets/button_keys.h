#pragma once

#include <QAbstractButton>
#include <QKeyEvent>

namespace orva {

// The keyboard rules every clickable widget of the screens shares.

inline bool isEnterKey(const QKeyEvent* event) {
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           event->modifiers() == Qt::NoModifier;
}

// The keys that press a focused button: Space, and Enter.
inline bool isPressKey(const QKeyEvent* event) {
    return isEnterKey(event) || (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier);
}

// Enter presses a focused button, as Space does. True when the key was taken.
inline bool clickOnEnter(QAbstractButton* button, const QKeyEvent* event) {
    if (!isEnterKey(event)) return false;
    button->click();
    return true;
}

}  // namespace orva
