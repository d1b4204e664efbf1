#include "app_main.h"

#include <QVBoxLayout>
#include <QWidget>

#include "orva_installer_app.h"
#include "platform_services.h"

namespace orva {

namespace {
// What registerPlatformServices() found; empty services until it ran.
PlatformServices& registeredServices() {
    static PlatformServices services;
    return services;
}
}  // namespace

void registerPlatformServices() {
    registeredServices() = platformServices();
}

void appMain(QWidget* window) {
    InstallerSettings settings;  // the product defaults
    settings.platform = registeredServices();
    auto* view = new OrvaInstallerApp(std::move(settings), window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window->setWindowTitle(view->windowTitle());
}

}  // namespace orva
