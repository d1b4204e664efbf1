#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <algorithm>
#include <optional>

namespace orva {

// Declared order matters: screens and texts are chosen by a value's position.
enum class InstallerPage { discovery, credentials, controller, running, complete };
enum class InstallerOperation { install, update, restore, backup, remove };
// An operation's key word: how a run's record on the controller names it, and the screens' object names.
QString operationKey(InstallerOperation operation);
// The operation a key word names; none for a word this program does not know.
std::optional<InstallerOperation> operationOfKey(const QString& word);
enum class RunStepState { waiting, running, done, failed };

// One host that may be a controller: found by the scan or built from a typed address.
class ControllerCandidate {
public:
    ControllerCandidate(QString ip, bool hasGateway, QString name = {})
        : _ip(std::move(ip)), _hasGateway(hasGateway), _name(std::move(name)) {}
    const QString& ip() const { return _ip; }
    bool hasGateway() const { return _hasGateway; }
    // The host's name as it announced it on the link during the scan (without ".local"), cleaned and
    // bounded where it entered; empty when none answered. Shown only: the address is what is connected to.
    const QString& name() const { return _name; }
    // The same host with what a later probe or name answer told of it.
    ControllerCandidate withGateway(bool hasGateway) const { return {_ip, hasGateway, _name}; }
    ControllerCandidate withName(QString name) const { return {_ip, _hasGateway, std::move(name)}; }
    // The serial of a Wiren Board name ("wirenboard-AB12CD34" gives AB12CD34), read the way the probe
    // reads it from the host name; empty for any other name.
    QString serial() const { return serialOf(_name); }
    static QString serialOf(const QString& name);

private:
    QString _ip;
    bool _hasGateway;
    QString _name;
};

// A size in MB with one decimal, or in KB below 0.1 MB, where the MB figure would read 0.0.
QString sizeInWords(qint64 bytes);

// One backup archive on the controller.
class BackupEntry {
public:
    BackupEntry(QString name, QDateTime modified, qint64 sizeBytes)
        : _name(std::move(name)), _modified(std::move(modified)), _sizeBytes(sizeBytes) {}
    const QString& name() const { return _name; }
    const QDateTime& modified() const { return _modified; }
    qint64 sizeBytes() const { return _sizeBytes; }

    // The size in words (sizeInWords).
    QString sizeLabel() const { return sizeInWords(_sizeBytes); }
    QString reason() const;
    // 1 KiB or less: too small to hold a gateway, so the archive is damaged or empty. The probe's
    // backup count leaves such archives out.
    bool damagedOrEmpty() const { return _sizeBytes <= 1024; }

private:
    QString _name;
    QDateTime _modified;
    qint64 _sizeBytes;
};

// The backups in the order a restore offers them: newest first by their dates (the archive kept before
// a removal among the others), the damaged or empty archives last, so the first choice is one that can
// be restored.
QList<BackupEntry> restoreOrder(const QList<BackupEntry>& backups);

// Compares two release versions as dotted numbers, numerically ("1.10" is higher than "1.9", missing
// parts count as 0, a "v" before and a suffix after "-" or "+" are not compared): -1, 0 or 1; none when
// either is not such a version.
std::optional<int> compareVersions(const QString& a, const QString& b);

// How the release published in the cloud stands to the installed gateway.
enum class CloudRelease {
    unknown,     // nothing to compare: no cloud document, or neither versions nor revisions tell
    newer,       // the cloud's version is higher: an update
    same,        // the installed gateway is the cloud's release
    otherBuild,  // the same version, another revision
    older,       // the cloud's version is lower: nothing to update to
};

// The key/value map of a probe report: case-sensitive keys, one value per key, insertion order kept.
class ProbeValues {
public:
    void insert(const QString& key, const QString& value);
    std::optional<QString> value(const QString& key) const;
    const QStringList& keys() const { return _keys; }
    qsizetype size() const { return _keys.size(); }

private:
    QStringList _keys;
    QMap<QString, QString> _values;
};

// An operation's run that the probe found on the controller, started by this program or another one:
// still going on, or finished with a result that nobody collected yet.
class ControllerRun {
public:
    ControllerRun(InstallerOperation operation, bool finished, qint64 exitCode, qint64 elapsedSeconds,
                  QDateTime started, QString token, std::optional<QString> backupName = std::nullopt,
                  std::optional<QDateTime> ended = std::nullopt)
        : _operation(operation),
          _finished(finished),
          _exitCode(exitCode),
          _elapsedSeconds(elapsedSeconds),
          _started(std::move(started)),
          _token(std::move(token)),
          _backupName(std::move(backupName)),
          _ended(std::move(ended)) {}
    InstallerOperation operation() const { return _operation; }
    bool finished() const { return _finished; }
    // The run's exit status once finished; -1 when it ended without one.
    qint64 exitCode() const { return _exitCode; }
    // How long before the probe it started, by the controller's clock.
    qint64 elapsedSeconds() const { return _elapsedSeconds; }
    // When it started, by this computer's clock (the probe's time less the elapsed seconds).
    const QDateTime& started() const { return _started; }
    // Its age now, by this computer's clock since the probe.
    qint64 secondsSinceStart() const {
        return std::max<qint64>(0, _started.secsTo(QDateTime::currentDateTime()));
    }
    // When a finished run wrote its exit status, by this computer's clock; none while it goes on and
    // for a run that ended without one.
    const std::optional<QDateTime>& ended() const { return _ended; }
    // The run's name on the controller, by which it is followed and collected.
    const QString& token() const { return _token; }
    // The archive a restore returns to, when it named one.
    const std::optional<QString>& backupName() const { return _backupName; }

private:
    InstallerOperation _operation;
    bool _finished;
    qint64 _exitCode;
    qint64 _elapsedSeconds;
    QDateTime _started;
    QString _token;
    std::optional<QString> _backupName;
    std::optional<QDateTime> _ended;
};

// What the probe reported about one controller.
class ControllerInfo {
public:
    ControllerInfo(QString address, QString hostname, QString model, QString serial, QString wbVersion,
                   bool gatewayInstalled, bool gatewayActive, bool gatewayHealthy, QString gatewayVersion,
                   QString gatewayRevision, bool mqttActive, bool sprutFound, qint64 backupCount,
                   QString backupLatest, QList<BackupEntry> backups, QString freeDisk, QString lanIp,
                   bool isWb = true, std::optional<ControllerRun> run = std::nullopt);

    // Builds the record from a parsed probe report; the reading rules live with the probe readers.
    static ControllerInfo fromProbe(const QString& address, const ProbeValues& values,
                                    const QList<BackupEntry>& backups);

    const QString& address() const { return _address; }
    const QString& hostname() const { return _hostname; }
    const QString& model() const { return _model; }
    const QString& serial() const { return _serial; }
    const QString& wbVersion() const { return _wbVersion; }
    bool gatewayInstalled() const { return _gatewayInstalled; }
    bool gatewayActive() const { return _gatewayActive; }
    bool gatewayHealthy() const { return _gatewayHealthy; }
    const QString& gatewayVersion() const { return _gatewayVersion; }
    const QString& gatewayRevision() const { return _gatewayRevision; }
    bool mqttActive() const { return _mqttActive; }
    bool sprutFound() const { return _sprutFound; }
    qint64 backupCount() const { return _backupCount; }
    const QString& backupLatest() const { return _backupLatest; }
    const QList<BackupEntry>& backups() const { return _backups; }
    const QString& freeDisk() const { return _freeDisk; }
    const QString& lanIp() const { return _lanIp; }
    // False only when the probe said the host is not a Wiren Board; the gateway is installed on
    // Wiren Board controllers only.
    bool isWb() const { return _isWb; }
    // An operation's run on the controller, going on or finished and not collected; none without one.
    const std::optional<ControllerRun>& run() const { return _run; }
    // The same record with what a later look at the run found.
    ControllerInfo withRun(std::optional<ControllerRun> run) const {
        ControllerInfo info = *this;
        info._run = std::move(run);
        return info;
    }

    QString backupSummary() const;
    // The versions decide, numerically; the revisions tell builds of one version apart, and decide
    // alone when the installed version could not be read.
    CloudRelease cloudRelease(const std::optional<QString>& cloudVersion,
                              const std::optional<QString>& cloudRevision) const;
    bool updateAvailable(const std::optional<QString>& cloudVersion,
                         const std::optional<QString>& cloudRevision) const {
        return cloudRelease(cloudVersion, cloudRevision) == CloudRelease::newer;
    }
    // The running gateway reported its revision (its health endpoint answered with one).
    bool gatewayRevisionKnown() const;
    QString localUrl() const;
    // The gateway's state in words, from the three probe flags (first match wins).
    QString gatewayStatus() const;

private:
    QString _address, _hostname, _model, _serial, _wbVersion;
    bool _gatewayInstalled, _gatewayActive, _gatewayHealthy;
    QString _gatewayVersion, _gatewayRevision;
    bool _mqttActive, _sprutFound;
    qint64 _backupCount;
    QString _backupLatest;
    QList<BackupEntry> _backups;
    QString _freeDisk, _lanIp;
    bool _isWb;
    std::optional<ControllerRun> _run;
};

// One line of an operation's progress list. Only `state` changes after creation.
class ProgressStep {
public:
    ProgressStep(QString id, QString title, RunStepState state = RunStepState::waiting)
        : _id(std::move(id)), _title(std::move(title)), state(state) {}
    const QString& id() const { return _id; }
    const QString& title() const { return _title; }

private:
    QString _id, _title;

public:
    RunStepState state;
};

// The outcome of one operation, shown on the complete screen.
class OperationResult {
public:
    OperationResult(bool success, QString title, QString message, QString report, bool known = true)
        : _success(success),
          _known(known),
          _title(std::move(title)),
          _message(std::move(message)),
          _report(std::move(report)) {}
    bool success() const { return _success; }
    // False when the operation's run could not be followed to its end: it may have gone through.
    bool known() const { return _known; }
    const QString& title() const { return _title; }
    const QString& message() const { return _message; }
    const QString& report() const { return _report; }

private:
    bool _success;
    bool _known;
    QString _title, _message, _report;
};

// The outcome of one script run over SSH.
class SshResult {
public:
    SshResult(qint64 exitCode, QString stdoutText, QString stderrText)
        : _exitCode(exitCode), _stdout(std::move(stdoutText)), _stderr(std::move(stderrText)) {}
    qint64 exitCode() const { return _exitCode; }
    const QString& stdoutText() const { return _stdout; }
    const QString& stderrText() const { return _stderr; }

private:
    qint64 _exitCode;
    QString _stdout, _stderr;
};

}  // namespace orva
