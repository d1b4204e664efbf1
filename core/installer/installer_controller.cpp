#include "core/installer/installer_controller.h"

#include <chrono>
#include <memory>

#include "core/installer/report.h"
#include "core/remote/remote_scripts.h"
#include "core/system/durable_file.h"
#include "core/text/peer_text.h"

namespace orva {

namespace {

SshRunner::Limits runnerLimits(const InstallerSettings& settings) {
    SshRunner::Limits limits;
    limits.connectTimeout = settings.connectTimeout;
    limits.handshakeTimeout = settings.handshakeTimeout;
    limits.drainTimeout = settings.drainTimeout;
    limits.defaultTimeout = settings.operationTimeout;
    // An operation's run: a quarter of the operation's bound for each stream, the log holds the half.
    limits.output = {settings.operationOutputLimit / 4, OutputLimit::Past::keepEnds};
    limits.backlogLimit = settings.outputBacklogLimit;
    return limits;
}

// What the official installer is given for an operation.
QStringList installerArguments(InstallerOperation operation, const std::optional<QString>& backupName) {
    QStringList arguments;
    if (operation == InstallerOperation::update) arguments.append(QStringLiteral("--update"));
    if (operation == InstallerOperation::restore)
        arguments.append(backupName ? QStringLiteral("--restore=") + *backupName
                                    : QStringLiteral("--restore"));
    return arguments;
}

// Finds the documents folder and writes the report into it, on a worker thread: every byte on the
// disk in a file of its own, or no file at all.
std::function<std::optional<QString>(WorkerContext&)> reportSaving(
    std::function<std::optional<QString>()> documentsFolder, QByteArray content, QDateTime now) {
    return [documentsFolder = std::move(documentsFolder), content = std::move(content),
            now](WorkerContext&) -> std::optional<QString> {
        const std::optional<QString> folder = documentsFolder ? documentsFolder() : std::nullopt;
        if (!folder || folder->isEmpty()) return std::nullopt;
        return writeNewFile([&](int copy) { return *folder + u'/' + reportFileName(now, copy); }, content);
    };
}

}  // namespace

InstallerController::InstallerController(InstallerSettings settings, QObject* parent)
    : QObject(parent),
      _settings(std::move(settings)),
      _runner(new SshRunner(runnerLimits(_settings), knownHostsFile(_settings), this)),
      _scanner(new ControllerScanner(scanLimits(_settings), this)),
      _network(new QNetworkAccessManager(this)),
      _files(new WorkerThreads(this)),
      _target(_settings.defaultPort, _settings.defaultUsername, _settings.factoryPassword),
      _scan(*_scanner, this,
            ScanControl::Events{[this] { notify(); },
                                [this](const QString& ip, const QString& name) {
                                    // The host chosen meanwhile shows the name too.
                                    _target.rename(ip, name);
                                    notify();
                                }}),
      _check(*_runner, _settings),
      _log(_settings.operationOutputLimit / 2),
      _run(_settings, this),
      _maker(_network, _settings) {}

InstallerController::~InstallerController() = default;

// The warning about a changed host key belongs to the controller whose check raised it.
void InstallerController::_select(std::optional<ControllerCandidate> candidate) {
    _target.selected = std::move(candidate);
    _hostKeyChanged = false;
}

// The discovery list shows what the latest probe of a controller found, not what the scan saw.
void InstallerController::_followGateway(const QString& ip, bool installed) {
    _scan.followGateway(ip, installed);
    _target.followGateway(ip, installed);
}

// The observers handed to coroutines are made here, outside any coroutine body: GCC 12 destroys some
// temporaries of a coroutine body (lambdas, braced lists) twice.

// Output enters the engineering log cleaned of terminal sequences and control characters, by one
// cleaner per run, so that a sequence cut between two chunks is still removed whole.

// The probe's output shows at the check's end: appending does not notify. Once an operation has
// started, the log is the operation's.
SshRunner::OutputObserver InstallerController::_checkObserver(quint64 operations) {
    QPointer<InstallerController> self(this);
    auto cleaner = std::make_shared<LogTextCleaner>();
    return [self, operations, cleaner](const QString& chunk) {
        if (self && self->_operationsStarted == operations) self->_log.append(cleaner->clean(chunk));
    };
}

// Each chunk of an operation's output moves the steps and shows at once; so does the state of the link.
OperationRun::Hooks InstallerController::_runHooks() {
    auto cleaner = std::make_shared<LogTextCleaner>();
    OperationRun::Hooks hooks;
    hooks.output = [this, cleaner](const QString& chunk) {
        _log.append(cleaner->clean(chunk));
        _steps.consume(chunk);
        notify();
    };
    hooks.leftOut = [this](qint64 bytes) {
        _log.leaveOut(bytes);
        notify();
    };
    hooks.changed = [this] { notify(); };
    return hooks;
}

// ---- Connection flow ------------------------------------------------------------------------------

void InstallerController::choose(const ControllerCandidate& candidate) {
    _select(candidate);
    _target.manualAddress = candidate.ip();
    _error.reset();
    notify();
    tryDefaultThenAsk();
}

bool InstallerController::useManualAddress() {
    const QString address = _target.manualAddress.trimmed();
    if (!_looksLikeIPv4(address)) {
        _error = QStringLiteral("Введи адрес контроллера в виде 192.168.0.220.");
        notify();
        return false;
    }
    _select(ControllerCandidate(*normalIPv4(address), false));
    _error.reset();
    notify();
    tryDefaultThenAsk();
    return true;
}

QCoro::Task<> InstallerController::tryDefaultThenAsk() {
    if (factoryPasswordRejected()) {
        _page = InstallerPage::credentials;
        notify();
        co_return;
    }
    _checking = true;
    _target.password = _settings.factoryPassword;
    _factoryAttempt = true;
    _log.assign(QStringLiteral("Пробуем заводской пароль на ") + targetIp() + QStringLiteral("…\n"));
    _page = InstallerPage::credentials;
    notify();

    QPointer<InstallerController> self(this);
    const quint64 operations = _operationsStarted;
    co_await checkController(true);
    if (!self || _operationsStarted != operations) co_return;
    if (!_info && !factoryPasswordRejected() && !_error) {
        _error = QStringLiteral("Контроллер не ответил. Проверь адрес и что он включён.");
        notify();
    }
}

QCoro::Task<> InstallerController::checkController(bool silentAuthFailure) {
    const std::optional<int> port = _target.portNumber();
    if (!port) {
        _error = QStringLiteral("Проверь SSH-порт. Обычно это 22.");
        _checking = false;
        notify();
        co_return;
    }
    _checking = true;
    _factoryAttempt = silentAuthFailure;
    _error.reset();
    _hostKeyChanged = false;
    const QString host = targetIp();
    if (!silentAuthFailure) _log.assign(QStringLiteral("Подключаемся к ") + host + QStringLiteral("…\n"));
    notify();

    QPointer<InstallerController> self(this);
    const quint64 operations = _operationsStarted;
    const SshRunner::OutputObserver appendToLog = _checkObserver(operations);
    // A refused log-in names the factory one only when that was the password tried.
    const ProbeOutcome outcome = co_await _check.probe(_target.runTarget(*port), appendToLog, _factoryTried());
    if (!self || _operationsStarted != operations) co_return;
    if (outcome.kind == ProbeOutcome::Kind::answered && !outcome.marked) {
        _error = QStringLiteral("Контроллер ответил, но проверка не прошла. Открой инженерный лог.");
    } else if (outcome.kind == ProbeOutcome::Kind::answered) {
        _info = outcome.info;
        if (outcome.skippedBackups > 0)
            _log.append(QStringLiteral("Копий с именем, которое нельзя передать установщику (символ «|», "
                                       "перевод строки или не UTF-8), в списке нет: %1.\n")
                            .arg(outcome.skippedBackups));
        _page = InstallerPage::controller;
        _loadCloudVersion();
    } else {
        // The library's own reason, for whoever reads the log: the user's message names no algorithm.
        if (!outcome.detail.isEmpty()) _log.append(QStringLiteral("libssh: ") + outcome.detail + u'\n');
        if (silentAuthFailure && outcome.authRefused) {
            _target.setFactoryRefused(true);
            _target.password.clear();
            _log.append(QStringLiteral("Заводской пароль не подошёл — нужен свой.\n"));
        } else {
            _error = outcome.message;
            _hostKeyChanged = outcome.changedKey.has_value();
            _hostKeyFingerprints = outcome.changedKey.value_or(HostKeyFingerprints{});
        }
    }
    _checking = false;
    notify();
}

QCoro::Task<> InstallerController::forgetHostKeyAndCheck() {
    QPointer<InstallerController> self(this);
    if (const std::optional<int> port = _target.portNumber()) {
        const std::optional<QString> kept = co_await _check.forgetHostKey(targetIp(), *port);
        if (!self) co_return;
        if (kept) {
            // The old key stays on record; the banner says why nothing was checked.
            _error = *kept;
            notify();
            co_return;
        }
    }
    co_await checkController();
}

void InstallerController::back(InstallerPage target) {
    if (target == InstallerPage::controller && !_info) {
        _page = InstallerPage::credentials;
        notify();
        checkController();
        return;
    }
    _page = target;
    _error.reset();
    _gatewayOpenFailed = false;
    _hostKeyChanged = false;
    if (target == InstallerPage::discovery) {
        _info.reset();
        _target.password.clear();
        _result.reset();
        _operation.reset();
        _backupName.reset();
        _steps.clear();
        _log.clear();
    }
    notify();
}

// Set one after the other: a usable version followed by an unusable revision keeps the version and
// ends without a notification, as every other failure of this fetch does.
QCoro::Task<> InstallerController::_loadCloudVersion() {
    QPointer<InstallerController> self(this);
    const std::optional<MakerServer::CloudVersion> cloud = co_await _maker.cloudVersion();
    if (!self || !cloud) co_return;
    _cloudVersion = cloud->version;
    if (!cloud->revision) co_return;
    _cloudRevision = *cloud->revision;
    notify();
}

// ---- Scan control ---------------------------------------------------------------------------------

QCoro::Task<> InstallerController::startScan() {
    if (_scan.scanning()) co_return;
    const quint64 generation = _scan.begin();
    _select(std::nullopt);
    _error.reset();
    notify();

    QPointer<InstallerController> self(this);
    const bool latest = co_await _scan.sweep(generation);
    if (!self || !latest) co_return;
    notify();
}

void InstallerController::stopScan() {
    _scan.stop();
    notify();
}

// ---- Operation run --------------------------------------------------------------------------------

void InstallerController::_startOperation(InstallerOperation operation, std::optional<QString> backupName,
                                          qint64 startedSecondsAgo, bool attached) {
    // The version an update comes from is the one the check saw; a run attached to later may have
    // replaced it already.
    std::optional<QString> previousVersion;
    if (operation == InstallerOperation::update && attached)
        previousVersion = QStringLiteral("неизвестна");
    else if (operation == InstallerOperation::update && _info)
        previousVersion =
            _info->gatewayVersion() + (_info->gatewayRevision().isEmpty()
                                           ? QString()
                                           : QStringLiteral(" (") + _info->gatewayRevision() + u')');
    _run.begin(startedSecondsAgo, attached, std::move(previousVersion));
    ++_operationsStarted;
    _checking = false;  // a check still running in the background no longer counts
    _page = InstallerPage::running;
    _operation = operation;
    _backupName = operation == InstallerOperation::restore ? std::move(backupName) : std::nullopt;
    _gatewayOpenFailed = false;
    _result.reset();
    _error.reset();
    _log.clear();
    _steps.reset(operation);
}

QCoro::Task<> InstallerController::perform(InstallerOperation operation, std::optional<QString> backupName) {
    const int port = _target.runPort();
    _startOperation(operation, backupName, 0, false);
    _steps.set(StepTable::controller, RunStepState::running);
    notify();

    QPointer<InstallerController> self(this);
    try {
        QString script;
        QStringList arguments;
        if (operation == InstallerOperation::backup) {
            script = RemoteScripts::backupScript();
        } else {
            _steps.set(StepTable::download, RunStepState::running);
            notify();
            const QString installer = co_await _maker.fetchInstaller();
            if (!self) co_return;
            _steps.set(StepTable::download, RunStepState::done);
            notify();
            script =
                operation == InstallerOperation::remove ? RemoteScripts::removeWrapper(installer) : installer;
            arguments = installerArguments(operation, backupName);
        }
        _steps.runStarted(operation);
        notify();

        DetachedRun run(*_runner, _target.runTarget(port), _run.limits(), _run.events(_runHooks()));
        const DetachedRun::Outcome outcome = co_await run.start(operation, script, arguments);
        if (!self) co_return;
        co_await _endRun(operation, run, outcome, port);
    } catch (const std::exception& failure) {
        if (!self) co_return;
        _conclude(operation, failedVerdict(friendlySshError(failure, _factoryTried())));
    }
}

QCoro::Task<> InstallerController::attachRun() {
    if (!_info || !_info->run()) co_return;
    const ControllerRun found = *_info->run();
    const int port = _target.runPort();
    // Its age now: the time since the check (or the last look) counts too.
    const qint64 age = found.secondsSinceStart();
    _startOperation(found.operation(), found.backupName(), age, true);
    if (found.ended())
        _run.ended(std::chrono::system_clock::time_point(
            std::chrono::milliseconds(found.ended()->toMSecsSinceEpoch())));
    // Whoever started the run checked the controller and downloaded the installer; its own markers
    // sort out the rest as its output is read from the start.
    _steps.set(StepTable::download, RunStepState::done);
    _steps.runStarted(found.operation());
    notify();

    QPointer<InstallerController> self(this);
    try {
        DetachedRun run(*_runner, _target.runTarget(port), _run.limits(), _run.events(_runHooks()));
        DetachedRun::Outcome outcome = co_await run.attach(found.token(), age);
        if (!self) co_return;
        // The run the check saw is no longer there: it was collected, or the controller restarted.
        if (outcome.end == DetachedRun::End::notStarted) outcome.end = DetachedRun::End::gone;
        co_await _endRun(found.operation(), run, outcome, port);
    } catch (const std::exception& failure) {
        if (!self) co_return;
        _conclude(found.operation(), failedVerdict(friendlySshError(failure, _factoryTried())));
    }
}

QCoro::Task<> InstallerController::lookAtRun() {
    if (_lookingAtRun || _page != InstallerPage::controller || !_info || !_info->run() ||
        _info->run()->finished())
        co_return;
    const std::optional<int> port = _target.portNumber();
    if (!port) co_return;
    const ControllerRun known = *_info->run();
    const QString host = targetIp();
    const quint64 operations = _operationsStarted;
    _lookingAtRun = true;
    QPointer<InstallerController> self(this);
    const RunLook looked = co_await _check.look(_target.runTarget(*port), known);
    if (!self) co_return;
    _lookingAtRun = false;
    // Only while the screen still tells of this run: an operation started meanwhile, another controller
    // chosen or a new check make the look's answer stale.
    if (!looked.answered || _operationsStarted != operations || _page != InstallerPage::controller ||
        host != targetIp() || !_info || !_info->run() || _info->run()->token() != known.token())
        co_return;
    _info = _info->withRun(looked.run);
    notify();
    // The record is gone (another program collected the result, or the controller restarted): what the
    // run did shows only in a new check.
    if (!looked.run) checkController();
}

QCoro::Task<> InstallerController::_endRun(InstallerOperation operation, DetachedRun& run,
                                           DetachedRun::Outcome outcome, int port) {
    QPointer<InstallerController> self(this);
    _run.linkSettled();
    if (outcome.end == DetachedRun::End::finished) {
        // The report's date: when the run ended, not when its result was read.
        _run.ended(std::chrono::system_clock::now());
        // Its result is read; the record goes, so the next check does not offer it again. One that
        // stays (the link dropped just then) is offered with its result by that check.
        co_await run.collect();
        if (!self) co_return;
    }
    if (const std::optional<Verdict> verdict = runVerdict(outcome, _factoryTried(), _settings.operationTimeout)) {
        _conclude(operation, *verdict);
        co_return;
    }
    _steps.set(StepTable::backup, RunStepState::done);
    _steps.set(StepTable::apply, RunStepState::done);
    _steps.set(StepTable::verify, RunStepState::running);
    notify();
    co_await _refreshAfterOperation(operation, port);
}

QCoro::Task<> InstallerController::_refreshAfterOperation(InstallerOperation operation, int port) {
    QPointer<InstallerController> self(this);
    const QString host = targetIp();
    // No output observer: the verification probe stays out of the engineering log.
    const ProbeOutcome outcome = co_await _check.probe(_target.runTarget(port), {}, true);
    if (!self) co_return;
    const std::optional<ControllerInfo> fresh = outcome.info;
    if (fresh) {
        _followGateway(host, fresh->gatewayInstalled());
    } else if (operation == InstallerOperation::remove) {
        _followGateway(host, false);  // the removal ended well, whether or not the re-probe could say so
    }
    // After a removal the picture is the re-probe's, none when it failed (that failure is not
    // reported); after any other operation a failed re-probe keeps the last one.
    if (fresh || operation == InstallerOperation::remove) _info = fresh;
    _conclude(operation, verifiedVerdict(operation, fresh, outcome.message));
}

// The complete screen with the verdict. A failure marks the steps still running as failed; a run that
// could not be followed to its end leaves them waiting, and drops the controller's picture, so going
// back to it checks it again and shows what became of it.
void InstallerController::_conclude(InstallerOperation operation, const Verdict& verdict) {
    if (verdict.verified) _steps.set(StepTable::verify, *verdict.verified);
    switch (verdict.kind) {
        case Verdict::Kind::succeeded:
            _result = OperationResult(true, verdict.title, verdict.message, _report(operation, true, verdict.message));
            break;
        case Verdict::Kind::failed:
            _steps.endRunning(RunStepState::failed);
            _result = OperationResult(false, verdict.title, verdict.message,
                                      _report(operation, false, verdict.message));
            break;
        case Verdict::Kind::unknown:
            _steps.endRunning(RunStepState::waiting);
            _result = OperationResult(false, verdict.title, verdict.message,
                                      _report(operation, std::nullopt, verdict.message), false);
            _info.reset();
            break;
    }
    _page = InstallerPage::complete;
    notify();
}

// ---- Report and hand-off --------------------------------------------------------------------------

QString InstallerController::_report(InstallerOperation operation, std::optional<bool> success,
                                     const QString& message) const {
    return reportText(operation, success, message, _info, targetIp(), _log.text(),
                      _run.endedOr(std::chrono::system_clock::now()), _run.notes(_backupName));
}

QCoro::Task<std::optional<QString>> InstallerController::saveReport() {
    if (!_result || _result->report().isEmpty()) co_return std::nullopt;
    const std::function<std::optional<QString>(WorkerContext&)> work = reportSaving(
        _settings.platform.documentsFolder, _result->report().toUtf8(), QDateTime::currentDateTime());
    try {
        co_return co_await _files->run<std::optional<QString>>(work);
    } catch (const std::exception&) {
        co_return std::nullopt;  // no folder, or the platform failed to name one
    }
}

QCoro::Task<bool> InstallerController::openGateway() {
    const QString url = _info ? _info->localUrl() : QString();
    if (url.isEmpty()) co_return false;
    const bool opened = _settings.platform.openUrl && _settings.platform.openUrl(QUrl(url));
    // Without a browser nothing would show: the screen then offers the address to open by hand.
    _gatewayOpenFailed = !opened;
    notify();
    co_return opened;
}

}  // namespace orva
