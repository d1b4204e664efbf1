#include "app_main.h"

#include <QWidget>

#include "platform_services.h"

namespace orva {

namespace {
// What registerPlatformServices() found; empty services until it ran.
PlatformServices& registeredServices() {
    static PlatformServices services;
    return services;
}
}  // namespace

void registerPlatformServices() { registeredServices() = platformServices(); }

void appMain(QWidget* window) { window->setWindowTitle(QStringLiteral("ORVA Installer")); }

}  // namespace orva
