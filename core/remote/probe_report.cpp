#include "core/remote/probe_report.h"

#include <algorithm>

#include "core/model/settings.h"
#include "core/remote/detached_run.h"
#include "core/text/line_reading.h"
#include "core/text/peer_text.h"

namespace orva {

ProbeValues _parseProbe(const QString& output) {
    static const QString marker = QStringLiteral("ORVA_PROBE=");
    ProbeValues values;
    QStringList lines = splitLines(output);
    // What the shell's start files printed (a greeting, a terminal title) comes before the report's
    // marker line and is no part of it.
    qsizetype start = 0;
    while (start < lines.size() && !lines[start].startsWith(marker)) ++start;
    if (start < lines.size()) lines.remove(0, start);
    for (const QString& line : std::as_const(lines)) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) continue;
        values.insert(trimmed(line.left(equals)),
                      fieldText(trimmed(line.mid(equals + 1)), InstallerSettings::probeValueMaxLength));
    }
    return values;
}

QList<BackupEntry> _parseBackups(const QString& output) {
    static const QString prefix = QStringLiteral("backup_item=");
    QList<BackupEntry> backups;
    for (const QString& line : splitLines(output)) {
        if (!line.startsWith(prefix)) continue;
        const QStringList fields = line.mid(prefix.size()).split(u'|');
        // A name is passed to a restore as it stands: one that is cut or holds a control character
        // would name another archive, so it is left out rather than cleaned.
        const QString& name = fields.at(0);
        if (fields.size() < 3 || name.isEmpty() || name.size() > InstallerSettings::probeValueMaxLength ||
            std::any_of(name.begin(), name.end(), [](QChar c) { return isControlCharacter(c.unicode()); }))
            continue;
        const qint64 modified = readInteger(fields.at(1)).value_or(0);
        const qint64 sizeBytes = readInteger(fields.at(2)).value_or(0);
        backups.append(BackupEntry(name, QDateTime::fromSecsSinceEpoch(modified, Qt::LocalTime), sizeBytes));
    }
    return backups;
}

std::optional<QString> _errorFromOutput(const SshResult& result) {
    static const QString prefix = QStringLiteral("ORVA_ERROR=");
    for (const QString& line : splitLines(result.stdoutText() + u'\n' + result.stderrText()))
        if (line.startsWith(prefix))
            return fieldText(trimmed(line.mid(prefix.size())), InstallerSettings::probeValueMaxLength);
    return std::nullopt;
}

MarkerEffect markersOf(const QString& chunk) {
    static const QString applyMarkers[] = {
        QStringLiteral("ORVA_STEP=install"),
        QStringLiteral("ORVA_STEP=update"),
        QStringLiteral("ORVA_STEP=restore"),
        QStringLiteral("ORVA_STEP=remove"),
    };
    MarkerEffect effect;
    effect.backupRunning = chunk.contains(QStringLiteral("ORVA_STEP=backup"));
    for (const QString& marker : applyMarkers)
        if (chunk.contains(marker)) effect.backupDoneApplyRunning = true;
    return effect;
}

namespace {

// The trimmed value of a key, or the fallback when it is absent or blank.
QString textOr(const ProbeValues& values, const QString& key, const QString& fallback) {
    const QString text = trimmed(values.value(key).value_or(QString()));
    return text.isEmpty() ? fallback : text;
}

// A flag is set only by the exact stored text 1.
bool flag(const ProbeValues& values, const QString& key) {
    return values.value(key) == QStringLiteral("1");
}

QString runText(const ProbeValues& values, const char* key) {
    return values.value(QLatin1String(key)).value_or(QString());
}

// A run's state, age, exit status and end from its run_* lines, for a run of the given operation and
// token; none unless the lines tell a run going on or finished.
std::optional<ControllerRun> runState(const ProbeValues& values, InstallerOperation operation,
                                      const QString& token, const std::optional<QString>& backup) {
    const QString state = runText(values, "run_state");
    if (state != QStringLiteral("running") && state != QStringLiteral("finished")) return std::nullopt;
    const std::optional<qint64> elapsed = readInteger(runText(values, "run_elapsed"));
    if (!elapsed) return std::nullopt;
    const bool finished = state == QStringLiteral("finished");
    const qint64 exitCode = finished ? readInteger(runText(values, "run_status")).value_or(-1) : -1;
    const QDateTime now = QDateTime::currentDateTime();
    const std::optional<qint64> endedAgo = readInteger(runText(values, "run_ended"));
    std::optional<QDateTime> ended;
    if (finished && endedAgo && *endedAgo >= 0) ended = now.addSecs(-*endedAgo);
    return ControllerRun(operation, finished, exitCode, *elapsed, now.addSecs(-*elapsed), token, backup,
                         ended);
}

// The run_* lines: an operation's run going on or finished, when they name one the program can follow.
std::optional<ControllerRun> runOf(const ProbeValues& values) {
    const std::optional<InstallerOperation> operation =
        operationOfKey(runText(values, "run_operation"));
    const QString token = runText(values, "run_token");
    if (!operation || !DetachedRun::isToken(token)) return std::nullopt;
    const QString backup = runText(values, "run_backup");
    return runState(values, *operation, token,
                    backup.isEmpty() ? std::nullopt : std::optional<QString>(backup));
}

}  // namespace

std::optional<ControllerRun> parseRunLook(const QString& output, const ControllerRun& known) {
    const ProbeValues values = _parseProbe(output);
    if (runText(values, "run_state") == QStringLiteral("gone")) return std::nullopt;
    const std::optional<ControllerRun> now =
        runState(values, known.operation(), known.token(), known.backupName());
    return now ? now : known;
}

ControllerInfo ControllerInfo::fromProbe(const QString& address, const ProbeValues& values,
                                         const QList<BackupEntry>& backups) {
    const QString wirenBoard = QStringLiteral("Wiren Board");
    return ControllerInfo(
        address, textOr(values, QStringLiteral("hostname"), wirenBoard),
        textOr(values, QStringLiteral("model"), wirenBoard),
        textOr(values, QStringLiteral("serial"), QStringLiteral("Не определён")),
        textOr(values, QStringLiteral("wb_version"), QStringLiteral("Не определена")),
        flag(values, QStringLiteral("gateway_installed")), flag(values, QStringLiteral("gateway_active")),
        flag(values, QStringLiteral("gateway_healthy")),
        textOr(values, QStringLiteral("gateway_version"), QStringLiteral("Не установлена")),
        textOr(values, QStringLiteral("gateway_revision"), QString()),
        flag(values, QStringLiteral("mqtt_active")), flag(values, QStringLiteral("sprut_found")),
        readInteger(textOr(values, QStringLiteral("backup_count"), QString())).value_or(0),
        textOr(values, QStringLiteral("backup_latest"), QString()), backups,
        textOr(values, QStringLiteral("free_disk"), QStringLiteral("Не определено")),
        textOr(values, QStringLiteral("lan_ip"), address),
        // Only the probe's explicit "no" counts: output that is no report leaves the question open.
        values.value(QStringLiteral("is_wb")) != QStringLiteral("0"), runOf(values));
}

}  // namespace orva
