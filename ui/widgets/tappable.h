#pragma once

#include <QAbstractButton>

#include "ui/widgets/focus_mark.h"

namespace orva {

// A row or card that reacts to a click anywhere on it, with a light ink layer while hovered or
// pressed and a ring while it has keyboard focus. The content is laid out by the subclass with
// child widgets that let the mouse through.
class Tappable : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool focusMarked READ focusMarked)
public:
    explicit Tappable(double radius, QWidget* parent = nullptr);

    // The box's own fill and border; transparent colours draw nothing.
    void setBox(const QColor& fill, const QColor& border);
    const QColor& fill() const { return _fill; }
    const QColor& border() const { return _border; }
    bool focusMarked() const { return _mark.shown(this); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Children added after construction must not take the clicks away from the row.
    void childEvent(QChildEvent* event) override;

private:
    double _radius;
    QColor _fill = Qt::transparent;
    QColor _border = Qt::transparent;
    FocusMark _mark;
};

}  // namespace orva
