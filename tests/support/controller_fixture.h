/*
 * Static setters that write directly into InstallerController's private members and its helper
 * objects, plus an Info record of probe-style defaults that build() turns into a ControllerInfo. A
 * test can compose any state by calling the setters in any order, since none checks the others,
 * and then calls notify once.
 */
#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/installer/installer_controller.h"
#include "core/model/models.h"
#include "core/model/settings.h"

namespace orva {

// Puts an InstallerController into any state, for the screen tests, the screen gallery and the
// benchmarks. The setters change fields without notifying; `notify` tells the screens.
class InstallerControllerFixture {
public:
    // Makes the controller's scans probe no address at all.
    static void scanNothing(InstallerController& controller);

    // The only fixture call that reaches the screens: it runs the controller's own notify.
    static void notify(InstallerController& controller) { controller.notify(); }

    static void setPage(InstallerController& c, InstallerPage page) { c._page = page; }
    static void setCandidates(InstallerController& c, const QList<ControllerCandidate>& list) {
        c._scan.setCandidates(list);
    }
    // Replaces only the selected candidate; the rest of the target is left as it was.
    static void setSelected(InstallerController& c, const std::optional<ControllerCandidate>& s) {
        c._target.selected = s;
    }
    static void setScan(InstallerController& c, bool scanning, bool finished, int done, int total);
    // For the controller at the target address: select it first.
    static void setFactoryPasswordRejected(InstallerController& c, bool value) {
        c._target.setFactoryRefused(value);
    }
    // Sets only the flag; no check actually runs, so nothing clears it again except another call.
    static void setChecking(InstallerController& c, bool value) { c._checking = value; }
    static void setHostKeyChanged(InstallerController& c, bool value) { c._hostKeyChanged = value; }
    static void setHostKeyFingerprints(InstallerController& c, const HostKeyFingerprints& keys) {
        c._hostKeyFingerprints = keys;
    }
    static void setFactoryAttempt(InstallerController& c, bool value) { c._factoryAttempt = value; }
    static void setOperation(InstallerController& c, const std::optional<InstallerOperation>& operation,
                             const std::optional<QString>& backupName = std::nullopt) {
        c._operation = operation;
        c._backupName = backupName;
    }
    static void setGatewayOpenFailed(InstallerController& c, bool value) { c._gatewayOpenFailed = value; }
    // Link loss and operation times go through the run state's own setters, not a field of the
    // controller.
    static void setLinkLost(InstallerController& c, bool value) { c._run.setLinkLost(value); }
    // The running operation started that many seconds ago and last printed `quietSeconds` ago.
    static void setOperationTimes(InstallerController& c, qint64 startedSecondsAgo, qint64 quietSeconds) {
        c._run.setTimes(startedSecondsAgo, quietSeconds);
    }
    static void setInfo(InstallerController& c, const std::optional<ControllerInfo>& info) { c._info = info; }
    static void setCloud(InstallerController& c, const std::optional<QString>& version,
                         const std::optional<QString>& revision);
    // assign replaces the whole step list; setStepState then changes a single step by its id.
    static void setSteps(InstallerController& c, const QList<ProgressStep>& steps) { c._steps.assign(steps); }
    static void setStepState(InstallerController& c, const QString& id, RunStepState state) {
        c._steps.set(id, state);
    }
    // setLog replaces the whole log, while appendLog adds a chunk to the end of it.
    static void setLog(InstallerController& c, const QString& log) { c._log.assign(log); }
    static void appendLog(InstallerController& c, QStringView chunk) { c._log.append(chunk); }
    static void setResult(InstallerController& c, const std::optional<OperationResult>& r) { c._result = r; }
    static void setError(InstallerController& c, const std::optional<QString>& error) { c._error = error; }

    // A controller as the probe would describe it; every field has a plain default to change.
    struct Info {
        // address and lanIp start out equal; change both for a controller seen at one address that
        // reports another.
        QString address = QStringLiteral("192.168.0.220");
        QString hostname = QStringLiteral("wirenboard-AB12CD34");
        QString model = QStringLiteral("Wiren Board 7");
        QString serial = QStringLiteral("AB12CD34");
        QString wbVersion = QStringLiteral("2024.10.1");
        bool gatewayInstalled = true;
        bool gatewayActive = true;
        bool gatewayHealthy = true;
        QString gatewayVersion = QStringLiteral("1.4.2");
        QString gatewayRevision = QStringLiteral("3f9c2a7b41d0");
        bool mqttActive = true;
        bool sprutFound = false;
        // The count is kept apart from the backups list, and build() passes both unchanged, so a
        // test that adds entries must also set the count itself.
        qint64 backupCount = 0;
        QString backupLatest;
        QList<BackupEntry> backups;
        QString freeDisk = QStringLiteral("5.1G");
        QString lanIp = QStringLiteral("192.168.0.220");
        bool isWb = true;
        // No operation is running unless a test sets one.
        std::optional<ControllerRun> run;

        ControllerInfo build() const;
    };
};

}  // namespace orva
