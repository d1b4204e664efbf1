#include "controller_scanner.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <algorithm>
#include <utility>
#include <vector>

#include "open_file_limit.h"
#include "port_probe.h"
#include "scan_pacing.h"

namespace orva {

// Everything one scan's workers share. Each scan has its own, so workers of a stopped scan that are
// still finishing their last address never see (or clear) the mark of a newer scan.
struct ControllerScanner::ScanState {
    bool cancelled = false;
    QStringList work;
    qsizetype next = 0;  // the front of the work list
    int done = 0;
    int total = 0;
    std::shared_ptr<ScanPacing> pacing;  // the answers seen by this scan pace all its probes
    CandidateCallback onCandidate;
    ProgressCallback onProgress;
};

namespace {

std::shared_ptr<ScanPacing> pacingFor(const ScanLimits& limits) {
    return std::make_shared<ScanPacing>(limits.probeWindow, limits.shortestProbeWindow,
                                        limits.attemptsPerProbe);
}

// The probe's set-up lives in PortProbe, outside the coroutine body: GCC 12 destroys some temporaries
// of a coroutine body (lambdas, braced lists) twice, so coroutine bodies here hold none.
QCoro::Task<bool> probePort(QString host, quint16 port, std::shared_ptr<ScanPacing> pacing) {
    PortProbe probe(host, port, std::move(pacing));
    probe.start();
    const bool open = co_await probe.decided();
    co_return open;
}

}  // namespace

QCoro::Task<> ControllerScanner::_work(std::shared_ptr<ScanState> state) {
    while (!state->cancelled && state->next < state->work.size()) {
        const QString address = state->work.at(state->next++);
        const bool ssh = co_await probePort(address, 22, state->pacing);
        bool gateway = false;
        if (ssh) {
            // Port 8088 only where SSH answered: a silent address costs one probe, not two.
            gateway = co_await probePort(address, 8088, state->pacing);
            const ControllerCandidate candidate(address, gateway);
            state->onCandidate(candidate);
        }
        state->onProgress(++state->done, state->total);
    }
}

ScanLimits scanLimits(const InstallerSettings& settings) {
    return {settings.scanProbeWindow, settings.scanShortestProbeWindow, settings.scanAttemptsPerProbe,
            settings.scanMaxSockets};
}

ControllerScanner::ControllerScanner(ScanLimits limits, QObject* parent)
    : QObject(parent), _limits(limits), _prefixSource(&localPrefixes) {}

int ControllerScanner::addressesAtOnce(const ScanLimits& limits, qint64 unusedDescriptors) {
    // The scan takes at most half of the descriptors still free when it starts: the other half stays
    // for what the program opens meanwhile (a check's SSH connection, a report being saved, the
    // display's and the toolkit's own files), so none of them fails for want of a descriptor. Each
    // address probed holds up to attemptsPerProbe sockets at a time (port 8088 is probed after port 22).
    const qint64 sockets = std::min<qint64>(limits.maxSockets, unusedDescriptors / 2);
    return static_cast<int>(std::max<qint64>(1, sockets / std::max(1, limits.attemptsPerProbe)));
}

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
    state->pacing = pacingFor(_limits);
    state->onCandidate = std::move(onCandidate);
    state->onProgress = std::move(onProgress);
    const ScanLimits limits = _limits;
    _cancelled = false;
    _current = state;
    auto prefixSource = _prefixSource;
    // From here on only locals are touched: the scanner may be gone when a wait ends.
    const QStringList prefixes = co_await prefixSource();
    state->work = workListOf(prefixes);
    state->total = static_cast<int>(state->work.size());
    state->onProgress(0, state->total);
    // The limit in force now, after everything the program opened so far.
    const int concurrency =
        std::min(addressesAtOnce(limits, unusedFileDescriptors()), std::max(1, state->total));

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
    return probePort(std::move(host), port, pacingFor(_limits));
}

void ControllerScanner::setPrefixSource(std::function<QCoro::Task<QStringList>()> source) {
    _prefixSource = std::move(source);
}

}  // namespace orva
