#include "core/installer/installer_controller.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <chrono>
#include <memory>

#include "core/installer/report.h"
#include "core/model/failure.h"
#include "core/remote/probe_report.h"
#include "core/remote/remote_scripts.h"
#include "core/system/durable_file.h"
#include "core/text/duration_text.h"
#include "core/text/line_reading.h"
#include "core/text/peer_text.h"

namespace orva {

namespace {

const QString stepController = QStringLiteral("controller");
const QString stepDownload = QStringLiteral("download");
const QString stepBackup = QStringLiteral("backup");
const QString stepApply = QStringLiteral("apply");
const QString stepVerify = QStringLiteral("verify");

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

// A probe's run ends with a failure when either stream grows past what a probe can print.
OutputLimit probeLimit(const InstallerSettings& settings) {
    return {settings.probeOutputLimit, OutputLimit::Past::failRun};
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

// A member of the version document: a text, none (absent, null or longer than a label can be), or
// unusable (another kind).
std::optional<std::optional<QString>> textMember(const QJsonObject& object, const QString& key,
                                                 int maxLength) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return std::optional<QString>();
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString();
    if (text.size() > maxLength) return std::optional<QString>();
    return std::optional<QString>(text);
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
      _port(_settings.defaultPort),
      _username(_settings.defaultUsername),
      _password(_settings.factoryPassword),
      _log(_settings.operationOutputLimit / 2),
      _https(_network, _settings.extraCaCertificates) {}

InstallerController::~InstallerController() = default;

QString InstallerController::targetIp() const {
    if (_selected) return _selected->ip();
    const QString typed = _manualAddress.trimmed();
    return _normalIPv4(typed).value_or(typed);
}

QString InstallerController::targetName() const {
    return _selected ? _selected->name() : QString();
}

bool InstallerController::_looksLikeIPv4(const QString& text) {
    return _normalIPv4(text).has_value();
}

std::optional<QString> InstallerController::_normalIPv4(const QString& text) {
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4) return std::nullopt;
    QStringList numbers;
    for (const QString& part : parts) {
        // Digits only: a sign or blanks inside the address would reach the connection as they stand.
        if (part.isEmpty() ||
            !std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        if (!ok || value > 255) return std::nullopt;
        // Decimal, without leading zeros: "020" is twenty, as the user read it, never octal sixteen.
        numbers.append(QString::number(value));
    }
    return numbers.join(u'.');
}

bool InstallerController::factoryPasswordRejected() const {
    return _factoryRefusals.contains(targetIp());
}

// The warning about a changed host key belongs to the controller whose check raised it.
void InstallerController::_select(std::optional<ControllerCandidate> candidate) {
    _selected = std::move(candidate);
    _hostKeyChanged = false;
}

// The discovery list shows what the latest probe of a controller found, not what the scan saw.
void InstallerController::_followGateway(const QString& ip, bool installed) {
    for (ControllerCandidate& candidate : _candidates)
        if (candidate.ip() == ip) candidate = ControllerCandidate(ip, installed, candidate.name());
    if (_selected && _selected->ip() == ip) _selected = ControllerCandidate(ip, installed, _selected->name());
}

std::optional<int> InstallerController::_portNumber() const {
    const std::optional<qint64> value = readInteger(_port);
    if (!value || *value < 1 || *value > 65535) return std::nullopt;
    return static_cast<int>(*value);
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

// Each chunk of an operation's output moves the steps and shows at once.
SshRunner::OutputObserver InstallerController::_operationObserver() {
    QPointer<InstallerController> self(this);
    auto cleaner = std::make_shared<LogTextCleaner>();
    return [self, cleaner](const QString& chunk) {
        if (!self) return;
        self->_lastOutput = std::chrono::steady_clock::now();
        self->_log.append(cleaner->clean(chunk));
        self->_consume(chunk);
        self->notify();
    };
}

// Scan callbacks that act only while their scan is the latest one started.
ControllerScanner::CandidateCallback InstallerController::_candidateObserver(quint64 generation) {
    QPointer<InstallerController> self(this);
    return [self, generation](const ControllerCandidate& candidate) {
        if (self && self->_scanGeneration == generation) self->_found(candidate);
    };
}

ControllerScanner::ProgressCallback InstallerController::_progressObserver(quint64 generation) {
    QPointer<InstallerController> self(this);
    return [self, generation](int done, int total) {
        if (self && self->_scanGeneration == generation) self->_progress(done, total);
    };
}

ControllerScanner::NameCallback InstallerController::_nameObserver(quint64 generation) {
    QPointer<InstallerController> self(this);
    return [self, generation](const QString& ip, const QString& name) {
        if (self && self->_scanGeneration == generation) self->_named(ip, name);
    };
}

// ---- Connection flow ------------------------------------------------------------------------------

void InstallerController::choose(const ControllerCandidate& candidate) {
    _select(candidate);
    _manualAddress = candidate.ip();
    _error.reset();
    notify();
    tryDefaultThenAsk();
}

bool InstallerController::useManualAddress() {
    const QString address = _manualAddress.trimmed();
    if (!_looksLikeIPv4(address)) {
        _error = QStringLiteral("Введи адрес контроллера в виде 192.168.0.220.");
        notify();
        return false;
    }
    _select(ControllerCandidate(*_normalIPv4(address), false));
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
    _password = _settings.factoryPassword;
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
    const std::optional<int> port = _portNumber();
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
    const bool factoryTried = _password == _settings.factoryPassword;
    try {
        const SshResult run =
            co_await _runner->run(host, *port, _username, _password, RemoteScripts::probeScript(), {},
                                  appendToLog, _settings.probeRunTimeout, probeLimit(_settings));
        if (!self || _operationsStarted != operations) co_return;
        const ProbeValues values = _parseProbe(run.stdoutText());
        // The marker alone decides; the exit status is not looked at.
        if (values.value(QStringLiteral("ORVA_PROBE")) != QStringLiteral("1")) {
            _error = QStringLiteral("Контроллер ответил, но проверка не прошла. Открой инженерный лог.");
        } else {
            _info = ControllerInfo::fromProbe(host, values, _parseBackups(run.stdoutText()));
            const qint64 skipped =
                readInteger(values.value(QStringLiteral("backup_skipped")).value_or(QString())).value_or(0);
            if (skipped > 0)
                _log.append(QStringLiteral("Копий с именем, которое нельзя передать установщику (символ «|», "
                                           "перевод строки или не UTF-8), в списке нет: %1.\n")
                                .arg(skipped));
            _page = InstallerPage::controller;
            _loadCloudVersion();
        }
    } catch (const std::exception& failure) {
        if (!self || _operationsStarted != operations) co_return;
        // The library's own reason, for whoever reads the log: the user's message names no algorithm.
        if (const QString detail = failureDetail(failure); !detail.isEmpty())
            _log.append(QStringLiteral("libssh: ") + detail + u'\n');
        if (silentAuthFailure && isAuthFailure(failure)) {
            _factoryRefusals.insert(host);
            _password.clear();
            _log.append(QStringLiteral("Заводской пароль не подошёл — нужен свой.\n"));
        } else {
            _error = friendlySshError(failure, factoryTried);
            _hostKeyChanged = SshRunner::isHostKeyMismatch(failure);
            _hostKeyFingerprints = Failure::of(failure).fingerprints();
        }
    }
    _checking = false;
    notify();
}

QCoro::Task<> InstallerController::forgetHostKeyAndCheck() {
    QPointer<InstallerController> self(this);
    if (const std::optional<int> port = _portNumber()) {
        try {
            co_await _runner->forgetHostKey(targetIp(), *port);
        } catch (const std::exception& failure) {
            if (!self) co_return;
            // The old key stays on record; the banner says why nothing was checked.
            _error = friendlySshError(failure);
            notify();
            co_return;
        }
        if (!self) co_return;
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
        _password.clear();
        _result.reset();
        _operation.reset();
        _backupName.reset();
        _steps.clear();
        _log.clear();
    }
    notify();
}

QCoro::Task<> InstallerController::_loadCloudVersion() {
    QPointer<InstallerController> self(this);
    try {
        const HttpsResponse response =
            co_await _https.get(_settings.versionUrl, _settings.versionTimeout, _settings.versionMaxBytes);
        if (!self || response.status != 200) co_return;
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(response.body.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) co_return;
        const QJsonObject object = document.object();
        // Set one after the other: a usable version followed by an unusable revision keeps the version
        // and ends without a notification, as every other failure of this fetch does.
        const auto version = textMember(object, QStringLiteral("version"), _settings.cloudFieldMaxLength);
        if (!version) co_return;
        _cloudVersion = *version;
        const auto revision = textMember(object, QStringLiteral("revision"), _settings.cloudFieldMaxLength);
        if (!revision) co_return;
        _cloudRevision = *revision;
        notify();
    } catch (const std::exception&) {
        // Dropped silently: the cloud version is only a hint on the controller screen.
    }
}

// ---- Scan control ---------------------------------------------------------------------------------

qint64 InstallerController::_ipOrder(const QString& text) {
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4) return 0;
    qint64 value = 0;
    for (int i = 0; i < 4; ++i) value |= readInteger(parts.at(i)).value_or(0) << (8 * (3 - i));
    return value;
}

QCoro::Task<> InstallerController::startScan() {
    if (_scanning) co_return;
    const quint64 generation = ++_scanGeneration;
    _candidates.clear();
    _select(std::nullopt);
    _scanning = true;
    _scanFinished = false;
    _scanDone = 0;
    _scanTotal = 0;
    _error.reset();
    notify();

    QPointer<InstallerController> self(this);
    const ControllerScanner::CandidateCallback onCandidate = _candidateObserver(generation);
    const ControllerScanner::ProgressCallback onProgress = _progressObserver(generation);
    const ControllerScanner::NameCallback onName = _nameObserver(generation);
    try {
        co_await _scanner->scan(onCandidate, onProgress, onName);
    } catch (const std::exception&) {
        // The interfaces could not be listed: the scan ends as one that found nothing.
    }
    // A stopped scan may still be finishing when a newer one starts: only the latest one counts.
    if (!self || _scanGeneration != generation) co_return;
    _scanning = false;
    _scanFinished = true;
    notify();
}

void InstallerController::stopScan() {
    _scanner->cancel();
    _scanning = false;
    notify();
}

void InstallerController::_found(const ControllerCandidate& candidate) {
    const bool known = std::any_of(_candidates.cbegin(), _candidates.cend(),
                                   [&](const ControllerCandidate& c) { return c.ip() == candidate.ip(); });
    if (known) return;
    _candidates.append(candidate);
    std::stable_sort(_candidates.begin(), _candidates.end(),
                     [](const ControllerCandidate& a, const ControllerCandidate& b) {
                         return _ipOrder(a.ip()) < _ipOrder(b.ip());
                     });
    notify();
}

// A name that arrived after its host joined the list; the host chosen meanwhile shows it too.
void InstallerController::_named(const QString& ip, const QString& name) {
    for (ControllerCandidate& candidate : _candidates)
        if (candidate.ip() == ip) candidate = ControllerCandidate(ip, candidate.hasGateway(), name);
    if (_selected && _selected->ip() == ip) _selected = ControllerCandidate(ip, _selected->hasGateway(), name);
    notify();
}

void InstallerController::_progress(int done, int total) {
    _scanDone = done;
    _scanTotal = total;
    if (done % 16 == 0 || done == total) notify();
}

// ---- Operation run --------------------------------------------------------------------------------

QList<ProgressStep> InstallerController::_stepsFor(InstallerOperation operation) {
    QString applyTitle;
    switch (operation) {
        case InstallerOperation::install:
            applyTitle = QStringLiteral("Устанавливаем Gateway");
            break;
        case InstallerOperation::update:
            applyTitle = QStringLiteral("Обновляем Gateway");
            break;
        case InstallerOperation::restore:
            applyTitle = QStringLiteral("Возвращаем состояние из копии");
            break;
        case InstallerOperation::backup:
            break;  // the backup step is the whole of it
        case InstallerOperation::remove:
            applyTitle = QStringLiteral("Удаляем ORVA");
            break;
    }
    QList<ProgressStep> steps{ProgressStep(stepController, QStringLiteral("Проверяем контроллер"))};
    if (operation != InstallerOperation::backup)
        steps.append(ProgressStep(stepDownload, QStringLiteral("Скачиваем официальный установщик")));
    if (operation != InstallerOperation::install)
        steps.append(ProgressStep(stepBackup, QStringLiteral("Сохраняем резервную копию")));
    // A backup's one step of work is its "backup": a second one beside it, running at the same time,
    // would say the same.
    if (operation != InstallerOperation::backup) steps.append(ProgressStep(stepApply, applyTitle));
    steps.append(ProgressStep(stepVerify, QStringLiteral("Проверяем связь с оборудованием")));
    return steps;
}

void InstallerController::_setStep(const QString& id, RunStepState state) {
    for (ProgressStep& step : _steps)
        if (step.id() == id) step.state = state;
}

void InstallerController::_consume(const QString& chunk) {
    const MarkerEffect effect = _markersOf(chunk);
    if (effect.backupRunning) _setStep(stepBackup, RunStepState::running);
    if (effect.backupDoneApplyRunning) {
        _setStep(stepBackup, RunStepState::done);
        _setStep(stepApply, RunStepState::running);
    }
}

QCoro::Task<QString> InstallerController::_fetchInstaller() {
    const QUrl url = _settings.installerUrl;
    const HttpsResponse response =
        co_await _https.get(url, _settings.downloadTimeout, _settings.installerMaxBytes);
    if (response.status != 200)
        throw Failure::badState(
            QStringLiteral("Официальный установщик недоступен (код %1).").arg(response.status));
    if (response.body.isEmpty())
        throw Failure::badState(
            QStringLiteral("Сервер ORVA прислал пустой ответ вместо установщика. Попробуй ещё раз позже."));
    if (!response.body.contains(QStringLiteral("ORVA")))
        throw Failure::badState(QStringLiteral("С ") + url.host() +
                                QStringLiteral(" пришёл не установщик ORVA."));
    RemoteScripts::requireSendable(response.body);
    QString installer = response.body;
    installer.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    co_return installer;
}

void InstallerController::_startOperation(InstallerOperation operation, std::optional<QString> backupName,
                                          qint64 startedSecondsAgo, bool attached) {
    // The version an update comes from is the one the check saw; a run attached to later may have
    // replaced it already.
    _previousVersion.reset();
    if (operation == InstallerOperation::update && attached)
        _previousVersion = QStringLiteral("неизвестна");
    else if (operation == InstallerOperation::update && _info)
        _previousVersion =
            _info->gatewayVersion() + (_info->gatewayRevision().isEmpty()
                                           ? QString()
                                           : QStringLiteral(" (") + _info->gatewayRevision() + u')');
    _runEnded.reset();
    _linkDrops = 0;
    _attached = attached;
    ++_operationsStarted;
    _checking = false;  // a check still running in the background no longer counts
    _page = InstallerPage::running;
    _operation = operation;
    _backupName = operation == InstallerOperation::restore ? std::move(backupName) : std::nullopt;
    _gatewayOpenFailed = false;
    _linkLost = false;
    _operationStart = std::chrono::steady_clock::now() - std::chrono::seconds(std::max<qint64>(startedSecondsAgo, 0));
    // Quiet from now: a run attached to later has printed what it printed before it is followed.
    _lastOutput = std::chrono::steady_clock::now();
    _result.reset();
    _error.reset();
    _log.clear();
    _steps.clear();
    _steps.append(_stepsFor(operation));
}

qint64 InstallerController::operationSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - _operationStart)
        .count();
}

qint64 InstallerController::quietSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - _lastOutput)
        .count();
}

RunTarget InstallerController::_runTarget(int port) const {
    return RunTarget{targetIp(), port, _username, _password};
}

DetachedRun::Limits InstallerController::_runLimits() const {
    DetachedRun::Limits limits;
    limits.total = _settings.operationTimeout;
    limits.silence = _settings.linkSilence;
    limits.retryInterval = _settings.reconnectInterval;
    limits.retryConnect = _settings.reconnectConnect;
    limits.collect = _settings.probeRunTimeout;
    // A run found past its limit is still read to its end, within the time of a probe.
    limits.attachAtLeast = _settings.probeRunTimeout;
    return limits;
}

// What the run on the controller tells along the way: its output into the log and the steps, and the
// state of the link for the running screen.
DetachedRun::Events InstallerController::_runEvents() {
    QPointer<InstallerController> self(this);
    DetachedRun::Events events;
    events.started = [self] {
        if (self) self->_lastOutput = std::chrono::steady_clock::now();
    };
    events.output = _operationObserver();
    events.leftOut = [self](qint64 bytes) {
        if (!self) return;
        self->_log.leaveOut(bytes);
        self->notify();
    };
    events.link = [self](bool lost) {
        if (!self) return;
        if (lost) ++self->_linkDrops;
        self->_linkLost = lost;
        self->notify();
    };
    return events;
}

QCoro::Task<> InstallerController::perform(InstallerOperation operation, std::optional<QString> backupName) {
    const int port = static_cast<int>(readInteger(_port).value_or(22));
    _startOperation(operation, backupName, 0, false);
    _setStep(stepController, RunStepState::running);
    notify();

    QPointer<InstallerController> self(this);
    try {
        QString script;
        QStringList arguments;
        if (operation == InstallerOperation::backup) {
            script = RemoteScripts::backupScript();
        } else {
            _setStep(stepDownload, RunStepState::running);
            notify();
            const QString installer = co_await _fetchInstaller();
            if (!self) co_return;
            _setStep(stepDownload, RunStepState::done);
            notify();
            script =
                operation == InstallerOperation::remove ? RemoteScripts::removeWrapper(installer) : installer;
            arguments = installerArguments(operation, backupName);
        }
        _setStep(stepController, RunStepState::done);
        if (operation != InstallerOperation::install) _setStep(stepBackup, RunStepState::running);
        _setStep(stepApply, RunStepState::running);
        notify();

        DetachedRun run(*_runner, _runTarget(port), _runLimits(), _runEvents());
        const DetachedRun::Outcome outcome = co_await run.start(operation, script, arguments);
        if (!self) co_return;
        co_await _endRun(operation, run, outcome, port);
    } catch (const std::exception& failure) {
        if (!self) co_return;
        _fail(operation, friendlySshError(failure, _password == _settings.factoryPassword));
    }
}

QCoro::Task<> InstallerController::attachRun() {
    if (!_info || !_info->run()) co_return;
    const ControllerRun found = *_info->run();
    const int port = static_cast<int>(readInteger(_port).value_or(22));
    // Its age now: the time since the check (or the last look) counts too.
    const qint64 age = found.secondsSinceStart();
    _startOperation(found.operation(), found.backupName(), age, true);
    if (found.ended())
        _runEnded = std::chrono::system_clock::time_point(
            std::chrono::milliseconds(found.ended()->toMSecsSinceEpoch()));
    // Whoever started the run checked the controller and downloaded the installer; its own markers
    // sort out the rest as its output is read from the start.
    _setStep(stepController, RunStepState::done);
    _setStep(stepDownload, RunStepState::done);
    if (found.operation() != InstallerOperation::install) _setStep(stepBackup, RunStepState::running);
    _setStep(stepApply, RunStepState::running);
    notify();

    QPointer<InstallerController> self(this);
    try {
        DetachedRun run(*_runner, _runTarget(port), _runLimits(), _runEvents());
        DetachedRun::Outcome outcome = co_await run.attach(found.token(), age);
        if (!self) co_return;
        // The run the check saw is no longer there: it was collected, or the controller restarted.
        if (outcome.end == DetachedRun::End::notStarted) outcome.end = DetachedRun::End::gone;
        co_await _endRun(found.operation(), run, outcome, port);
    } catch (const std::exception& failure) {
        if (!self) co_return;
        _fail(found.operation(), friendlySshError(failure, _password == _settings.factoryPassword));
    }
}

QCoro::Task<> InstallerController::lookAtRun() {
    if (_lookingAtRun || _page != InstallerPage::controller || !_info || !_info->run() ||
        _info->run()->finished())
        co_return;
    const std::optional<int> port = _portNumber();
    if (!port) co_return;
    const ControllerRun known = *_info->run();
    const QString host = targetIp();
    const quint64 operations = _operationsStarted;
    _lookingAtRun = true;
    QPointer<InstallerController> self(this);
    const QStringList arguments(known.token());
    std::optional<SshResult> looked;
    try {
        looked = co_await _runner->run(host, *port, _username, _password, RemoteScripts::runLookScript(),
                                       arguments, {}, _settings.probeRunTimeout, probeLimit(_settings));
    } catch (const std::exception&) {
        // The link may be down for a moment: the next look tries again.
    }
    if (!self) co_return;
    _lookingAtRun = false;
    // Only while the screen still tells of this run: an operation started meanwhile, another controller
    // chosen or a new check make the look's answer stale.
    if (!looked || _operationsStarted != operations || _page != InstallerPage::controller ||
        host != targetIp() || !_info || !_info->run() || _info->run()->token() != known.token())
        co_return;
    const std::optional<ControllerRun> now = _parseRunLook(looked->stdoutText(), known);
    _info = _info->withRun(now);
    notify();
    // The record is gone (another program collected the result, or the controller restarted): what the
    // run did shows only in a new check.
    if (!now) checkController();
}

namespace {

// The failure that ended a run's last connection: the user's text for it, and whether it was a refusal
// after which the controller is not tried again (the log-in or the host key changed).
struct RunCause {
    QString text;
    bool refused = false;
};

RunCause causeOf(const DetachedRun::Outcome& outcome, bool factoryTried) {
    // A run that ended with no failure told is shown by the fallback with no words after it.
    const Failure failure = outcome.failure.value_or(Failure(QString()));
    const Failure::Kind kind = failure.kind();
    return {friendlySshError(failure, factoryTried),
            kind == Failure::Kind::loginRefused || kind == Failure::Kind::hostKeyMismatch};
}

const QString unknownAdvice = QStringLiteral(
    "Операция могла пройти до конца: открой этот контроллер снова, и программа покажет, чем она "
    "закончилась.");

}  // namespace

QCoro::Task<> InstallerController::_endRun(InstallerOperation operation, DetachedRun& run,
                                           DetachedRun::Outcome outcome, int port) {
    QPointer<InstallerController> self(this);
    const RunCause cause = causeOf(outcome, _password == _settings.factoryPassword);
    const QString limit =
        durationInWords(std::chrono::duration_cast<std::chrono::seconds>(_settings.operationTimeout).count());
    _linkLost = false;
    switch (outcome.end) {
        case DetachedRun::End::finished: {
            // The report's date: when the run ended, not when its result was read.
            if (!_runEnded) _runEnded = std::chrono::system_clock::now();
            // Its result is read; the record goes, so the next check does not offer it again. One that
            // stays (the link dropped just then) is offered with its result by that check.
            co_await run.collect();
            if (!self) co_return;
            const SshResult& result = outcome.result;
            if (result.exitCode() != 0) {
                _fail(operation, _errorFromOutput(result).value_or(
                                     QStringLiteral("Операция завершилась с кодом %1.").arg(result.exitCode())));
                co_return;
            }
            _setStep(stepBackup, RunStepState::done);
            _setStep(stepApply, RunStepState::done);
            _setStep(stepVerify, RunStepState::running);
            notify();
            co_await _refreshAfterOperation(operation, port);
            co_return;
        }
        case DetachedRun::End::busy:
            _fail(operation, _busyMessage(outcome));
            co_return;
        case DetachedRun::End::notStarted:
            _fail(operation, cause.text);
            co_return;
        case DetachedRun::End::lost:
            _unknown(operation,
                     cause.refused
                         ? QStringLiteral("Связь с контроллером прервалась, а войти снова не удалось: ") +
                               cause.text + u' ' + unknownAdvice
                         : QStringLiteral("Связь с контроллером не вернулась за %1 от начала операции. ")
                                   .arg(limit) +
                               unknownAdvice);
            co_return;
        case DetachedRun::End::overdue:
            _unknown(operation,
                     QStringLiteral("Операция идёт на контроллере дольше отведённых ей %1. ").arg(limit) +
                         unknownAdvice);
            co_return;
        case DetachedRun::End::gone:
            _unknown(operation,
                     QStringLiteral("Запись об операции пропала с контроллера: он перезапустился, или её "
                                    "результат забрала другая программа. ") +
                         unknownAdvice);
            co_return;
    }
}

QString InstallerController::_busyMessage(const DetachedRun::Outcome& outcome) const {
    const QString since = durationInWords(outcome.otherElapsed);
    if (!outcome.otherOperation)
        return QStringLiteral("На контроллере уже идёт другая операция (начата %1 назад). Дождись её конца и "
                              "открой контроллер снова.")
            .arg(since);
    return QStringLiteral("На контроллере уже идёт операция «%1» (начата %2 назад). Дождись её конца и "
                          "открой контроллер снова.")
        .arg(operationName(*outcome.otherOperation), since);
}

// The run could not be followed to its end: the result says so and never that it failed. The
// controller's picture is dropped, so going back to it checks it again and shows what became of it.
void InstallerController::_unknown(InstallerOperation operation, const QString& message) {
    for (ProgressStep& step : _steps)
        if (step.state == RunStepState::running) step.state = RunStepState::waiting;
    _result = OperationResult(false, QStringLiteral("Результат неизвестен"), message,
                              _report(operation, std::nullopt, message), false);
    _info.reset();
    _page = InstallerPage::complete;
    notify();
}

void InstallerController::_fail(InstallerOperation operation, const QString& message) {
    for (ProgressStep& step : _steps)
        if (step.state == RunStepState::running) step.state = RunStepState::failed;
    _result =
        OperationResult(false, QStringLiteral("Не получилось"), message, _report(operation, false, message));
    _page = InstallerPage::complete;
    notify();
}

void InstallerController::_succeed(InstallerOperation operation, const QString& title,
                                   const QString& message) {
    _result = OperationResult(true, title, message, _report(operation, true, message));
    _page = InstallerPage::complete;
    notify();
}

QCoro::Task<> InstallerController::_refreshAfterOperation(InstallerOperation operation, int port) {
    QPointer<InstallerController> self(this);
    const QString host = targetIp();
    std::optional<ControllerInfo> fresh;
    std::optional<QString> failureMessage;
    try {
        // No output observer: the verification probe stays out of the engineering log.
        const SshResult run =
            co_await _runner->run(host, port, _username, _password, RemoteScripts::probeScript(), {}, {},
                                  _settings.probeRunTimeout, probeLimit(_settings));
        if (!self) co_return;
        fresh =
            ControllerInfo::fromProbe(host, _parseProbe(run.stdoutText()), _parseBackups(run.stdoutText()));
    } catch (const std::exception& failure) {
        if (!self) co_return;
        failureMessage = friendlySshError(failure);
    }

    if (fresh) {
        _followGateway(host, fresh->gatewayInstalled());
    } else if (operation == InstallerOperation::remove) {
        _followGateway(host, false);  // the removal ended well, whether or not the re-probe could say so
    }
    if (operation == InstallerOperation::remove) {
        _info = fresh;  // none when the re-probe failed; that failure is not reported
        _setStep(stepVerify, RunStepState::done);
        _succeed(operation, QStringLiteral("ORVA Gateway удалён"),
                 QStringLiteral("Удалён только ORVA. Wiren Board, MQTT, wb-rules и SprutHub не тронуты, а "
                                "отдельная копия осталась на контроллере."));
        co_return;
    }
    if (!fresh) {
        _setStep(stepVerify, RunStepState::failed);
        _fail(operation,
              QStringLiteral("Операция прошла, но проверить контроллер не удалось: ") + *failureMessage);
        co_return;
    }
    _info = fresh;
    const bool healthy = fresh->gatewayHealthy();
    _setStep(stepVerify, healthy ? RunStepState::done : RunStepState::failed);
    switch (operation) {
        case InstallerOperation::backup:
            _succeed(operation, QStringLiteral("Копия создана"),
                     QStringLiteral("Копий на контроллере: ") + fresh->backupSummary() + u'.');
            co_return;
        case InstallerOperation::install:
        case InstallerOperation::update:
        case InstallerOperation::restore:
            if (!healthy) {
                _fail(operation,
                      QStringLiteral("Шлюз запустился, но не подключился к оборудованию. Контроллер должен "
                                     "был вернуться на прошлую версию — проверь инженерный лог."));
            } else if (operation == InstallerOperation::install) {
                _succeed(operation, QStringLiteral("ORVA Gateway установлен"),
                         QStringLiteral("Версия ") + fresh->gatewayVersion() +
                             QStringLiteral(". Открой локальную страницу и зарегистрируй дом."));
            } else if (operation == InstallerOperation::update) {
                _succeed(operation, QStringLiteral("Gateway обновлён"),
                         QStringLiteral("Версия ") + fresh->gatewayVersion() +
                             QStringLiteral(". Конфигурация дома и привязка к облаку сохранены."));
            } else {
                _succeed(operation, QStringLiteral("Состояние восстановлено"),
                         QStringLiteral(
                             "Контроллер вернулся к сохранённой копии вместе с комнатами, устройствами и "
                             "доступами."));
            }
            co_return;
        case InstallerOperation::remove:
            co_return;
    }
}

// ---- Report and hand-off --------------------------------------------------------------------------

QString InstallerController::_report(InstallerOperation operation, std::optional<bool> success,
                                     const QString& message) const {
    return reportText(operation, success, message, _info, targetIp(), _log.text(),
                      _runEnded.value_or(std::chrono::system_clock::now()),
                      RunNotes{_backupName, _previousVersion, _linkDrops, _attached});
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
