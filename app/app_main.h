#pragma once

// The App library's entry points, the only symbols it exports. The host calls them in this order:
// registerPlatformServices() once, on macOS registerNotificationCentre(), then appMain() with its window.

#if defined(ORVA_APP_BUILDING)
#define ORVA_APP_EXPORT __attribute__((visibility("default")))
#else
#define ORVA_APP_EXPORT
#endif

class QString;
class QWidget;

namespace orva {

// Registers the platform services the app uses (the documents folder and the URL opener). A service
// that is not available is reported on the console and start-up goes on without it. Needs the
// application object to exist.
ORVA_APP_EXPORT void registerPlatformServices();

#if defined(__APPLE__)
// Shows a notification in the system's notification centre. Only the host talks to that centre; it
// hands this to the app, which tells the user through it when an operation ends while the window is
// not active. (Elsewhere the app reaches the desktop's notification service itself.)
using NotificationCentre = void (*)(const QString& title, const QString& body);
ORVA_APP_EXPORT void registerNotificationCentre(NotificationCentre show);
#endif

// Builds the application view, with the registered services, as the whole content of the host's
// window. The window keeps the size and position the host gives it.
ORVA_APP_EXPORT void appMain(QWidget* window);

}  // namespace orva
