#pragma once

#include <QString>

namespace orva {

// The shell scripts the installer carries itself. Each is a real .sh file of the source tree
// (core/scripts), embedded at build time.
class RemoteScripts {
public:
    // Read-only probe; prints the probe report.
    static const QString& probeScript();
    // Manual backup of /opt/orva-gateway into /root/orva-backups.
    static const QString& backupScript();
    // Keeps an archive outside the backup folder, then runs the official installer with --uninstall.
    // Throws Failure (a "Bad state: " failure) when the installer text cannot be embedded safely.
    static QString removeWrapper(const QString& installer);
    // Throws Failure (a "Bad state: " failure) when the controller's shell would not read the installer
    // text as it stands, whichever way it is sent.
    static void requireSendable(const QString& installer);
};

}  // namespace orva
