/*
 * Derives two values from the installer settings: the open-file limit to request and the
 * known-hosts path actually used.
 */
#include "core/model/settings.h"

#include <QStandardPaths>

namespace orva {

qint64 openFilesWanted(const InstallerSettings& settings) {
    // With the default 1280 scan sockets this asks for 3840 files.
    return 3 * qint64(settings.scanMaxSockets);
}

QString knownHostsFile(const InstallerSettings& settings) {
    if (!settings.knownHostsPath.isEmpty()) return settings.knownHostsPath;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/known_hosts");
}

}  // namespace orva
