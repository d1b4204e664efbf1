#include "controller_scanner.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <utility>
#include <vector>

namespace orva {

// Everything one scan's workers share. Each scan has its own, so workers of a stopped scan that are
// still finishing their last address never see (or clear) the mark of a newer scan.
struct ControllerScanner::ScanState {
    bool cancelled = false;
    QStringList work;
    qsizetype next = 0;  // the front of the work list
    int done = 0;
    int total = 0;
    Milliseconds probeTimeout{};
    CandidateCallback onCandidate;
    ProgressCallback onProgress;
};

namespace {

// The first of "connected", "error" and "time-out" decides a probe; later ones are ignored.
struct ProbeDecision {
    std::optional<bool> open;
    std::coroutine_handle<> waiter;

    void decide(bool value) {
        if (open) return;
        open = value;
        if (auto handle = std::exchange(waiter, {})) handle.resume();
    }
};

struct AwaitDecision {
    ProbeDecision* decision;
    bool await_ready() const noexcept { return decision->open.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { decision->waiter = handle; }
    bool await_resume() const noexcept { return *decision->open; }
};

// One TCP connect attempt with its own socket and timer. Neither QCoro's connectToHost(timeout)
// nor waitForConnected is used: they wait out the whole limit even when the port is refused.
struct Probe {
    QTcpSocket* socket = nullptr;
    QTimer* timer = nullptr;
    std::shared_ptr<ProbeDecision> decision = std::make_shared<ProbeDecision>();
    std::vector<QMetaObject::Connection> connections;
};

// Set-up and tear-down are plain functions: GCC 12 destroys some temporaries of a coroutine body
// (lambdas, braced lists) twice, so coroutine bodies here hold no such temporaries.
void startProbe(Probe& probe, const QString& host, quint16 port, Milliseconds limit) {
    // Both objects outlive the signal that decides the probe: they are deleted from the event loop.
    probe.socket = new QTcpSocket();
    probe.timer = new QTimer(probe.socket);
    probe.socket->setProxy(QNetworkProxy::NoProxy);
    probe.timer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the probe's limit is meant exactly.
    probe.timer->setTimerType(Qt::PreciseTimer);
    const std::shared_ptr<ProbeDecision> decision = probe.decision;
    probe.connections.push_back(QObject::connect(probe.socket, &QAbstractSocket::connected, probe.socket,
                                                 [decision] { decision->decide(true); }));
    probe.connections.push_back(QObject::connect(probe.socket, &QAbstractSocket::errorOccurred, probe.socket,
                                                 [decision] { decision->decide(false); }));
    probe.connections.push_back(QObject::connect(probe.timer, &QTimer::timeout, probe.socket,
                                                 [decision] { decision->decide(false); }));
    probe.timer->start(limit);
    probe.socket->connectToHost(QHostAddress(host), port);
}

void endProbe(Probe& probe) {
    for (const auto& connection : probe.connections) QObject::disconnect(connection);
    probe.timer->stop();
    probe.socket->abort();  // closes at once, nothing is sent
    probe.socket->deleteLater();
}

QCoro::Task<bool> probePort(QString host, quint16 port, Milliseconds limit) {
    Probe probe;
    startProbe(probe, host, port, limit);
    const bool open = co_await AwaitDecision{probe.decision.get()};
    endProbe(probe);
    co_return open;
}

}  // namespace

QCoro::Task<> ControllerScanner::_work(std::shared_ptr<ScanState> state) {
    while (!state->cancelled && state->next < state->work.size()) {
        const QString address = state->work.at(state->next++);
        const bool ssh = co_await probePort(address, 22, state->probeTimeout);
        bool gateway = false;
        if (ssh) {
            // Port 8088 only where SSH answered: a silent address costs one attempt, not two.
            gateway = co_await probePort(address, 8088, state->probeTimeout);
            const ControllerCandidate candidate(address, gateway);
            state->onCandidate(candidate);
        }
        state->onProgress(++state->done, state->total);
    }
}

ControllerScanner::ControllerScanner(Milliseconds probeTimeout, int concurrency, QObject* parent)
    : QObject(parent),
      _probeTimeout(probeTimeout),
      _concurrency(concurrency),
      _prefixSource(&localPrefixes) {}

QCoro::Task<QStringList> ControllerScanner::localPrefixes() {
    QStringList addresses;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const auto entries = interface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal())
                continue;
            addresses.append(ip.toString());
        }
    }
    co_return prefixesOf(addresses);
}

QStringList ControllerScanner::prefixesOf(const QStringList& addresses) {
    QStringList prefixes;
    for (const QString& address : addresses) {
        const QStringList parts = address.split(u'.');
        if (parts.size() != 4) continue;
        if (address.startsWith(QStringLiteral("192.168.42.")) ||
            address.startsWith(QStringLiteral("169.254.")))
            continue;
        const QString prefix = parts.mid(0, 3).join(u'.');
        if (!prefixes.contains(prefix)) prefixes.append(prefix);
    }
    // QString's ordering compares UTF-16 code units: 192.168.10 sorts before 192.168.2.
    std::sort(prefixes.begin(), prefixes.end());
    return prefixes;
}

QStringList ControllerScanner::workListOf(const QStringList& prefixes) {
    QStringList work;
    work.reserve(prefixes.size() * 254);
    for (const QString& prefix : prefixes)
        for (int last = 1; last <= 254; ++last) work.append(prefix + u'.' + QString::number(last));
    return work;
}

QCoro::Task<> ControllerScanner::scan(CandidateCallback onCandidate, ProgressCallback onProgress) {
    auto state = std::make_shared<ScanState>();
    state->probeTimeout = _probeTimeout;
    state->onCandidate = std::move(onCandidate);
    state->onProgress = std::move(onProgress);
    const int concurrency = _concurrency;
    _cancelled = false;
    _current = state;
    auto prefixSource = _prefixSource;
    // From here on only locals are touched: the scanner may be gone when a wait ends.
    const QStringList prefixes = co_await prefixSource();
    state->work = workListOf(prefixes);
    state->total = static_cast<int>(state->work.size());
    state->onProgress(0, state->total);

    // Started one after another: each runs up to its first wait, so the first addresses go out in order.
    std::vector<QCoro::Task<>> workers;
    workers.reserve(concurrency);
    for (int i = 0; i < concurrency; ++i) workers.push_back(_work(state));
    for (auto& task : workers) co_await task;
}

void ControllerScanner::cancel() {
    _cancelled = true;
    if (_current) _current->cancelled = true;
}

bool ControllerScanner::cancelled() const {
    return _cancelled;
}

QCoro::Task<bool> ControllerScanner::_isOpen(QString host, quint16 port) {
    return probePort(std::move(host), port, _probeTimeout);
}

void ControllerScanner::setPrefixSource(std::function<QCoro::Task<QStringList>()> source) {
    _prefixSource = std::move(source);
}

}  // namespace orva
