/*
 * Paints the card and gives it a column layout with the same padding on all four sides; the card
 * widens with its parent and keeps its preferred height.
 */
#include "ui/widgets/panel.h"

#include <QPainter>
#include <QVBoxLayout>

#include "ui/theme.h"

namespace orva {

Panel::Panel(int padding, QWidget* parent) : QFrame(parent), _body(new QVBoxLayout(this)) {
    _body->setContentsMargins(padding, padding, padding, padding);
    _body->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Panel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(OrvaTheme::outline(), 1));
    painter.setBrush(OrvaTheme::withAlpha(OrvaTheme::surface(), 0.86));
    // The half-pixel inset keeps the 1-pixel border on whole pixels inside the rect.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

}  // namespace orva
