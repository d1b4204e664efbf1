#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

#include "models.h"

namespace orva {

// The plain-text report of one operation: 17 items joined by line feeds, the log last. A restore's
// report has one more, after the operation's name: the backup it was asked to return to
// (`backupName`, none when the controller listed no backup to choose).
// `success` is none when the operation's outcome is unknown (its run could not be followed to its end).
QString reportText(InstallerOperation operation, std::optional<bool> success, const QString& message,
                   const std::optional<ControllerInfo>& info, const QString& targetIp, const QString& log,
                   std::chrono::system_clock::time_point now,
                   const std::optional<QString>& backupName = std::nullopt);

// Local time as 2025-03-05 14:07:09.123, with three more digits when the microseconds are not 0.
QString reportDate(std::chrono::system_clock::time_point moment);
// Local time as 2025-03-05T14-07-09, for the report's file name.
QString reportStamp(const QDateTime& localTime);
// "ORVA-отчёт-<stamp>.txt"; from the second copy saved within one second on, "-<copy>" before ".txt".
QString reportFileName(const QDateTime& localTime, int copy = 1);

// The name of an operation as the report shows it.
QString operationName(InstallerOperation operation);

}  // namespace orva
