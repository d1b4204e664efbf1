// orva_installer: the desktop host. It starts the application, opens the one main window at the size
// and position it chooses itself, hands the window to the App library and ends when the window closes.

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include "app_main.h"
#if defined(Q_OS_MACOS)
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
    QApplication application(argc, argv);
    // These name the application's folders: the known-hosts store lives in its data folder.
    QApplication::setOrganizationName(QStringLiteral("ORVA"));
    QApplication::setApplicationName(QStringLiteral("ORVA Installer"));
    QApplication::setApplicationVersion(QStringLiteral(ORVA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("orva-installer"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/orva/orva-installer.svg")));
#if defined(Q_OS_MACOS)
    orva::host::supportSecureRestorableState();
#endif

    orva::registerPlatformServices();

    QWidget window;
    orva::appMain(&window);
    // After the content is in: its size hint must not decide the window's size.
    window.setGeometry(mainWindowFrame());
    window.show();
    return QApplication::exec();
}
