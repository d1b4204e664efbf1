/*
 * Picks the known-hosts file: the path the settings give, else known_hosts in the application's
 * writable data folder.
 */
#include "settings.h"

#include <QStandardPaths>

namespace orva {

QString knownHostsFile(const InstallerSettings& settings) {
    if (!settings.knownHostsPath.isEmpty()) return settings.knownHostsPath;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/known_hosts");
}

}  // namespace orva
