#include "app/platform_services.h"

#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>
#include <exception>
#include <stdexcept>

namespace orva {

namespace {

// The folder the platform gives the application for the user's documents. It may not exist yet
// (a fresh account has no ~/Documents), so it is created on first use.
std::optional<QString> documentsFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder)) return std::nullopt;
    return folder;
}

std::function<std::optional<QString>()> documentsFolderService() {
    if (QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).isEmpty())
        throw std::runtime_error("the platform names no documents location");
    return documentsFolder;
}

std::function<bool(const QUrl&)> urlOpenerService() {
    // QDesktopServices hands the URL to the platform integration, which only a GUI application has.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        throw std::runtime_error("no GUI application is running");
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

// Runs one service's set-up; a failure is reported on the console and leaves the service empty.
template <typename Service, typename SetUp>
void setUp(Service& service, const char* name, SetUp&& makeService) {
    try {
        service = makeService();
    } catch (const std::exception& failure) {
        qWarning("ORVA Installer: the %s is not available: %s", name, failure.what());
    }
}

}  // namespace

PlatformServices platformServices() {
    PlatformServices services;
    setUp(services.documentsFolder, "documents folder", documentsFolderService);
    setUp(services.openUrl, "URL opener", urlOpenerService);
    return services;
}

}  // namespace orva
