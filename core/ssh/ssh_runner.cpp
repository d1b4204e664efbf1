#include "core/ssh/ssh_runner.h"

#include <QRegularExpression>
#include <atomic>
#include <exception>

#include "core/model/failure.h"
#include "core/ssh/known_hosts.h"
#include "core/ssh/ssh_script_run.h"

namespace orva {

namespace {

// What the observers of one run are handed, shared by the worker and the caller's thread: a delivery
// may still hold it when the worker has ended.
struct Delivery {
    SshRunner::OutputObserver observer;
    SshRunner::RawObserver rawObserver;
    std::function<void()> started;
    // Output posted by the worker and not yet handed to an observer (characters or bytes).
    std::atomic<qint64> backlog{0};
};

// The work of one run on its worker thread. Each chunk and the start of the command are handed to
// the observers on the caller's thread, in order; while the observers are behind by more than
// `backlogLimit` characters or bytes, the run reads nothing more.
std::function<SshResult(WorkerContext&)> scriptWork(SshJob job, std::shared_ptr<Delivery> delivery,
                                                    qint64 backlogLimit) {
    return [job = std::move(job), delivery, backlogLimit](WorkerContext& context) mutable {
        if (delivery->started)
            job.onStarted = [&context, delivery] { context.post([delivery] { delivery->started(); }); };
        OutputSink sink;
        if (delivery->observer)
            sink.chunk = [&context, delivery](const QString& text) {
                delivery->backlog += text.size();
                context.post([delivery, text] {
                    delivery->observer(text);
                    delivery->backlog -= text.size();
                });
            };
        if (delivery->rawObserver)
            sink.raw = [&context, delivery](bool isStderr, const QByteArray& bytes) {
                delivery->backlog += bytes.size();
                context.post([delivery, isStderr, bytes] {
                    delivery->rawObserver(isStderr, bytes);
                    delivery->backlog -= bytes.size();
                });
            };
        if (sink.chunk || sink.raw)
            sink.backedUp = [delivery, backlogLimit] { return delivery->backlog.load() > backlogLimit; };
        return runScriptOverSsh(job, context.stop(), sink);
    };
}

std::function<bool(WorkerContext&)> forgetWork(std::shared_ptr<KnownHosts> knownHosts, QString host,
                                               int port) {
    return [knownHosts = std::move(knownHosts), host = std::move(host), port](WorkerContext&) {
        knownHosts->forget(host, port);
        return true;
    };
}

}  // namespace

SshRunner::SshRunner(Limits limits, QString knownHostsPath, QObject* parent)
    : QObject(parent),
      _limits(limits),
      _knownHosts(std::make_shared<KnownHosts>(std::move(knownHostsPath))) {}

SshRunner::~SshRunner() = default;

SshJob SshRunner::_job(const QString& host, int port, const QString& username, const QString& password,
                       QByteArray input, QByteArray commandLine, Milliseconds timeout) const {
    SshJob job;
    job.host = host;
    job.port = port;
    job.username = username;
    job.password = password;
    job.script = std::move(input);
    job.commandLine = std::move(commandLine);
    job.connectTimeout = _limits.connectTimeout;
    job.handshakeTimeout = _limits.handshakeTimeout;
    job.drainTimeout = _limits.drainTimeout;
    job.timeout = timeout;
    job.output = _limits.output;
    job.knownHosts = _knownHosts;
    return job;
}

QCoro::Task<SshResult> SshRunner::run(QString host, int port, QString username, QString password,
                                      QString script, QStringList arguments, OutputObserver onOutput,
                                      std::optional<Milliseconds> timeout,
                                      std::optional<OutputLimit> output) {
    SshJob job = _job(host, port, username, password, script.toUtf8(), commandLine(arguments).toUtf8(),
                      timeout.value_or(_limits.defaultTimeout));
    job.output = output.value_or(_limits.output);
    co_return co_await _onWorker(std::move(job), std::move(onOutput), {}, {});
}

QCoro::Task<qint64> SshRunner::execute(QString host, int port, QString username, QString password,
                                       Command command) {
    SshJob job = _job(host, port, username, password, command.input, command.line, command.timeout);
    if (command.connectTimeout) job.connectTimeout = *command.connectTimeout;
    job.silenceLimit = command.silenceLimit;
    job.signOfLife = command.signOfLife.value_or(Milliseconds(0));
    const SshResult result =
        co_await _onWorker(std::move(job), {}, std::move(command.onBytes), std::move(command.onStarted));
    co_return result.exitCode();
}

QCoro::Task<SshResult> SshRunner::_onWorker(SshJob job, OutputObserver onOutput, RawObserver onBytes,
                                            std::function<void()> onStarted) {
    auto delivery = std::make_shared<Delivery>();
    delivery->observer = std::move(onOutput);
    delivery->rawObserver = std::move(onBytes);
    delivery->started = std::move(onStarted);
    const std::function<SshResult(WorkerContext&)> work =
        scriptWork(std::move(job), std::move(delivery), _limits.backlogLimit);
    co_return co_await _workers.run<SshResult>(work);
}

QCoro::Task<> SshRunner::forgetHostKey(QString host, int port) {
    const std::function<bool(WorkerContext&)> work = forgetWork(_knownHosts, std::move(host), port);
    co_await _workers.run<bool>(work);
}

bool SshRunner::isHostKeyMismatch(const std::exception& failure) {
    return dynamic_cast<const HostKeyMismatch*>(&failure) != nullptr;
}

bool SshRunner::isLoginRefused(const std::exception& failure) {
    return dynamic_cast<const LoginRefused*>(&failure) != nullptr;
}

QString SshRunner::_quote(const QString& argument) {
    QString quoted = argument;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString SshRunner::commandLine(const QStringList& arguments) {
    QString line = QStringLiteral("sh -s");
    if (arguments.isEmpty()) return line;
    line += QStringLiteral(" --");
    for (const QString& argument : arguments) line += QLatin1Char(' ') + _quote(argument);
    return line;
}

bool isAuthFailure(const std::exception& failure) {
    if (dynamic_cast<const KnownHostsFailure*>(&failure) != nullptr) return false;  // no log-in was tried
    const QString text = failureWords(failure).toLower();
    return text.contains(QStringLiteral("auth")) || text.contains(QStringLiteral("password")) ||
           text.contains(QStringLiteral("permission denied"));
}

namespace {

const QString stateFailurePrefix = QStringLiteral("Bad state: ");
const QString fallbackPrefix = QStringLiteral("Не удалось подключиться: ");

// Failures that are not the controller's: our own state failures, whose message is already the user's
// sentence (the prefix is for the rules, not for the eyes), and the maker's server's, told as the
// server's. The HTTPS client's texts begin with their kind, so the host names after it decide nothing;
// one of no kind named here is shown as it stands.
std::optional<QString> notTheControllers(const QString& text) {
    if (text.startsWith(stateFailurePrefix)) return text.mid(stateFailurePrefix.size());
    if (!text.startsWith(QLatin1String("HTTPS"))) return std::nullopt;
    const auto kind = [&text](const char* name) { return text.startsWith(QLatin1String(name)); };
    if (kind("HTTPS (timeout)"))
        return QStringLiteral(
            "Сервер ORVA не ответил вовремя. Проверь, что компьютер подключён к интернету, и попробуй ещё "
            "раз.");
    if (kind("HTTPS (unreachable)"))
        return QStringLiteral(
            "Сервер ORVA недоступен. Проверь, что компьютер подключён к интернету, и попробуй ещё раз.");
    if (kind("HTTPS (cut off)"))
        return QStringLiteral(
            "Официальный установщик недоступен: сервер ORVA оборвал передачу. Попробуй ещё раз.");
    if (kind("HTTPS (too large)"))
        return QStringLiteral(
            "Официальный установщик недоступен: сервер ORVA прислал намного больше, чем весит установщик.");
    return fallbackPrefix + text;
}

}  // namespace

QString friendlySshError(const std::exception& failure, bool factoryPasswordTried) {
    const QString text = failureText(failure);
    if (const std::optional<QString> message = notTheControllers(text)) return *message;
    // The words tested leave out the variable parts of our own texts (paths, host names).
    const QString lower = failureWords(failure).toLower();
    const auto has = [&lower](const char* word) { return lower.contains(QLatin1String(word)); };
    if (dynamic_cast<const KnownHostsFailure*>(&failure) != nullptr) return text;  // the user's text already
    if (isAuthFailure(failure) && factoryPasswordTried)
        return QStringLiteral("Контроллер не принял логин или пароль. По умолчанию это root / tulipcrane.");
    if (isAuthFailure(failure)) return QStringLiteral("Контроллер не принял логин или пароль.");
    if (has("run not started: the script did not arrive whole"))
        return QStringLiteral(
            "Сценарий операции дошёл до контроллера не целиком, и запускать его не стали. "
            "Попробуй ещё раз.");
    if (has("run not started: no room on the controller's disk")) {
        // The run tells its need and the free room in KiB.
        static const QRegularExpression sizes(QStringLiteral("\\((\\d+) KiB needed, (\\d+) KiB free\\)"));
        const QRegularExpressionMatch match = sizes.match(text);
        return QStringLiteral(
                   "На контроллере не хватает места: на диске /run свободно %1, а операции нужно %2. Операция "
                   "не начата. Освободи место на контроллере (например, перезагрузи его) и попробуй ещё раз.")
            .arg(sizeInWords(match.captured(2).toLongLong() * 1024),
                 sizeInWords(match.captured(1).toLongLong() * 1024));
    }
    if (has("run not started: the folder for runs"))
        return QStringLiteral(
            "На контроллере не удалось подготовить папку для операции. Операция не начата.");
    if (has("run not started"))
        return QStringLiteral("Операция не запустилась на контроллере. Попробуй ещё раз.");
    if (has("timed out") || has("timeout"))
        return QStringLiteral("Контроллер не ответил вовремя. Проверь, что он включён и в той же сети.");
    if (has("refused"))
        return QStringLiteral(
            "Контроллер отказал в соединении: SSH может быть выключен или занят другой порт.");
    if (has("unreachable") || has("failed host lookup"))
        return QStringLiteral("Адрес недоступен из этой сети. Проверь IP контроллера.");
    if (has("sent no ssh greeting"))
        return QStringLiteral(
            "Не удалось подключиться: по этому адресу что-то отвечает на порту SSH, но SSH-сервера там нет. "
            "Проверь адрес и порт.");
    if (has("has no algorithm in common with the program"))
        return QStringLiteral(
            "Не удалось подключиться: у программы и этого старого SSH-сервера нет общего способа шифрования. "
            "Обнови SSH-сервер контроллера; подробности — в инженерном логе.");
    if (has("takes no log-in method the program has"))
        return QStringLiteral(
            "Не удалось подключиться: контроллер не принимает вход по паролю, а программа входит только с "
            "паролем. Разреши вход по паролю в настройках SSH контроллера.");
    if (has("did not complete an ssh key exchange"))
        return QStringLiteral(
            "Не удалось подключиться: по этому адресу отвечает не SSH-сервер контроллера — "
            "обмен ключами SSH не завершился. Проверь адрес и порт.");
    if (has("did not open a command channel") || has("failed to execute the command"))
        return QStringLiteral(
            "Не удалось подключиться: контроллер принял вход, но не дал запустить команду. "
            "Перезагрузи контроллер и попробуй ещё раз.");
    if (has("connection to the controller lost"))
        return QStringLiteral(
            "Связь с контроллером прервалась во время операции. Проверь, что он включён и в "
            "той же сети; что успело выполниться, видно в инженерном логе.");
    if (has("more output than a probe can hold"))
        return QStringLiteral(
            "Контроллер прислал больше данных, чем может дать проверка: так отвечает не "
            "контроллер Wiren Board или сломанная программа на нём. Начало ответа — в "
            "инженерном логе.");
    return fallbackPrefix + text;
}

}  // namespace orva
