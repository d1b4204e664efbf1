#include "core/scan/port_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <utility>

namespace orva {

namespace {

// A non-blocking TCP socket that a program started later does not inherit; -1 when none can be had.
int newSocket() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0) return -1;
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0 ||
        ::fcntl(socket, F_SETFD, FD_CLOEXEC) < 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

}  // namespace

PortProbe::PortProbe(const QString& host, quint16 port, std::shared_ptr<ScanPacing> pacing)
    : _port(port), _pacing(std::move(pacing)) {
    const QHostAddress address(host);
    _valid = address.protocol() == QAbstractSocket::IPv4Protocol;
    if (_valid) _address = address.toIPv4Address();
    _attempts.reserve(static_cast<size_t>(_pacing->attempts()));
}

PortProbe::~PortProbe() {
    if (_timer) tearDown();
}

void PortProbe::start() {
    _started = Clock::now();
    if (!_valid) {
        _open = false;  // no address to connect to
        return;
    }
    _timer = new QTimer();
    _timer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early or late; the attempts' spacing is meant as given.
    _timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(_timer, &QTimer::timeout, _timer, [this] { handle([this] { onTimer(); }); });
    handle([this] { launch(); });  // nobody waits yet: a decision here is seen by await_ready
}

template <typename Work>
void PortProbe::handle(Work work) {
    _busy = true;
    work();
    _busy = false;
    if (!_open) {
        arm();
        return;
    }
    if (auto waiter = std::exchange(_waiter, {})) waiter.resume();  // last: the probe may be gone after it
}

void PortProbe::launch() {
    const size_t index = _attempts.size();
    _attempts.push_back({newSocket(), nullptr, Clock::now(), Outcome::pending});
    Attempt& attempt = _attempts.back();
    if (attempt.socket < 0) {
        settle(index, Outcome::failed);  // out of descriptors, most likely
        return;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(_port);
    peer.sin_addr.s_addr = htonl(_address);
    if (::connect(attempt.socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
        settle(index, Outcome::connected);  // at once, as on loopback
        return;
    }
    if (errno != EINPROGRESS) {
        settle(index, errno == ECONNREFUSED ? Outcome::refused : Outcome::failed);
        return;
    }
    // The socket turns writable when the connection opened or failed; SO_ERROR says which.
    attempt.notifier = new QSocketNotifier(attempt.socket, QSocketNotifier::Write, _timer);
    QObject::connect(attempt.notifier, &QSocketNotifier::activated, _timer, [this, index] {
        handle([this, index] {
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(_attempts.at(index).socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
            settle(index, error == 0              ? Outcome::connected
                          : error == ECONNREFUSED ? Outcome::refused
                                                  : Outcome::failed);
        });
    });
}

void PortProbe::onTimer() {
    const Clock::time_point now = Clock::now();
    if (now >= deadline()) {
        decide(false);
        return;
    }
    if (const auto next = nextAttempt(); next && now >= *next) launch();
}

void PortProbe::settle(size_t index, Outcome outcome) {
    Attempt& attempt = _attempts.at(index);
    attempt.outcome = outcome;
    if (attempt.notifier) attempt.notifier->setEnabled(false);
    if (outcome != Outcome::failed) {
        // A connection or a refusal is the host's answer: its time paces the scan's later probes.
        _pacing->answered(Clock::now() - attempt.started);
        decide(outcome == Outcome::connected);
        return;
    }
    // Every attempt made and every one failed: nothing is left to wait for.
    if (nextAttempt()) return;
    for (const Attempt& each : _attempts)
        if (each.outcome == Outcome::pending) return;
    decide(false);
}

// Both are counted from the probe's start, so an event loop that runs late once does not push back
// every later attempt.
std::optional<PortProbe::Clock::time_point> PortProbe::nextAttempt() const {
    if (_attempts.size() >= static_cast<size_t>(_pacing->attempts())) return std::nullopt;
    return _started + static_cast<int>(_attempts.size()) * _pacing->gap();
}

PortProbe::Clock::time_point PortProbe::deadline() const {
    return _started + _pacing->attempts() * _pacing->gap();
}

void PortProbe::arm() {
    Clock::time_point next = deadline();
    if (const auto attempt = nextAttempt()) next = std::min(next, *attempt);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
    _timer->start(std::max(wait, std::chrono::milliseconds::zero()));
}

void PortProbe::decide(bool open) {
    if (_open) return;
    _open = open;
    tearDown();
}

void PortProbe::tearDown() {
    QObject::disconnect(_timer, nullptr, nullptr, nullptr);
    _timer->stop();
    for (const Attempt& attempt : _attempts) {
        if (attempt.notifier) {
            // A notifier is disabled before its socket closes; it may be inside its own signal now.
            attempt.notifier->setEnabled(false);
            QObject::disconnect(attempt.notifier, nullptr, _timer, nullptr);
        }
        if (attempt.socket >= 0) ::close(attempt.socket);  // at once; nothing was sent
    }
    // The timer and the notifiers are deleted from the event loop.
    _timer->deleteLater();
    _timer = nullptr;
}

}  // namespace orva
