#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

#include "core/model/models.h"

namespace orva {

// What a report tells of an operation's run besides its outcome.
struct RunNotes {
    // A restore: the backup it was asked to return to; none when the controller listed none to choose.
    std::optional<QString> backupName;
    // An update: the gateway's version before it, as the report names it.
    std::optional<QString> previousVersion;
    // How often the link to the controller dropped while the run was followed.
    int linkDrops = 0;
    // The run was found on the controller and followed from after its start.
    bool attached = false;
};

// The plain-text report of one operation: 17 items joined by line feeds, the log last. After the
// operation's name a restore's report names the backup it was asked to return to, and an update's the
// version it came from (when `notes` has one); after the message, when the link dropped during the run or
// the program attached to it later, one item says so.
// `success` is none when the operation's outcome is unknown (its run could not be followed to its end).
// `when` is when the operation's run ended, or the report was made.
QString reportText(InstallerOperation operation, std::optional<bool> success, const QString& message,
                   const std::optional<ControllerInfo>& info, const QString& targetIp, const QString& log,
                   std::chrono::system_clock::time_point when, const RunNotes& notes = {});

// Local time as 2025-03-05 14:07:09.123, with three more digits when the microseconds are not 0.
QString reportDate(std::chrono::system_clock::time_point moment);
// Local time as 2025-03-05T14-07-09, for the report's file name.
QString reportStamp(const QDateTime& localTime);
// "ORVA-отчёт-<stamp>.txt"; from the second copy saved within one second on, "-<copy>" before ".txt".
QString reportFileName(const QDateTime& localTime, int copy = 1);

// The name of an operation as the report shows it.
QString operationName(InstallerOperation operation);

}  // namespace orva
