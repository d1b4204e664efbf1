#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/model/models.h"

namespace orva {

// Readers of what the scripts print. Pure functions; the installer controller calls them.

// The KEY=VALUE lines of a probe report.
ProbeValues _parseProbe(const QString& output);
// The backup_item=NAME|MTIME|SIZE lines, in report order.
QList<BackupEntry> _parseBackups(const QString& output);
// What a light look at the run `known` printed (RemoteScripts::runLookScript): the run as it stands now,
// or none when the record no longer holds it. Output that says nothing usable leaves it as it was.
std::optional<ControllerRun> parseRunLook(const QString& output, const ControllerRun& known);
// The message of the first ORVA_ERROR= line of stdout, then stderr; none without such a line.
std::optional<QString> _errorFromOutput(const SshResult& result);

// What one output chunk of a running operation does to the progress list.
struct MarkerEffect {
    bool backupRunning = false;           // "ORVA_STEP=backup" seen
    bool backupDoneApplyRunning = false;  // install / update / restore / remove marker seen
};
MarkerEffect markersOf(const QString& chunk);

}  // namespace orva
