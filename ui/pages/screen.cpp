#include "screen.h"

#include <QVBoxLayout>

namespace orva {

Screen::Screen(InstallerController& controller, QWidget* parent)
    : QWidget(parent), _controller(controller), _column(new QVBoxLayout(this)) {
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(18);
}

void Screen::chainTabs(std::initializer_list<QWidget*> widgets) {
    QWidget* previous = nullptr;
    for (QWidget* widget : widgets) {
        if (!widget) continue;
        // A field takes the focus through its line edit; the order is set on that.
        while (widget->focusProxy()) widget = widget->focusProxy();
        if (previous) QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

}  // namespace orva
