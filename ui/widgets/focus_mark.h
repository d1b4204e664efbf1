#pragma once

#include <QList>
#include <QString>

class QFocusEvent;
class QPainter;
class QPainterPath;
class QWidget;

namespace orva {

// Whether a control shows that it has the focus. The ring is drawn for focus that came from the
// keyboard (Tab, Shift+Tab, or focus handed over on purpose, as when a dialog opens); a click focuses
// without a ring. Focus that leaves for another window (a dialog, a menu) and comes back keeps the
// state, so the control a dialog was opened from shows the ring again when it closes.
class FocusMark {
public:
    void focusIn(const QFocusEvent* event);
    void focusOut(const QFocusEvent* event, const QWidget* widget);
    bool shown(const QWidget* widget) const;
    // Draws the ring along the control's outline.
    static void draw(QPainter& painter, const QPainterPath& shape);

private:
    bool _keyboard = false;
};

// The focus of controls about to be made anew (a list's rows): which one had it and whether it showed
// the ring, so the new control of the same name takes it over as it was.
class FocusHandover {
public:
    // Remembers the focus when it lies inside `within`.
    explicit FocusHandover(const QWidget* within);
    void offer(QWidget* widget) const;

private:
    QString _name;
    bool _marked = false;
};

// Keyboard focus moves through the widgets in the order given (top to bottom); hidden or disabled
// ones are passed over by Tab itself. A field goes with the line edit inside it.
void chainTabs(const QList<QWidget*>& widgets);

}  // namespace orva
