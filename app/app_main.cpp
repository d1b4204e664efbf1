#include "app_main.h"

#include <QWidget>

namespace orva {

void appMain(QWidget* window) { window->setWindowTitle(QStringLiteral("ORVA Installer")); }

}  // namespace orva
