/*
 * Runs shell scripts and commands on a controller over SSH on worker threads, and turns failures
 * into sentences for the user. run and execute build an SshJob from the runner's limits through
 * _job, then _onWorker puts the caller's observers into a shared Delivery and gives scriptWork's
 * closure to the worker pool. On the worker, each output chunk and the start notice are posted
 * back to the caller's thread, and the count still undelivered lets the run pause reading.
 * forgetHostKey drops a key through the same KnownHosts the jobs verify with, and friendlySshError
 * and isAuthFailure read a failure's kind, or its words when it has none.
 */
#include "core/ssh/ssh_runner.h"

#include <QRegularExpression>
#include <algorithm>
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
    // Set only by run: decoded text chunks.
    SshRunner::OutputObserver observer;
    // Set only by execute: raw bytes, with a flag that tells stderr from stdout.
    SshRunner::RawObserver rawObserver;
    // Set only by execute, from the command's onStarted.
    std::function<void()> started;
    // Output posted by the worker and not yet handed to an observer (characters or bytes).
    std::atomic<qint64> backlog{0};
};

// The work of one run on its worker thread. Each chunk and the start of the command are handed to
// the observers on the caller's thread, in order; while the observers are behind by more than
// `backlogLimit` characters or bytes, the run reads nothing more.
std::function<SshResult(WorkerContext&)> scriptWork(SshJob job, std::shared_ptr<Delivery> delivery,
                                                    qint64 backlogLimit) {
    // The closures made here capture context by reference; they are stored only in job and sink,
    // which are used only within this call.
    return [job = std::move(job), delivery, backlogLimit](WorkerContext& context) mutable {
        if (delivery->started)
            job.onStarted = [&context, delivery] { context.post([delivery] { delivery->started(); }); };
        OutputSink sink;
        if (delivery->observer)
            sink.chunk = [&context, delivery](const QString& text) {
                // The count rises before the post and falls only after the observer has run, so it
                // never goes below zero; with a limit of 1,000,000, three waiting chunks of
                // 400,000 characters make 1,200,000 and the run stops reading.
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
        // With no observer nothing is posted, so no backlog check is installed.
        if (sink.chunk || sink.raw)
            sink.backedUp = [delivery, backlogLimit] { return delivery->backlog.load() > backlogLimit; };
        return runScriptOverSsh(job, context.stop(), sink);
    };
}

std::function<bool(WorkerContext&)> forgetWork(std::shared_ptr<KnownHosts> knownHosts, QString host,
                                               int port) {
    // The true is only a value for the worker pool to carry back; forgetHostKey discards it.
    return [knownHosts = std::move(knownHosts), host = std::move(host), port](WorkerContext&) {
        knownHosts->forget(host, port);
        return true;
    };
}

}  // namespace

// One KnownHosts is shared by every job and every forget of this runner.
SshRunner::SshRunner(Limits limits, QString knownHostsPath, QObject* parent)
    : QObject(parent),
      _limits(limits),
      _knownHosts(std::make_shared<KnownHosts>(std::move(knownHostsPath))) {}

SshRunner::~SshRunner() = default;

// Every job starts from the runner's limits; run and execute then override the fields their
// callers may set.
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
    // The script and the quoted command line travel as UTF-8; a call that gives no timeout uses
    // the default timeout from the limits.
    SshJob job = _job(host, port, username, password, script.toUtf8(), commandLine(arguments).toUtf8(),
                      timeout.value_or(_limits.defaultTimeout));
    // A per-call output limit replaces the runner's own.
    job.output = output.value_or(_limits.output);
    co_return co_await _onWorker(std::move(job), std::move(onOutput), {}, {});
}

QCoro::Task<qint64> SshRunner::execute(QString host, int port, QString username, QString password,
                                       Command command) {
    SshJob job = _job(host, port, username, password, command.input, command.line, command.timeout);
    // A command without its own connect timeout keeps the runner's.
    if (command.connectTimeout) job.connectTimeout = *command.connectTimeout;
    job.silenceLimit = command.silenceLimit;
    // A sign-of-life interval that is not given becomes zero.
    job.signOfLife = command.signOfLife.value_or(Milliseconds(0));
    const SshResult result =
        co_await _onWorker(std::move(job), {}, std::move(command.onBytes), std::move(command.onStarted));
    // Only the exit code is returned; the output reaches the caller only through onBytes.
    co_return result.exitCode();
}

QCoro::Task<SshResult> SshRunner::_onWorker(SshJob job, OutputObserver onOutput, RawObserver onBytes,
                                            std::function<void()> onStarted) {
    // Each run gets its own Delivery and therefore its own backlog count, so one slow observer
    // does not hold back another run.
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
    return Failure::of(failure).kind() == Failure::Kind::hostKeyMismatch;
}

// Each quote closes the quoting, adds an escaped quote and reopens it, so a'b becomes 'a'\''b',
// which the remote shell reads back as a'b.
QString SshRunner::_quote(const QString& argument) {
    QString quoted = argument;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// sh -s runs commands read from its standard input; "--" keeps a first argument such as "-x" from
// being read as a shell option, so ["x", "a b"] gives: sh -s -- 'x' 'a b'.
QString SshRunner::commandLine(const QStringList& arguments) {
    QString line = QStringLiteral("sh -s");
    if (arguments.isEmpty()) return line;
    line += QStringLiteral(" --");
    for (const QString& argument : arguments) line += QLatin1Char(' ') + _quote(argument);
    return line;
}

namespace {

using Kind = Failure::Kind;

// Stands before a failure's own text whenever no sentence of its own fits the kind.
const QString fallbackPrefix = QStringLiteral("Не удалось подключиться: ");

// Substring tests on lowercase text, so "Authentication failed" counts through "auth".
bool hasLogInWords(const QString& words) {
    const QString lower = words.toLower();
    return lower.contains(QStringLiteral("auth")) || lower.contains(QStringLiteral("password")) ||
           lower.contains(QStringLiteral("permission denied"));
}

// The kind that the words of a failure of no kind name: a failure from outside the program is read by
// the words our own texts use. The prefixes are read in the whole text; the other words only in its
// fixed part, so a path or a host name decides nothing. One that names no kind stays of none.
Failure kindFromWords(const Failure& failure) {
    const QString& text = failure.text();
    const auto as = [&text](Kind kind) { return Failure(kind, text); };
    // Checked before any other word, so a state failure is never reclassified by words in its
    // message.
    if (text.startsWith(Failure::badStatePrefix())) return as(Kind::badState);
    // "HTTPS (timeout) …" gives httpsTimedOut; any other text beginning with "HTTPS" falls to
    // httpsFailed.
    if (text.startsWith(QLatin1String("HTTPS"))) {
        const auto begins = [&text](const char* words) { return text.startsWith(QLatin1String(words)); };
        if (begins("HTTPS (timeout)")) return as(Kind::httpsTimedOut);
        if (begins("HTTPS (unreachable)")) return as(Kind::httpsUnreachable);
        if (begins("HTTPS (cut off)")) return as(Kind::httpsCutOff);
        if (begins("HTTPS (too large)")) return as(Kind::httpsTooLarge);
        return as(Kind::httpsFailed);
    }
    const QString lower = failure.fixedWords().toLower();
    const auto has = [&lower](const char* words) { return lower.contains(QLatin1String(words)); };
    // Order decides: log-in words win over every later test, so a text containing both "password"
    // and "timed out" counts as loginRefused.
    if (hasLogInWords(lower)) return as(Kind::loginRefused);
    if (has("run not started: the script did not arrive whole")) return as(Kind::scriptIncomplete);
    if (has("run not started: no room on the controller's disk")) {
        // The sizes are read from the whole text, since they are the part that varies; a text
        // without them gives zero for both.
        static const QRegularExpression sizes(QStringLiteral("\\((\\d+) KiB needed, (\\d+) KiB free\\)"));
        const QRegularExpressionMatch match = sizes.match(text);
        return as(Kind::noRoom).withRoom({match.captured(1).toLongLong(), match.captured(2).toLongLong()});
    }
    if (has("run not started: the folder for runs")) return as(Kind::runFolderMissing);
    // The more specific "run not started" phrases above must stay ahead of this general one.
    if (has("run not started")) return as(Kind::runNotStarted);
    // Checked before "refused" and "unreachable", so a text holding both a timeout and a refusal
    // counts as a timeout.
    if (has("timed out") || has("timeout")) return as(Kind::timedOut);
    if (has("refused")) return as(Kind::refused);
    if (has("unreachable") || has("failed host lookup")) return as(Kind::unreachable);
    if (has("sent no ssh greeting")) return as(Kind::noSshGreeting);
    if (has("has no algorithm in common with the program")) return as(Kind::noCommonAlgorithm);
    if (has("takes no log-in method the program has")) return as(Kind::noPasswordLogin);
    if (has("did not complete an ssh key exchange")) return as(Kind::notSsh);
    if (has("did not open a command channel") || has("failed to execute the command"))
        return as(Kind::noCommand);
    if (has("connection to the controller lost")) return as(Kind::connectionLost);
    if (has("more output than a probe can hold")) return as(Kind::tooMuchOutput);
    // Words that name no kind leave the failure unchanged, still of no kind.
    return failure;
}

// A size the controller reported in KiB, in words. The controller's numbers are taken as far as an
// exbibyte, more than any disk holds, so that no product of them overflows.
QString kibInWords(qint64 kib) {
    // 2^50 KiB is 2^60 bytes, so the product fits comfortably in a qint64; a negative size is
    // shown as zero.
    constexpr qint64 exbibyteInKiB = qint64(1) << 50;
    return sizeInWords(std::clamp<qint64>(kib, 0, exbibyteInKiB) * 1024);
}

}  // namespace

// A failure of no kind is judged by the log-in words in its fixed part, since kindFromWords is not
// applied here.
bool isAuthFailure(const std::exception& failure) {
    const Failure told = Failure::of(failure);
    if (told.kind() == Kind::unknown) return hasLogInWords(told.fixedWords());
    return told.kind() == Kind::loginRefused || told.kind() == Kind::closedAtLogin;
}

QString friendlySshError(const std::exception& failure, bool factoryPasswordTried) {
    Failure told = Failure::of(failure);
    // A failure of no kind is first given a kind by its words, so texts from outside the program
    // still reach a sentence of their own.
    if (told.kind() == Kind::unknown) told = kindFromWords(told);
    switch (told.kind()) {
        case Kind::loginRefused:
        case Kind::closedAtLogin:
            // Only when the caller reports that the factory password was tried is the default
            // log-in added to the sentence.
            if (factoryPasswordTried)
                return QStringLiteral(
                    "Контроллер не принял логин или пароль. По умолчанию это root / tulipcrane.");
            return QStringLiteral("Контроллер не принял логин или пароль.");
        case Kind::timedOut:
            return QStringLiteral("Контроллер не ответил вовремя. Проверь, что он включён и в той же сети.");
        case Kind::refused:
            return QStringLiteral(
                "Контроллер отказал в соединении: SSH может быть выключен или занят другой порт.");
        case Kind::unreachable:
        case Kind::hostNotFound:
            return QStringLiteral("Адрес недоступен из этой сети. Проверь IP контроллера.");
        case Kind::noSshGreeting:
            return QStringLiteral(
                "Не удалось подключиться: по этому адресу что-то отвечает на порту SSH, но SSH-сервера там "
                "нет. Проверь адрес и порт.");
        case Kind::noCommonAlgorithm:
            return QStringLiteral(
                "Не удалось подключиться: у программы и этого старого SSH-сервера нет общего способа "
                "шифрования. Обнови SSH-сервер контроллера; подробности — в инженерном логе.");
        case Kind::noPasswordLogin:
            return QStringLiteral(
                "Не удалось подключиться: контроллер не принимает вход по паролю, а программа входит только "
                "с паролем. Разреши вход по паролю в настройках SSH контроллера.");
        case Kind::notSsh:
            return QStringLiteral(
                "Не удалось подключиться: по этому адресу отвечает не SSH-сервер контроллера — "
                "обмен ключами SSH не завершился. Проверь адрес и порт.");
        case Kind::noCommand:
            return QStringLiteral(
                "Не удалось подключиться: контроллер принял вход, но не дал запустить команду. "
                "Перезагрузи контроллер и попробуй ещё раз.");
        case Kind::connectionLost:
            return QStringLiteral(
                "Связь с контроллером прервалась во время операции. Проверь, что он включён и в "
                "той же сети; что успело выполниться, видно в инженерном логе.");
        case Kind::tooMuchOutput:
            return QStringLiteral(
                "Контроллер прислал больше данных, чем может дать проверка: так отвечает не "
                "контроллер Wiren Board или сломанная программа на нём. Начало ответа — в "
                "инженерном логе.");
        case Kind::scriptIncomplete:
            return QStringLiteral(
                "Сценарий операции дошёл до контроллера не целиком, и запускать его не стали. "
                "Попробуй ещё раз.");
        case Kind::noRoom:
            return QStringLiteral(
                       "На контроллере не хватает места: на диске /run свободно %1, а операции нужно %2. "
                       "Операция не начата. Освободи место на контроллере (например, перезагрузи его) и "
                       "попробуй ещё раз.")
                .arg(kibInWords(told.room().freeKiB), kibInWords(told.room().neededKiB));
        case Kind::runFolderMissing:
            return QStringLiteral(
                "На контроллере не удалось подготовить папку для операции. Операция не начата.");
        case Kind::runNotStarted:
            return QStringLiteral("Операция не запустилась на контроллере. Попробуй ещё раз.");
        // The text is the user's sentence already: the prefix of a state failure is for the log.
        case Kind::badState:
            // Example: a state failure's text is the prefix followed by the user's sentence, and
            // only the sentence is returned.
            return told.text().mid(Failure::badStatePrefix().size());
        case Kind::hostKeyNotKept:
            // Its text is already the user's message that names the folder.
            return told.text();
        // The maker's server's failures are told as the server's, never as the controller's.
        case Kind::httpsTimedOut:
            return QStringLiteral(
                "Сервер ORVA не ответил вовремя. Проверь, что компьютер подключён к интернету, и попробуй "
                "ещё раз.");
        case Kind::httpsUnreachable:
            return QStringLiteral(
                "Сервер ORVA недоступен. Проверь, что компьютер подключён к интернету, и попробуй ещё раз.");
        case Kind::httpsCutOff:
            return QStringLiteral(
                "Официальный установщик недоступен: сервер ORVA оборвал передачу. Попробуй ещё раз.");
        case Kind::httpsTooLarge:
            return QStringLiteral(
                "Официальный установщик недоступен: сервер ORVA прислал намного больше, чем весит "
                "установщик.");
        // Told in the failure's own words after the fallback's.
        case Kind::unknown:
        // These kinds, and any value the switch does not list, end in the fallback sentence.
        case Kind::connectFailed:
        case Kind::sshClient:
        case Kind::hostKeyMismatch:
        case Kind::stopped:
        case Kind::runControlBroken:
        case Kind::httpsFailed:
            break;
    }
    return fallbackPrefix + told.text();
}

}  // namespace orva
