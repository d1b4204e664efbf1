#pragma once

#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <optional>

#include "core/installer/connection_check.h"
#include "core/installer/connection_target.h"
#include "core/installer/maker_server.h"
#include "core/installer/operation_run.h"
#include "core/installer/scan_control.h"
#include "core/installer/step_table.h"
#include "core/installer/verdict.h"
#include "core/model/models.h"
#include "core/model/settings.h"
#include "core/remote/detached_run.h"
#include "core/scan/controller_scanner.h"
#include "core/ssh/known_hosts.h"
#include "core/ssh/ssh_runner.h"
#include "core/text/bounded_text.h"

namespace orva {

// The single state holder behind all screens. Fields are read through accessors; the four text
// fields have setters that do not notify. Every public operation ends with `changed()` (but for the
// documented exceptions) and catches every failure itself. It holds what the screens read and moves
// between them; the work is done by its parts: the target, the scan list, the connection check, the
// maker's server, the operation's run, the step table and the verdict.
class InstallerController : public QObject {
    Q_OBJECT
public:
    explicit InstallerController(InstallerSettings settings = {}, QObject* parent = nullptr);
    ~InstallerController() override;

    // Fields, in their declared order.
    const QUrl& installerUrl() const { return _settings.installerUrl; }
    const QUrl& versionUrl() const { return _settings.versionUrl; }
    SshRunner& runner() { return *_runner; }
    ControllerScanner& scanner() { return *_scanner; }
    InstallerPage page() const { return _page; }
    const QList<ControllerCandidate>& candidates() const { return _scan.candidates(); }
    const std::optional<ControllerCandidate>& selected() const { return _target.selected; }
    bool scanning() const { return _scan.scanning(); }
    bool scanFinished() const { return _scan.finished(); }
    int scanDone() const { return _scan.done(); }
    int scanTotal() const { return _scan.total(); }
    const QString& manualAddress() const { return _target.manualAddress; }
    const QString& port() const { return _target.port; }
    const QString& username() const { return _target.username; }
    const QString& password() const { return _target.password; }
    // The controller at the target address refused the factory password during this run of the
    // program; each address gets its own factory attempt.
    bool factoryPasswordRejected() const { return _target.factoryRefused(); }
    bool checking() const { return _checking; }
    const std::optional<ControllerInfo>& info() const { return _info; }
    const std::optional<QString>& cloudVersion() const { return _cloudVersion; }
    const std::optional<QString>& cloudRevision() const { return _cloudRevision; }
    const QList<ProgressStep>& steps() const { return _steps.steps(); }
    const QString& log() const { return _log.text(); }
    // The log with what tells how it changed (the middle left out once it reached its bound), for a
    // view that follows it without copying it.
    const BoundedText& logText() const { return _log; }
    const std::optional<OperationResult>& result() const { return _result; }
    const std::optional<QString>& error() const { return _error; }
    // The last check of the selected controller failed because its host key differs from the recorded
    // one. Cleared whenever another controller is selected and on every way back.
    bool hostKeyChanged() const { return _hostKeyChanged; }
    // The recorded and the presented key of that last mismatch, as SHA256 fingerprints.
    const HostKeyFingerprints& hostKeyFingerprints() const { return _hostKeyFingerprints; }
    // The check in progress (or the last one) is the silent attempt with the factory password.
    bool factoryAttempt() const { return _factoryAttempt; }
    // The running or last operation, and the backup a restore was asked to return to.
    const std::optional<InstallerOperation>& operation() const { return _operation; }
    const std::optional<QString>& backupName() const { return _backupName; }
    // The last "open the local page" found no way to open it: the screen offers the address instead.
    bool gatewayOpenFailed() const { return _gatewayOpenFailed; }
    // While an operation runs: the connection to the controller dropped and is not back yet (the run
    // goes on on the controller; the program reaches it again).
    bool linkLost() const { return _run.linkLost(); }
    // Seconds since the running (or last) operation started, and since the controller last printed
    // anything in it (or since it started, before the first output).
    qint64 operationSeconds() const { return _run.seconds(); }
    qint64 quietSeconds() const { return _run.quietSeconds(); }
    const InstallerSettings& settings() const { return _settings; }

    // Written by the screens' text fields on every edit; no notification.
    void setManualAddress(const QString& text) { _target.manualAddress = text; }
    void setPort(const QString& text) { _target.port = text; }
    void setUsername(const QString& text) { _target.username = text; }
    void setPassword(const QString& text) { _target.password = text; }

    QString targetIp() const { return _target.ip(); }
    // The chosen candidate's name on the network, empty when it announced none (or for a typed address).
    QString targetName() const { return _target.name(); }

    // Connection flow.
    void choose(const ControllerCandidate& candidate);
    bool useManualAddress();
    QCoro::Task<> tryDefaultThenAsk();
    QCoro::Task<> checkController(bool silentAuthFailure = false);
    void back(InstallerPage target);
    QCoro::Task<> forgetHostKeyAndCheck();

    // Scan control.
    QCoro::Task<> startScan();
    void stopScan();

    // Operation run, report and hand-off.
    QCoro::Task<> perform(InstallerOperation operation, std::optional<QString> backupName);
    // Follows the operation the last check found on the controller (`info().run()`), one still going on
    // or one that ended with a result nobody collected, from its first output to its result.
    QCoro::Task<> attachRun();
    // A light look at the run the last check found going on (its record alone, not the whole probe):
    // whether it goes on, and how long it has, or when and how it ended. The controller screen asks every
    // few seconds while it tells of the run. A look that fails changes nothing; one that finds the record
    // gone checks the controller again, to show what became of it. One look at a time.
    QCoro::Task<> lookAtRun();
    QCoro::Task<std::optional<QString>> saveReport();
    QCoro::Task<bool> openGateway();

    // Pure helpers, public so tests can reach them.
    static bool _looksLikeIPv4(const QString& text) { return normalIPv4(text).has_value(); }
    static qint64 _ipOrder(const QString& text) { return ipOrder(text); }
    static QList<ProgressStep> _stepsFor(InstallerOperation operation) { return StepTable::stepsFor(operation); }

signals:
    void changed();

private:
    // Puts a controller into a chosen state for screen tests and the screen gallery.
    friend class InstallerControllerFixture;

    void notify() { emit changed(); }

    void _select(std::optional<ControllerCandidate> candidate);
    void _followGateway(const QString& ip, bool installed);
    SshRunner::OutputObserver _checkObserver(quint64 operations);
    OperationRun::Hooks _runHooks();
    QCoro::Task<> _loadCloudVersion();
    bool _factoryTried() const { return _target.password == _settings.factoryPassword; }

    void _startOperation(InstallerOperation operation, std::optional<QString> backupName,
                         qint64 startedSecondsAgo, bool attached);
    QCoro::Task<> _endRun(InstallerOperation operation, DetachedRun& run, DetachedRun::Outcome outcome,
                          int port);
    QCoro::Task<> _refreshAfterOperation(InstallerOperation operation, int port);
    void _conclude(InstallerOperation operation, const Verdict& verdict);
    QString _report(InstallerOperation operation, std::optional<bool> success, const QString& message) const;

    InstallerSettings _settings;
    SshRunner* _runner;
    ControllerScanner* _scanner;
    QNetworkAccessManager* _network;
    WorkerThreads* _files;  // saves the report
    InstallerPage _page = InstallerPage::discovery;
    ConnectionTarget _target;
    ScanControl _scan;
    ConnectionCheck _check;
    bool _checking = false;
    std::optional<ControllerInfo> _info;
    std::optional<QString> _cloudVersion;
    std::optional<QString> _cloudRevision;
    StepTable _steps;
    // Held to half of the operation's output bound (the run keeps the other half).
    BoundedText _log;
    std::optional<OperationResult> _result;
    std::optional<QString> _error;
    bool _hostKeyChanged = false;
    HostKeyFingerprints _hostKeyFingerprints;
    bool _factoryAttempt = false;
    std::optional<InstallerOperation> _operation;
    std::optional<QString> _backupName;
    bool _gatewayOpenFailed = false;
    OperationRun _run;
    bool _lookingAtRun = false;
    MakerServer _maker;
    // Counts started operations: a check that ends after an operation has started changes nothing.
    quint64 _operationsStarted = 0;
};

}  // namespace orva
