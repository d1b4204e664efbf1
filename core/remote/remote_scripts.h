#pragma once

#include <QString>

namespace orva {

// The shell scripts the installer carries itself. Each is a real .sh file of the source tree
// (core/remote/scripts), embedded at build time.
class RemoteScripts {
public:
    // Read-only probe; prints the probe report, with the state of an operation's run at its end.
    static const QString& probeScript();
    // Manual backup of /opt/orva-gateway into /root/orva-backups.
    static const QString& backupScript();
    // Keeps an archive outside the backup folder, then runs the official installer with --uninstall.
    // Throws Failure (a "Bad state: " failure) when the installer text cannot be embedded safely.
    static QString removeWrapper(const QString& installer);
    // Throws Failure (a "Bad state: " failure) when the controller's shell would not read the installer
    // text as it stands, whichever way it is sent.
    static void requireSendable(const QString& installer);
    // Starts, follows and collects an operation's run detached from the SSH session; run by `sh -c`
    // with the command's name as $0 (see DetachedRun).
    static const QString& runControlScript();
    // A light look at one run's state in its record, by the run's token as its one argument; prints
    // run_* lines as the probe does.
    static const QString& runLookScript();
};

}  // namespace orva
