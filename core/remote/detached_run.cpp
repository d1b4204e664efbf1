#include "core/remote/detached_run.h"

#include <QCoroTimer>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <algorithm>

#include "core/model/failure.h"
#include "core/remote/remote_scripts.h"

namespace orva {

namespace {

using Clock = std::chrono::steady_clock;

// The words after the command's name: the run's token, its operation, the script's size and SHA-256
// (checked on arrival), the seconds the run may hold the controller, then the script's own arguments.
QStringList startWords(const QString& token, InstallerOperation operation, const QByteArray& script,
                       std::chrono::seconds hold, const QStringList& arguments) {
    QStringList words;
    words << token << operationKey(operation) << QString::number(script.size())
          << QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex())
          << QString::number(hold.count());
    return words + arguments;
}

using Kind = Failure::Kind;

// What an X frame's words mean, as a failure of our own.
Failure notStarted(const QByteArrayList& words) {
    const QByteArray reason = words.value(0);
    if (reason == "incomplete")
        return Failure(Kind::scriptIncomplete,
                       QStringLiteral("Run not started: the script did not arrive whole"));
    if (reason == "folder")
        return Failure(Kind::runFolderMissing,
                       QStringLiteral("Run not started: the folder for runs cannot be made"));
    if (reason == "space") {
        const DiskRoom room{words.value(1).toLongLong(), words.value(2).toLongLong()};
        return Failure(Kind::noRoom,
                       QStringLiteral(
                           "Run not started: no room on the controller's disk (%1 KiB needed, %2 KiB free)")
                           .arg(room.neededKiB)
                           .arg(room.freeKiB))
            .withRoom(room);
    }
    return Failure(Kind::runNotStarted, QStringLiteral("Run not started: the controller did not start it"));
}

}  // namespace

DetachedRun::DetachedRun(SshRunner& runner, RunTarget target, Limits limits, Events events)
    : _runner(&runner),
      _target(std::move(target)),
      _limits(limits),
      _events(std::move(events)),
      _deadline(Clock::now() + limits.total),
      _out(runner.limits().output.perStream),
      _err(runner.limits().output.perStream) {}

QString DetachedRun::newToken() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

bool DetachedRun::isToken(const QString& text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

QCoro::Task<DetachedRun::Outcome> DetachedRun::start(InstallerOperation operation, QString script,
                                                     QStringList arguments) {
    _token = newToken();
    const QByteArray payload = script.toUtf8();
    const auto hold = std::chrono::ceil<std::chrono::seconds>(_limits.total + _limits.holdMargin);
    const QStringList words = startWords(_token, operation, payload, hold, arguments);
    SshRunner::Command command =
        _command(QStringLiteral("orva-start"), words, payload, _left(), std::nullopt, true);
    co_await _connect(std::move(command));
    if (_session.last) {
        const RunFrameReader::Frame& last = *_session.last;
        if (last.kind == 'S') co_return _finished();
        if (last.kind == 'X') co_return _ended(End::notStarted, notStarted(last.words));
        if (last.kind == 'B') {
            Outcome busy = _ended(End::busy);
            busy.otherOperation = operationOfKey(QString::fromUtf8(last.words.value(0)));
            busy.otherElapsed = last.words.value(1).toLongLong();
            co_return busy;
        }
    }
    // Refused before the command ran (no connection, a refused log-in): nothing can have started.
    if (!_session.commandStarted) co_return _ended(End::notStarted, _session.failure);
    // The run may have started: the next connection asks for it by its token.
    co_return co_await _followToEnd(false);
}

QCoro::Task<DetachedRun::Outcome> DetachedRun::attach(QString token, qint64 elapsedSeconds) {
    _token = std::move(token);
    _startedAgo(elapsedSeconds);
    co_return co_await _followToEnd(true);
}

QCoro::Task<bool> DetachedRun::collect() {
    SshRunner::Command command =
        _command(QStringLiteral("orva-collect"), QStringList(_token), {}, _limits.collect, std::nullopt, false);
    co_await _connect(std::move(command));
    co_return _session.last && (_session.last->kind == 'C' || _session.last->kind == 'G');
}

QCoro::Task<DetachedRun::Outcome> DetachedRun::_followToEnd(bool connectAtOnce) {
    Clock::time_point attemptStarted = Clock::now();
    for (bool first = connectAtOnce;; first = false) {
        if (!first) {
            // The limit is over: while the run was followed it is overdue, while it was sought, lost.
            if (_left() <= Milliseconds(0))
                co_return _ended(_session.followed ? End::overdue : End::lost, _session.failure);
            if (!_session.retryable) co_return _ended(End::lost, _session.failure);
            if (!_linkLost) {
                _linkLost = true;
                if (_events.link) _events.link(true);
            }
            // Attempts start every retry interval; one that waited out its connect is followed at once.
            const auto waited = std::chrono::duration_cast<Milliseconds>(Clock::now() - attemptStarted);
            const Milliseconds pause = std::min(_limits.retryInterval - waited, _left());
            if (pause > Milliseconds(0)) co_await QCoro::sleepFor(pause);
            if (_left() <= Milliseconds(0)) co_return _ended(End::lost, _session.failure);
        }
        attemptStarted = Clock::now();
        // Reaching the controller again, a connect that gets no answer is given up soon, for the next.
        std::optional<Milliseconds> connect;
        if (!first) connect = std::min(_limits.retryConnect, _left());
        const QStringList words = followWords();
        SshRunner::Command command =
            _command(QStringLiteral("orva-follow"), words, {}, _left(), connect, true);
        co_await _connect(std::move(command));
        if (!_session.last) continue;
        if (_session.last->kind == 'S') co_return _finished();
        if (_session.last->kind == 'G')
            co_return _everFollowed ? _ended(End::gone)
                                    : _ended(End::notStarted, notStarted({QByteArrayLiteral("start")}));
    }
}

QStringList DetachedRun::followWords() const {
    QStringList words;
    words << _token << QString::number(_out.offset) << QString::number(_err.offset);
    return words;
}

QCoro::Task<> DetachedRun::_connect(SshRunner::Command command) {
    _session = Session{};
    _reader = RunFrameReader{};
    if (!_runner) {
        _session.failure = Failure(Kind::stopped, QStringLiteral("The program no longer follows the run"));
        _session.retryable = false;
        co_return;
    }
    try {
        co_await _runner->execute(_target.host, _target.port, _target.username, _target.password,
                                  std::move(command));
        if (!_session.last)
            _session.failure =
                Failure(Kind::runControlBroken,
                        QStringLiteral("The controller's run control ended without the run's state"));
    } catch (const std::exception& failure) {
        _session.failure = Failure::of(failure);
        // A runner that stopped its runs is going away with its owner: the run is followed no further,
        // at once, since no event loop may be left to wait in.
        const Kind kind = _session.failure->kind();
        _session.retryable =
            kind != Kind::loginRefused && kind != Kind::hostKeyMismatch && kind != Kind::stopped;
    }
}

SshRunner::Command DetachedRun::_command(const QString& name, const QStringList& words, QByteArray input,
                                         Milliseconds timeout, std::optional<Milliseconds> connect,
                                         bool follows) {
    QString line =
        QStringLiteral("sh -c ") + SshRunner::_quote(RemoteScripts::runControlScript()) + u' ' + name;
    for (const QString& word : words) line += u' ' + SshRunner::_quote(word);
    SshRunner::Command command;
    command.line = line.toUtf8();
    command.input = std::move(input);
    command.onBytes = [this](bool isStderr, const QByteArray& bytes) { _take(isStderr, bytes); };
    command.onStarted = [this] { _session.commandStarted = true; };
    command.timeout = std::max(timeout, Milliseconds(1));
    command.silenceLimit = _limits.silence;
    command.connectTimeout = connect;
    if (follows) command.signOfLife = _limits.signOfLife;
    return command;
}

void DetachedRun::_take(bool isStderr, const QByteArray& bytes) {
    // The control script's own complaints go to its standard error; the run's two streams come framed
    // on standard output. After the frame that ends a connection, or a broken one, nothing counts.
    if (isStderr || _session.last || _session.broken) return;
    try {
        for (const RunFrameReader::Frame& frame : _reader.feed(bytes)) {
            _frame(frame);
            if (_session.last) return;
        }
    } catch (const std::exception& failure) {
        _session.broken = true;
        _session.failure = Failure::of(failure);
    }
}

void DetachedRun::_frame(const RunFrameReader::Frame& frame) {
    switch (frame.kind) {
        case 'R':
            _session.followed = true;
            if (!_everFollowed) {
                _everFollowed = true;
                if (_events.started) _events.started();
            }
            if (_linkLost) {
                _linkLost = false;
                if (_events.link) _events.link(false);
            }
            return;
        case 'O':
        case 'E': {
            Stream& stream = frame.kind == 'O' ? _out : _err;
            stream.offset += frame.bytes.size();
            const QString text = stream.decoder.decode(frame.bytes);
            stream.text.append(text);
            if (_events.output && !text.isEmpty()) _events.output(text);
            return;
        }
        case 'L': {
            // The controller kept the start and the most recent part of the stream: the middle it left
            // out joins what the stream's text leaves out, and the next bytes begin a new character.
            Stream& stream = frame.words.value(0) == "O" ? _out : _err;
            const qint64 count = frame.words.value(1).toLongLong();
            stream.offset += count;
            stream.decoder.resetState();
            stream.text.leaveOut(count);
            if (_events.leftOut) _events.leftOut(count);
            return;
        }
        case 'H':
            return;
        default:
            _session.last = frame;
    }
}

void DetachedRun::_startedAgo(qint64 seconds) {
    const Clock::time_point now = Clock::now();
    _deadline = std::max(now - std::chrono::seconds(std::max<qint64>(seconds, 0)) + _limits.total,
                         now + _limits.attachAtLeast);
}

DetachedRun::Outcome DetachedRun::_finished() const {
    Outcome outcome = _ended(End::finished);
    outcome.result = SshResult(_session.last->words.value(0).toLongLong(), _out.text.text(), _err.text.text());
    return outcome;
}

DetachedRun::Outcome DetachedRun::_ended(End end, std::optional<Failure> failure) const {
    Outcome outcome;
    outcome.end = end;
    outcome.failure = std::move(failure);
    return outcome;
}

Milliseconds DetachedRun::_left() const {
    return std::max(std::chrono::duration_cast<Milliseconds>(_deadline - Clock::now()), Milliseconds(0));
}

}  // namespace orva
