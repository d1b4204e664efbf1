#include "core/scan/controller_scanner.h"

#include <QHash>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <utility>
#include <vector>

#include "core/scan/network_names.h"
#include "core/scan/port_probe.h"
#include "core/scan/scan_pacing.h"
#include "core/system/open_file_limit.h"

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
    NameCallback onName;

    // Multicast DNS, while the scan asks; none without a network to scan or once dropped.
    std::unique_ptr<NetworkNames> names;
    QSet<QString> prefixes;                      // the scanned /24s
    QList<QPair<quint32, quint32>> networks;     // the computer's own networks
    QHash<QString, QString> named;               // the first name answered for each address
    QSet<QString> reported;                      // addresses reported as candidates
    std::vector<QCoro::Task<>> outside;          // probes of Wiren Boards outside the scanned /24s
    bool swept = false;                          // the workers have stopped

    // The candidate for an address that answered, with its name when one came, and a lookup of it.
    ControllerCandidate candidate(const QString& address, bool gateway) {
        if (names && !named.contains(address)) names->lookUp(address);
        reported.insert(address);
        return ControllerCandidate(address, gateway, named.value(address));
    }
    bool onLink(const QString& address) const {
        const quint32 ip = QHostAddress(address).toIPv4Address();
        return std::any_of(networks.cbegin(), networks.cend(), [ip](const QPair<quint32, quint32>& network) {
            return (ip & network.second) == (network.first & network.second);
        });
    }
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

QString prefixOf(const QString& address) {
    return address.section(u'.', 0, 2);
}

// The scan stops asking. Deleted from the event loop: this may run inside one of its answers.
void dropNames(ControllerScanner::ScanState& state) {
    if (NetworkNames* names = state.names.release()) names->deleteLater();
}

// Names asked for during the sweep may still arrive for a while; then the scan stops asking.
void dropNamesLater(const std::shared_ptr<ControllerScanner::ScanState>& state, Milliseconds linger) {
    if (state->names) QTimer::singleShot(linger, [state] { dropNames(*state); });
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
            state->onCandidate(state->candidate(address, gateway));
        }
        state->onProgress(++state->done, state->total);
    }
}

void ControllerScanner::_named(const std::shared_ptr<ScanState>& state, const QString& address,
                               const QString& name) {
    if (state->named.contains(address)) return;  // the first answer stays
    if (state->prefixes.contains(prefixOf(address))) {
        state->named.insert(address, name);
        if (state->reported.contains(address) && state->onName) state->onName(address, name);
        return;
    }
    // Outside the sweep only a Wiren Board joins, and only on a local link: a name never leads a probe
    // (or a log-in) through a router to wherever an announcement points.
    if (state->swept || state->cancelled || ControllerCandidate::serialOf(name).isEmpty() ||
        !state->onLink(address))
        return;
    state->named.insert(address, name);
    state->outside.push_back(_probeOutside(state, address));
}

void ControllerScanner::_prepare(const std::shared_ptr<ScanState>& state, const QStringList& prefixes,
                                 const ScanLimits& limits, bool askNames) {
    state->work = workListOf(prefixes);
    state->total = static_cast<int>(state->work.size());
    state->prefixes = QSet<QString>(prefixes.cbegin(), prefixes.cend());
    // Names are asked for on the networks scanned, so a scan of nothing asks nothing.
    if (!askNames || prefixes.isEmpty() || state->cancelled) return;
    state->networks = localNetworks();
    const std::weak_ptr<ScanState> scan = state;
    state->names = std::make_unique<NetworkNames>(
        [scan](const QString& address, const QString& name) {
            if (const auto alive = scan.lock()) _named(alive, address, name);
        },
        NetworkNames::Limits{limits.nameLookups, InstallerSettings::networkNameMaxLength});
}

QCoro::Task<> ControllerScanner::_probeOutside(std::shared_ptr<ScanState> state, QString address) {
    if (!co_await probePort(address, 22, state->pacing)) co_return;
    const bool gateway = co_await probePort(address, 8088, state->pacing);
    state->onCandidate(state->candidate(address, gateway));
}

ScanLimits scanLimits(const InstallerSettings& settings) {
    return {settings.scanProbeWindow,       settings.scanShortestProbeWindow, settings.scanAttemptsPerProbe,
            settings.scanMaxSockets,        settings.scanNameLookups,         settings.scanNamesLinger};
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

QCoro::Task<> ControllerScanner::scan(CandidateCallback onCandidate, ProgressCallback onProgress,
                                      NameCallback onName) {
    auto state = std::make_shared<ScanState>();
    state->pacing = pacingFor(_limits);
    state->onCandidate = std::move(onCandidate);
    state->onProgress = std::move(onProgress);
    state->onName = std::move(onName);
    const ScanLimits limits = _limits;
    const bool askNames = _namesAsked;
    _cancelled = false;
    if (_current) dropNames(*_current);  // the names of the scan before go with it
    _current = state;
    auto prefixSource = _prefixSource;
    // From here on only locals are touched: the scanner may be gone when a wait ends.
    const QStringList prefixes = co_await prefixSource();
    _prepare(state, prefixes, limits, askNames);
    state->onProgress(0, state->total);
    // The limit in force now, after everything the program opened so far.
    const int concurrency =
        std::min(addressesAtOnce(limits, unusedFileDescriptors()), std::max(1, state->total));

    // Started one after another: each runs up to its first wait, so the first addresses go out in order.
    std::vector<QCoro::Task<>> workers;
    workers.reserve(concurrency);
    for (int i = 0; i < concurrency; ++i) workers.push_back(_work(state));
    for (auto& task : workers) co_await task;
    // No probe of a host outside the /24s starts after this; those under way end first.
    state->swept = true;
    for (auto& task : state->outside) co_await task;
    // Each ended probe's frame holds the state that holds the probe.
    state->outside.clear();
    dropNamesLater(state, limits.namesLinger);
}

void ControllerScanner::cancel() {
    _cancelled = true;
    if (!_current) return;
    _current->cancelled = true;
    dropNames(*_current);
}

bool ControllerScanner::cancelled() const {
    return _cancelled;
}

QCoro::Task<bool> ControllerScanner::_isOpen(QString host, quint16 port) {
    return probePort(std::move(host), port, pacingFor(_limits));
}

QList<QPair<quint32, quint32>> ControllerScanner::localNetworks() {
    QList<QPair<quint32, quint32>> networks;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const auto entries = interface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback()) continue;
            networks.append({ip.toIPv4Address(), entry.netmask().toIPv4Address()});
        }
    }
    return networks;
}

void ControllerScanner::setPrefixSource(std::function<QCoro::Task<QStringList>()> source) {
    _prefixSource = std::move(source);
}

}  // namespace orva
