#include "core/ssh/ssh_script_run.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStringDecoder>
#include <algorithm>
#include <climits>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "core/model/failure.h"
#include "core/ssh/known_hosts.h"
#include "core/ssh/ssh_algorithms.h"
#include "core/ssh/ssh_deadline.h"
#include "core/ssh/ssh_tcp.h"
#include "core/system/worker_threads.h"
#include "core/text/bounded_text.h"

namespace orva {

namespace {

// The largest piece of the script handed to libssh at once; the channel window bounds it as well.
constexpr uint32_t kWriteChunk = 32 * 1024;
// How long one turn of the send loop waits for the peer when the channel window is full.
constexpr int kSendPollMs = 100;
// How long one turn waits for the receiver of the output to catch up before looking again.
constexpr int kBackedUpWaitMs = 5;
// How long one wait for the server's answer to a log-in step lasts before the connection is looked at.
constexpr Milliseconds kAuthSlice{250};

using Kind = Failure::Kind;

Failure handshakeTimedOut() {
    return Failure(Kind::timedOut, QStringLiteral("SSH handshake timed out"));
}
// Every authentication method failed: the controller refused the user name and password.
Failure loginRefused() {
    return Failure(Kind::loginRefused, QStringLiteral("All authentication methods failed"));
}
// The connection ended after the password was sent: the controller turned the log-in down.
Failure closedBeforeAuthentication() {
    return Failure(Kind::closedAtLogin, QStringLiteral("Connection closed before authentication"));
}
// The connection ended, or the peer spoke something else, before any log-in was tried: whatever
// answers on the port is no SSH server the program can use, which says nothing about the password.
// libssh's reason is kept for the engineering log.
Failure keyExchangeNotCompleted(const char* reason) {
    return Failure(Kind::notSsh, QStringLiteral("The peer did not complete an SSH key exchange"))
        .withDetail(QString::fromUtf8(reason));
}
// An SSH server whose algorithms of one family are all ones the program does not offer (an old
// server's SHA-1 key exchange or ssh-rsa signatures): libssh's reason names the family and both lists.
Failure noCommonAlgorithm(const char* reason) {
    return Failure(Kind::noCommonAlgorithm,
                   QStringLiteral("The SSH server has no algorithm in common with the program"))
        .withDetail(QString::fromUtf8(reason));
}
// The peer accepted the connection and never sent the greeting line of an SSH server.
Failure noSshGreeting() {
    return Failure(Kind::noSshGreeting,
                   QStringLiteral("The peer accepted the connection but sent no SSH greeting"));
}
// The server takes neither "password" nor "keyboard-interactive", the only log-ins with a password.
Failure noPasswordMethod(int methods) {
    QStringList names;
    if (methods & SSH_AUTH_METHOD_PUBLICKEY) names.append(QStringLiteral("publickey"));
    if (methods & SSH_AUTH_METHOD_HOSTBASED) names.append(QStringLiteral("hostbased"));
    if (methods & SSH_AUTH_METHOD_GSSAPI_MIC) names.append(QStringLiteral("gssapi-with-mic"));
    if (names.isEmpty()) names.append(QStringLiteral("nothing"));
    return Failure::withPart(
        Kind::noPasswordLogin,
        QStringLiteral("The controller's SSH server takes no log-in method the program has (it offers: %1)"),
        names.join(QStringLiteral(", ")));
}
Failure noCommandChannel() {
    return Failure(Kind::noCommand, QStringLiteral("The controller did not open a command channel"));
}
Failure executionRefused() {
    return Failure(Kind::noCommand, QStringLiteral("Failed to execute the command on the controller"));
}
Failure connectionLost() {
    return Failure(Kind::connectionLost,
                   QStringLiteral("Connection to the controller lost while the command ran"));
}
Failure tooMuchOutput() {
    return Failure(Kind::tooMuchOutput,
                   QStringLiteral("The controller sent more output than a probe can hold"));
}
Failure connectionSilent(Milliseconds limit) {
    return Failure(Kind::connectionLost,
                   QStringLiteral("Connection to the controller lost: nothing arrived for %1 s")
                       .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
}
Failure commandTimeout(Milliseconds timeout, const char* what) {
    return Failure(Kind::timedOut,
                   QStringLiteral("Remote command timeout: %1 within %2 s")
                       .arg(QLatin1String(what))
                       .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
}
// A step of the program's own SSH client that failed without a word from the controller.
Failure clientStep(const char* text) {
    return Failure(Kind::sshClient, QString::fromLatin1(text));
}

void ignoreLog(int, const char*, const char*, void*) {}

// libssh keeps its log level and log callback per thread; without this it may write to the console.
void quietLibsshOnThisThread() {
    static std::once_flag initialised;
    std::call_once(initialised, [] { ssh_init(); });
    ssh_set_log_callback(&ignoreLog);
    ssh_set_log_level(SSH_LOG_NOLOG);
}

// What the channel callbacks learn. They only record and hand chunks on; libssh itself is driven
// from the run loop alone, never from inside a callback.
struct ChannelState {
    explicit ChannelState(const OutputLimit& limit)
        : limit(limit), out(limit.perStream), err(limit.perStream) {}
    const OutputSink* sink = nullptr;
    OutputLimit limit;
    // What each stream keeps: all of it up to the limit, past it the start and the most recent output.
    BoundedText out;
    BoundedText err;
    bool overflowed = false;  // a stream went past a limit that fails the run
    std::chrono::steady_clock::time_point lastHeard = std::chrono::steady_clock::now();
    qint64 exitCode = -1;
    bool ended = false;  // the remote side reported an exit status or an exit signal
    bool eof = false;
    bool closed = false;
};

int onData(ssh_session, ssh_channel, void* data, uint32_t length, int isStderr, void* user) {
    auto* state = static_cast<ChannelState*>(user);
    if (length == 0) return 0;
    state->lastHeard = std::chrono::steady_clock::now();
    // Past a failing limit nothing more is kept or passed on; the run loop ends the run.
    if (state->overflowed) return static_cast<int>(length);
    if (state->sink->raw) {
        state->sink->raw(isStderr != 0, QByteArray(static_cast<const char*>(data), qsizetype(length)));
        return static_cast<int>(length);
    }
    // Each chunk by itself: a character cut between two chunks becomes U+FFFD on both sides.
    const QString text = decodeChunk(static_cast<const char*>(data), static_cast<qsizetype>(length));
    BoundedText& kept = isStderr ? state->err : state->out;
    if (state->limit.past == OutputLimit::Past::failRun &&
        kept.text().size() + text.size() > state->limit.perStream) {
        state->overflowed = true;
        return static_cast<int>(length);
    }
    kept.append(text);
    if (state->sink->chunk) state->sink->chunk(text);
    return static_cast<int>(length);
}
void onEof(ssh_session, ssh_channel, void* user) {
    static_cast<ChannelState*>(user)->eof = true;
}
void onClose(ssh_session, ssh_channel, void* user) {
    static_cast<ChannelState*>(user)->closed = true;
}
void onExitStatus(ssh_session, ssh_channel, int status, void* user) {
    auto* state = static_cast<ChannelState*>(user);
    state->exitCode = status;
    state->ended = true;
}
void onExitSignal(ssh_session, ssh_channel, const char*, int, const char*, const char*, void* user) {
    static_cast<ChannelState*>(user)->ended = true;
}

// One run from TCP connect to goodbye. The destructor releases everything in order: channel,
// session (which closes libssh's copy of the socket), then our own socket.
class ScriptRun {
public:
    ScriptRun(const SshJob& job, StopToken& stop, const OutputSink& sink)
        : _job(job), _stop(stop), _state(job.output) {
        _state.sink = &sink;
        ssh_callbacks_init(&_callbacks);
        _callbacks.userdata = &_state;
        _callbacks.channel_data_function = onData;
        _callbacks.channel_eof_function = onEof;
        _callbacks.channel_close_function = onClose;
        _callbacks.channel_exit_status_function = onExitStatus;
        _callbacks.channel_exit_signal_function = onExitSignal;
    }
    ~ScriptRun() { release(); }
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

    SshResult run() {
        _fd = connectTcp(_job.host, _job.port, _job.connectTimeout, _stop);
        // Key exchange, authentication and the start of the command share one bound, so a peer that
        // accepts TCP and never speaks SSH cannot hold the run.
        const Deadline setup(_job.handshakeTimeout);
        startSession(setup);
        _job.knownHosts->verify(_session);
        authenticate(setup);
        startCommand(setup);
        // The silence limit counts from here: the set-up has its own bound.
        _state.lastHeard = _lastSent = std::chrono::steady_clock::now();
        if (_job.onStarted) _job.onStarted();
        sendScript();
        awaitEnd();
        return SshResult(_state.exitCode, _state.out.text(), _state.err.text());
    }

private:
    void startSession(const Deadline& setup) {
        _session = ssh_new();
        if (_session == nullptr) throw clientStep("Could not start the SSH client");
        // libssh gets a copy of the socket: it closes that copy on some paths (a connection that broke)
        // and leaves it open on others (an orderly disconnect), so it is identified for release().
        _libsshFd = ::dup(_fd);
        if (_libsshFd >= 0 && ::fstat(_libsshFd, &_libsshFdIdentity) != 0) {
            ::close(_libsshFd);
            _libsshFd = -1;
        }
        const QByteArray host = _job.host.toUtf8();
        const QByteArray user = _job.username.toUtf8();
        const QByteArray knownHosts = _job.knownHosts->path().toUtf8();
        const unsigned int port = static_cast<unsigned int>(_job.port);
        const int verbosity = SSH_LOG_NOLOG;
        const bool processConfig = false;  // a user's ~/.ssh/config must not switch host-key checking off
        const bool ok = _libsshFd >= 0 &&
                        ssh_options_set(_session, SSH_OPTIONS_LOG_VERBOSITY, &verbosity) == 0 &&
                        ssh_options_set(_session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig) == 0 &&
                        ssh_options_set(_session, SSH_OPTIONS_FD, &_libsshFd) == 0 &&
                        ssh_options_set(_session, SSH_OPTIONS_HOST, host.constData()) == 0 &&
                        ssh_options_set(_session, SSH_OPTIONS_PORT, &port) == 0 &&
                        ssh_options_set(_session, SSH_OPTIONS_USER, user.constData()) == 0 &&
                        ssh_options_set(_session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData()) == 0 &&
                        ssh_options_set(_session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, knownHosts.constData()) == 0 &&
                        ssh_options_set(_session, SSH_OPTIONS_KEY_EXCHANGE, sshAlgorithms::keyExchange) == 0 &&
                        ssh_options_set(_session, SSH_OPTIONS_HOSTKEYS, sshAlgorithms::hostKeys) == 0 &&
                        ssh_options_set(_session, SSH_OPTIONS_CIPHERS_C_S, sshAlgorithms::ciphers) == 0 &&
                        ssh_options_set(_session, SSH_OPTIONS_CIPHERS_S_C, sshAlgorithms::ciphers) == 0 &&
                        ssh_options_set(_session, SSH_OPTIONS_HMAC_C_S, sshAlgorithms::macs) == 0 &&
                        ssh_options_set(_session, SSH_OPTIONS_HMAC_S_C, sshAlgorithms::macs) == 0;
        if (!ok) throw clientStep("Could not configure the SSH client");
        boundBy(setup);
        if (ssh_connect(_session) == SSH_OK) return;
        // Only a greeting line that begins with "SSH-" sets the server's banner.
        const bool greeted = ssh_get_serverbanner(_session) != nullptr;
        const char* reason = ssh_get_error(_session);
        if (!greeted) throw setup.passed() ? noSshGreeting() : keyExchangeNotCompleted(reason);
        if (setup.passed()) throw handshakeTimedOut();
        // libssh's words when the two offers of a family share nothing.
        if (QByteArray(reason).contains("no match for method")) throw noCommonAlgorithm(reason);
        throw keyExchangeNotCompleted(reason);
    }

    // Logs in the way OpenSSH's client does with a password: the server is asked which methods it
    // takes (a "none" request), then "password" when it takes it, else "keyboard-interactive" with the
    // password as the answer to every prompt that does not echo.
    void authenticate(const Deadline& setup) {
        int answer = awaitAuth(setup, [this] { return ssh_userauth_none(_session, nullptr); });
        if (answer == SSH_AUTH_SUCCESS) return;
        if (answer != SSH_AUTH_DENIED && answer != SSH_AUTH_PARTIAL) throw closedBeforeAuthentication();
        const int methods = ssh_userauth_list(_session, nullptr);
        QByteArray password = _job.password.toUtf8();
        if (methods & SSH_AUTH_METHOD_PASSWORD) {
            answer = awaitAuth(setup, [this, &password] {
                return ssh_userauth_password(_session, nullptr, password.constData());
            });
        } else if (methods & SSH_AUTH_METHOD_INTERACTIVE) {
            answer = awaitAuth(setup, [this] { return ssh_userauth_kbdint(_session, nullptr, nullptr); });
            // Each round of prompts is answered; a round without prompts with nothing.
            while (answer == SSH_AUTH_INFO) {
                const int prompts = ssh_userauth_kbdint_getnprompts(_session);
                for (int i = 0; i < prompts; ++i) {
                    char echo = 0;
                    ssh_userauth_kbdint_getprompt(_session, static_cast<unsigned int>(i), &echo);
                    ssh_userauth_kbdint_setanswer(_session, static_cast<unsigned int>(i),
                                                  echo ? "" : password.constData());
                }
                answer = awaitAuth(setup, [this] { return ssh_userauth_kbdint(_session, nullptr, nullptr); });
            }
        } else {
            password.fill('\0');
            throw noPasswordMethod(methods);
        }
        password.fill('\0');
        switch (answer) {
            case SSH_AUTH_SUCCESS:
                return;
            case SSH_AUTH_DENIED:
            case SSH_AUTH_PARTIAL:
                throw loginRefused();
            default:
                throw closedBeforeAuthentication();
        }
    }

    // Runs one step of the log-in in slices of the set-up bound and returns its answer. libssh does not
    // notice a connection the server closed while it waits for an answer (it polls the closed socket to
    // the end of its time-out), so between slices the connection is looked at: a server that closes
    // after a refused password (MaxAuthTries) is told at once, as the refusal it is.
    int awaitAuth(const Deadline& setup, const std::function<int()>& step) {
        for (;;) {
            boundBy(setup, kAuthSlice);
            const int answer = step();
            if (answer != SSH_AUTH_AGAIN) return answer;
            if (!ssh_is_connected(_session) || (ssh_get_status(_session) & (SSH_CLOSED | SSH_CLOSED_ERROR)))
                throw closedBeforeAuthentication();
            if (setup.passed()) throw handshakeTimedOut();
        }
    }

    void startCommand(const Deadline& setup) {
        _channel = ssh_channel_new(_session);
        if (_channel == nullptr) throw clientStep("Could not start a command channel");
        boundBy(setup);
        if (ssh_channel_open_session(_channel) != SSH_OK)
            throw setup.passed() ? handshakeTimedOut() : noCommandChannel();
        ssh_set_channel_callbacks(_channel, &_callbacks);
        boundBy(setup);
        if (ssh_channel_request_exec(_channel, _job.commandLine.constData()) != SSH_OK)
            throw setup.passed() ? handshakeTimedOut() : executionRefused();
        // From here on every wait is our own poll with our own limits.
        ssh_set_blocking(_session, 0);
        _event = ssh_event_new();
        if (_event == nullptr || ssh_event_add_session(_event, _session) != SSH_OK)
            throw clientStep("Could not watch the SSH connection");
    }

    // Writes the script in pieces the channel window allows, reading output in between, then EOF.
    void sendScript() {
        const Deadline sending(_job.timeout);
        const QByteArray& script = _job.script;
        qsizetype sent = 0;
        // A command that ended before reading its whole input closes the channel: stop writing then.
        while (sent < script.size() && !_state.closed) {
            if (sending.passed()) throw commandTimeout(_job.timeout, "the script was not taken");
            const uint32_t window = ssh_channel_window_size(_channel);
            int written = 0;
            if (window > 0) {
                const auto piece = static_cast<uint32_t>(
                    std::min<qsizetype>({qsizetype(window), qsizetype(kWriteChunk), script.size() - sent}));
                written = ssh_channel_write(_channel, script.constData() + sent, piece);
                if (written == SSH_AGAIN) written = 0;
                if (written < 0) {
                    if (_state.closed) break;
                    throw connectionLost();
                }
                sent += written;
                if (written > 0) _lastSent = std::chrono::steady_clock::now();
            }
            if (!pump(written > 0 ? 0 : std::min({kSendPollMs, sending.remainingMs(), silenceLeftMs()})))
                throw connectionLost();
            checkSilence();
        }
        if (_job.signOfLife > Milliseconds(0)) return;
        if (!_state.closed && ssh_channel_send_eof(_channel) == SSH_ERROR && !_state.closed)
            throw connectionLost();
    }

    // Sends the next sign of life when it is due, while the command goes on; the time until the next
    // one, for poll() (INT_MAX without signs of life). A line that cannot be sent now is sent later; a
    // connection that broke shows in the next poll.
    int sendSignOfLife() {
        if (_job.signOfLife <= Milliseconds(0) || _state.ended || _state.closed) return INT_MAX;
        const auto now = std::chrono::steady_clock::now();
        if (now >= _nextSignOfLife) {
            if (ssh_channel_window_size(_channel) == 0 || ssh_channel_write(_channel, "\n", 1) != 1)
                return kSendPollMs;
            _nextSignOfLife = now + _job.signOfLife;
        }
        const auto left = std::chrono::ceil<Milliseconds>(_nextSignOfLife - now);
        return static_cast<int>(std::clamp<Milliseconds::rep>(left.count(), 0, INT_MAX));
    }

    // Waits for the channel close, at most `timeout` after the script was sent. Once the command has
    // reported its end, a background process that still holds the channel open is given the drain
    // time, then the result is built from what arrived.
    void awaitEnd() {
        const Deadline running(_job.timeout);
        std::optional<Deadline> draining;
        while (!_state.closed) {
            if (_state.ended && !draining) draining.emplace(_job.drainTimeout);
            if (draining && draining->passed()) return;
            if (!draining && running.passed()) throw commandTimeout(_job.timeout, "the command did not end");
            const int wait = std::min({draining ? draining->remainingMs() : running.remainingMs(),
                                       silenceLeftMs(), sendSignOfLife()});
            if (!pump(wait)) {
                if (_state.ended) return;
                throw connectionLost();
            }
            checkSilence();
        }
        // The close is the channel's last message: both streams are complete once it arrived.
    }

    // Processes what the connection has for us, waiting at most waitMs; false when it is gone or the
    // run was asked to stop (which shut the socket down, so the wait returned at once). While the
    // receiver of the output is backed up, nothing is read: the peer's sends wait in TCP.
    bool pump(int waitMs) {
        if (_stop.requested()) return false;
        if (_state.sink->backedUp && _state.sink->backedUp()) {
            std::this_thread::sleep_for(Milliseconds(std::min(waitMs, kBackedUpWaitMs)));
            // Not reading is our own choice, not a silent peer.
            _state.lastHeard = std::chrono::steady_clock::now();
            return true;
        }
        const bool alive =
            ssh_event_dopoll(_event, waitMs) != SSH_ERROR ||
            (ssh_is_connected(_session) && !(ssh_get_status(_session) & (SSH_CLOSED | SSH_CLOSED_ERROR)));
        if (_state.overflowed) throw tooMuchOutput();
        return alive && !_stop.requested();
    }

    // The time until the silence limit is reached, for poll(); INT_MAX without a limit.
    int silenceLeftMs() const {
        if (_job.silenceLimit <= Milliseconds(0)) return INT_MAX;
        const auto last = std::max(_state.lastHeard, _lastSent);
        const auto left =
            std::chrono::ceil<Milliseconds>(last + _job.silenceLimit - std::chrono::steady_clock::now());
        return static_cast<int>(std::clamp<Milliseconds::rep>(left.count(), 0, INT_MAX));
    }

    // A connection silent for the limit is given up: nothing more is waited for on it.
    void checkSilence() {
        if (_job.silenceLimit <= Milliseconds(0) || silenceLeftMs() > 0) return;
        _abandoned = true;
        throw connectionSilent(_job.silenceLimit);
    }

    // Each blocking libssh call of the set-up gets what is left of the set-up bound, or at most `slice`.
    void boundBy(const Deadline& deadline, Milliseconds slice = Milliseconds::max()) {
        if (deadline.passed()) throw handshakeTimedOut();
        const auto left = std::min(deadline.remainingForLibrary(), slice).count();
        const long seconds = static_cast<long>(left / 1000);
        const long micros = static_cast<long>(left % 1000) * 1000;
        ssh_options_set(_session, SSH_OPTIONS_TIMEOUT, &seconds);
        ssh_options_set(_session, SSH_OPTIONS_TIMEOUT_USEC, &micros);
    }

    void release() {
        // A connection given up for silence is shut first: the goodbye below then fails at once
        // instead of waiting on a link that carries nothing.
        if (_abandoned && _fd >= 0) ::shutdown(_fd, SHUT_RDWR);
        if (_event != nullptr) {
            if (_session != nullptr) ssh_event_remove_session(_event, _session);
            ssh_event_free(_event);
        }
        if (_session != nullptr) {
            // The goodbye is flushed with a short bound: the drain time.
            ssh_set_blocking(_session, 1);
            const long seconds = std::max<long>(
                1, std::chrono::duration_cast<std::chrono::seconds>(_job.drainTimeout).count());
            const long micros = 0;
            ssh_options_set(_session, SSH_OPTIONS_TIMEOUT, &seconds);
            ssh_options_set(_session, SSH_OPTIONS_TIMEOUT_USEC, &micros);
            if (_channel != nullptr) {
                ssh_channel_close(_channel);
                ssh_channel_free(_channel);
            }
            ssh_disconnect(_session);
            ssh_free(_session);
        }
        // The copy is closed here unless libssh closed it: then the number is either free or already
        // reused by another thread for another file, which the identity check leaves alone.
        struct stat now {};
        if (_libsshFd >= 0 && ::fstat(_libsshFd, &now) == 0 && now.st_dev == _libsshFdIdentity.st_dev &&
            now.st_ino == _libsshFdIdentity.st_ino)
            ::close(_libsshFd);
        if (_fd >= 0) {
            ::shutdown(_fd, SHUT_RDWR);
            _stop.untie();
            ::close(_fd);
        }
    }

    const SshJob& _job;
    StopToken& _stop;
    ChannelState _state;
    ssh_channel_callbacks_struct _callbacks{};
    int _fd = -1;
    int _libsshFd = -1;
    struct stat _libsshFdIdentity {};
    ssh_session _session = nullptr;
    ssh_channel _channel = nullptr;
    ssh_event _event = nullptr;
    std::chrono::steady_clock::time_point _lastSent = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point _nextSignOfLife = std::chrono::steady_clock::now();
    bool _abandoned = false;
};

}  // namespace

SshResult runScriptOverSsh(const SshJob& job, StopToken& stop, const OutputSink& sink) {
    quietLibsshOnThisThread();
    ScriptRun run(job, stop, sink);
    return run.run();
}

QString decodeChunk(const char* data, qsizetype size) {
    // QString::fromUtf8 would drop a byte-order mark at the start; a fresh stateless decoder per
    // chunk carries nothing over and ends a cut-off sequence with U+FFFD.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    return decoder.decode(QByteArrayView(data, size));
}

}  // namespace orva
