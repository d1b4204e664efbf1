// orva_installer: the desktop host. It answers its command line, starts the application, opens the one
// main window at the size and position it chooses itself, hands the window to the App library and ends
// when the window closes.

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include "app/app_main.h"
#include "host/command_line.h"
#if defined(Q_OS_MACOS)
#include "macos/notification_centre.h"
#include "macos/secure_restorable_state.h"
#endif

namespace {

// The window's size on a screen large enough; a smaller screen gets its whole available area.
constexpr QSize preferredWindowSize(1000, 780);

// The main window's frame: the preferred size, bounded by the primary screen's available area and
// centred on it.
QRect mainWindowFrame() {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                               preferredWindowSize.boundedTo(available.size()), available);
}

}  // namespace

int main(int argc, char** argv) {
    // These name the application's folders (the known-hosts store lives in its data folder) and the
    // program in its help and version.
    QCoreApplication::setOrganizationName(QStringLiteral("ORVA"));
    QCoreApplication::setApplicationName(QStringLiteral("ORVA Installer"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVA_VERSION));

    // The command line is read before any window system is needed: --help answers without a display.
    orva::host::StartRequest request;
    {
        const QCoreApplication commandLine(argc, argv);
        request = orva::host::readCommandLine(QCoreApplication::arguments());
    }
    if (request.exitStatus) return *request.exitStatus;
    if (!orva::host::graphicalSessionAvailable(request.platformNamed)) return 1;

    QApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("orva-installer"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/orva/orva-installer.svg")));
    orva::registerPlatformServices();
#if defined(Q_OS_MACOS)
    orva::host::supportSecureRestorableState();
    orva::registerNotificationCentre(orva::host::showInNotificationCentre);
#endif

    QWidget window;
    orva::appMain(&window);
    // After the content is in: its size hint must not decide the window's size.
    window.setGeometry(mainWindowFrame());
    window.show();
    return QApplication::exec();
}
