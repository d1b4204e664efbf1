#pragma once

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/model/models.h"
#include "core/model/settings.h"

namespace orva {

// What bounds a scan: the time and the connect attempts of one port's probe, the sockets open at once,
// and its multicast DNS lookups. (InstallerSettings explains the product's numbers.)
struct ScanLimits {
    Milliseconds probeWindow;
    Milliseconds shortestProbeWindow;
    int attemptsPerProbe;
    int maxSockets;
    int nameLookups = 0;
    Milliseconds namesLinger = Milliseconds::zero();
};
ScanLimits scanLimits(const InstallerSettings& settings);

// Finds the hosts of the computer's local /24 networks that accept TCP on port 22, and whether
// port 8088 answers on them too. Workers are coroutines on the event loop, one per address probed at
// once; each probe makes several paced connect attempts (ScanPacing). Nothing is locked.
//
// Meanwhile it asks multicast DNS (NetworkNames) for the name of every host that answered and for the
// workstations announced on the link. A name comes with its candidate when it arrived first, or
// afterwards through the name callback, up to `namesLinger` after the sweep. A host that announces a
// Wiren Board name at an address of one of the computer's networks outside the scanned /24s is probed
// like the others and reported as a candidate of its own (no progress call counts it); the scan ends
// when those probes have ended too. Names are kept for their scan only.
class ControllerScanner : public QObject {
    Q_OBJECT
public:
    explicit ControllerScanner(ScanLimits limits, QObject* parent = nullptr);

    using CandidateCallback = std::function<void(const ControllerCandidate&)>;
    using ProgressCallback = std::function<void(int done, int total)>;
    // A name that arrived for a candidate already reported.
    using NameCallback = std::function<void(const QString& ip, const QString& name)>;

    // Sorted distinct three-octet prefixes of the machine's IPv4 interface addresses.
    static QCoro::Task<QStringList> localPrefixes();
    // The pure rule under localPrefixes: addresses in the system's order to sorted prefixes.
    static QStringList prefixesOf(const QStringList& addresses);
    // The addresses .1 to .254 of every prefix, in the given order.
    static QStringList workListOf(const QStringList& prefixes);

    QCoro::Task<> scan(CandidateCallback onCandidate, ProgressCallback onProgress, NameCallback onName = {});
    void cancel();
    bool cancelled() const;

    const ScanLimits& limits() const { return _limits; }
    // How many addresses a scan probes at once with `unusedDescriptors` descriptors still free.
    static int addressesAtOnce(const ScanLimits& limits, qint64 unusedDescriptors);

    // True when a TCP connection to host:port opened within one probe; never fails.
    QCoro::Task<bool> _isOpen(QString host, quint16 port);

    // The computer's IPv4 networks by their real netmasks (address, netmask; host byte order): where a
    // host found by its name may be probed, straight on a local link, never through a router.
    static QList<QPair<quint32, quint32>> localNetworks();

    // Lets tests scan a fixed address list instead of the machine's interfaces.
    void setPrefixSource(std::function<QCoro::Task<QStringList>()> source);
    // Lets tests sweep without asking multicast DNS for names.
    void setNamesAsked(bool asked) { _namesAsked = asked; }

    // What one scan's workers share (controller_scanner.cpp).
    struct ScanState;

private:
    // Fills in the scan's work list from its prefixes and starts asking for names.
    static void _prepare(const std::shared_ptr<ScanState>& state, const QStringList& prefixes,
                         const ScanLimits& limits, bool askNames);
    // One worker: takes addresses off its scan's list until the list is empty or the scan is cancelled.
    static QCoro::Task<> _work(std::shared_ptr<ScanState> state);
    // A name answered during the scan: kept for its address, told when its candidate is known, and for a
    // Wiren Board outside the scanned /24s, the start of its probe.
    static void _named(const std::shared_ptr<ScanState>& state, const QString& address, const QString& name);
    static QCoro::Task<> _probeOutside(std::shared_ptr<ScanState> state, QString address);

    ScanLimits _limits;
    bool _cancelled = false;
    std::shared_ptr<ScanState> _current;  // the running scan's own cancellation mark and work list
    std::function<QCoro::Task<QStringList>()> _prefixSource;
    bool _namesAsked = true;
};

}  // namespace orva
