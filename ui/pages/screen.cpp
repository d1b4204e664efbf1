/*
 * Gives every screen its column: a vertical layout with no margins and 18-pixel gaps.
 */
#include "ui/pages/screen.h"

#include <QVBoxLayout>

namespace orva {

Screen::Screen(InstallerController& controller, QWidget* parent)
    : QWidget(parent), _controller(controller), _column(new QVBoxLayout(this)) {
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(18);
}

}  // namespace orva
