#pragma once

#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <chrono>
#include <optional>

#include "core/maker/https_client.h"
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
// documented exceptions) and catches every failure itself.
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
    const QList<ControllerCandidate>& candidates() const { return _candidates; }
    const std::optional<ControllerCandidate>& selected() const { return _selected; }
    bool scanning() const { return _scanning; }
    bool scanFinished() const { return _scanFinished; }
    int scanDone() const { return _scanDone; }
    int scanTotal() const { return _scanTotal; }
    const QString& manualAddress() const { return _manualAddress; }
    const QString& port() const { return _port; }
    const QString& username() const { return _username; }
    const QString& password() const { return _password; }
    // The controller at the target address refused the factory password during this run of the
    // program; each address gets its own factory attempt.
    bool factoryPasswordRejected() const;
    bool checking() const { return _checking; }
    const std::optional<ControllerInfo>& info() const { return _info; }
    const std::optional<QString>& cloudVersion() const { return _cloudVersion; }
    const std::optional<QString>& cloudRevision() const { return _cloudRevision; }
    const QList<ProgressStep>& steps() const { return _steps; }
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
    bool linkLost() const { return _linkLost; }
    // Seconds since the running (or last) operation started, and since the controller last printed
    // anything in it (or since it started, before the first output).
    qint64 operationSeconds() const;
    qint64 quietSeconds() const;
    const InstallerSettings& settings() const { return _settings; }

    // Written by the screens' text fields on every edit; no notification.
    void setManualAddress(const QString& text) { _manualAddress = text; }
    void setPort(const QString& text) { _port = text; }
    void setUsername(const QString& text) { _username = text; }
    void setPassword(const QString& text) { _password = text; }

    QString targetIp() const;
    // The chosen candidate's name on the network, empty when it announced none (or for a typed address).
    QString targetName() const;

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
    static bool _looksLikeIPv4(const QString& text);
    // The address as four decimal numbers without leading zeros ("192.168.0.020" is 192.168.0.20),
    // or none when the text is not four numbers 0..255 separated by points.
    static std::optional<QString> _normalIPv4(const QString& text);
    static qint64 _ipOrder(const QString& text);
    static QList<ProgressStep> _stepsFor(InstallerOperation operation);

signals:
    void changed();

private:
    // Puts a controller into a chosen state for screen tests and the screen gallery.
    friend class InstallerControllerFixture;

    void notify() { emit changed(); }

    std::optional<int> _portNumber() const;
    void _select(std::optional<ControllerCandidate> candidate);
    void _followGateway(const QString& ip, bool installed);
    SshRunner::OutputObserver _checkObserver(quint64 operations);
    SshRunner::OutputObserver _operationObserver();
    ControllerScanner::CandidateCallback _candidateObserver(quint64 generation);
    ControllerScanner::ProgressCallback _progressObserver(quint64 generation);
    ControllerScanner::NameCallback _nameObserver(quint64 generation);
    QCoro::Task<> _loadCloudVersion();
    void _found(const ControllerCandidate& candidate);
    void _progress(int done, int total);
    void _named(const QString& ip, const QString& name);

    void _startOperation(InstallerOperation operation, std::optional<QString> backupName,
                         qint64 startedSecondsAgo, bool attached);
    RunTarget _runTarget(int port) const;
    DetachedRun::Limits _runLimits() const;
    DetachedRun::Events _runEvents();
    QCoro::Task<> _endRun(InstallerOperation operation, DetachedRun& run, DetachedRun::Outcome outcome,
                          int port);
    QString _busyMessage(const DetachedRun::Outcome& outcome) const;
    void _unknown(InstallerOperation operation, const QString& message);
    void _setStep(const QString& id, RunStepState state);
    void _consume(const QString& chunk);
    QCoro::Task<QString> _fetchInstaller();
    void _fail(InstallerOperation operation, const QString& message);
    void _succeed(InstallerOperation operation, const QString& title, const QString& message);
    QCoro::Task<> _refreshAfterOperation(InstallerOperation operation, int port);
    QString _report(InstallerOperation operation, std::optional<bool> success, const QString& message) const;

    InstallerSettings _settings;
    SshRunner* _runner;
    ControllerScanner* _scanner;
    QNetworkAccessManager* _network;
    WorkerThreads* _files;  // saves the report
    InstallerPage _page = InstallerPage::discovery;
    QList<ControllerCandidate> _candidates;
    std::optional<ControllerCandidate> _selected;
    bool _scanning = false;
    bool _scanFinished = false;
    int _scanDone = 0;
    int _scanTotal = 0;
    QString _manualAddress;
    QString _port;
    QString _username;
    QString _password;
    QSet<QString> _factoryRefusals;  // addresses that refused the factory password
    bool _checking = false;
    std::optional<ControllerInfo> _info;
    std::optional<QString> _cloudVersion;
    std::optional<QString> _cloudRevision;
    QList<ProgressStep> _steps;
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
    bool _linkLost = false;
    std::chrono::steady_clock::time_point _operationStart;
    std::chrono::steady_clock::time_point _lastOutput;
    // What the operation's report tells besides its outcome: when its run ended on the controller
    // (none until known), how often the link dropped while it was followed, whether it was attached to
    // after it had started, and the gateway's version before an update (none when not known).
    std::optional<std::chrono::system_clock::time_point> _runEnded;
    int _linkDrops = 0;
    bool _attached = false;
    std::optional<QString> _previousVersion;
    bool _lookingAtRun = false;

    HttpsClient _https;
    // Counts started scans: callbacks and the end of a scan that is no longer the latest are ignored.
    quint64 _scanGeneration = 0;
    // Counts started operations: a check that ends after an operation has started changes nothing.
    quint64 _operationsStarted = 0;
};

}  // namespace orva
