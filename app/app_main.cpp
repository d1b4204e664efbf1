#include "app/app_main.h"

#include <QVBoxLayout>
#include <QWidget>

#include "app/desktop_notifier.h"
#include "app/operation_end_notice.h"
#include "app/platform_services.h"
#include "core/installer/installer_controller.h"
#include "core/system/open_file_limit.h"
#include "ui/home.h"
#include "ui/orva_installer_app.h"
#include "ui/widgets/close_question.h"

namespace orva {

namespace {
// What registerPlatformServices() found; empty services until it ran.
PlatformServices& registeredServices() {
    static PlatformServices services;
    return services;
}

// Where the desktop is told that an operation ended.
DesktopNotifier& registeredNotifier() {
#if defined(__APPLE__)
    static DesktopNotifier notifier;  // the host's notification centre, once registered
#else
    static DesktopNotifier notifier = notifyThroughSessionBus;
#endif
    return notifier;
}
}  // namespace

void registerPlatformServices() {
    registeredServices() = platformServices();
}

#if defined(__APPLE__)
void registerNotificationCentre(NotificationCentre show) {
    registeredNotifier() = show;
}
#endif

void appMain(QWidget* window) {
    InstallerSettings settings;  // the product defaults
    // A scan holds many sockets at once; macOS starts a program with a soft limit of 256 files.
    raiseOpenFileLimit(openFilesWanted(settings));
    settings.platform = registeredServices();
    auto* view = new OrvaInstallerApp(std::move(settings), window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window->setWindowTitle(view->windowTitle());
    new OperationEndNotice(view->home()->controller(), window, registeredNotifier());
    const InstallerController& controller = view->home()->controller();
    new CloseGuard([&controller] { return controller.page(); }, window);
}

}  // namespace orva
