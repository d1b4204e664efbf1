#pragma once

#include <QColor>

namespace orva {

// The palette by role.
struct OrvaTheme {
    static QColor windowBackground() { return QColor(0x07, 0x14, 0x11); }
};

}  // namespace orva
