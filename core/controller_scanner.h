#pragma once

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

#include "models.h"
#include "settings.h"

namespace orva {

// What bounds a scan: the time and the connect attempts of one port's probe, and the sockets open at once.
// (InstallerSettings explains the product's numbers.)
struct ScanLimits {
    Milliseconds probeWindow;
    Milliseconds shortestProbeWindow;
    int attemptsPerProbe;
    int maxSockets;
};
ScanLimits scanLimits(const InstallerSettings& settings);

// Finds the hosts of the computer's local /24 networks that accept TCP on port 22, and whether
// port 8088 answers on them too. Workers are coroutines on the event loop, one per address probed at
// once; each probe makes several paced connect attempts (ScanPacing). Nothing is locked.
class ControllerScanner : public QObject {
    Q_OBJECT
public:
    explicit ControllerScanner(ScanLimits limits, QObject* parent = nullptr);

    using CandidateCallback = std::function<void(const ControllerCandidate&)>;
    using ProgressCallback = std::function<void(int done, int total)>;

    // Sorted distinct three-octet prefixes of the machine's IPv4 interface addresses.
    static QCoro::Task<QStringList> localPrefixes();
    // The pure rule under localPrefixes: addresses in the system's order to sorted prefixes.
    static QStringList prefixesOf(const QStringList& addresses);
    // The addresses .1 to .254 of every prefix, in the given order.
    static QStringList workListOf(const QStringList& prefixes);

    QCoro::Task<> scan(CandidateCallback onCandidate, ProgressCallback onProgress);
    void cancel();
    bool cancelled() const;

    const ScanLimits& limits() const { return _limits; }
    // How many addresses a scan probes at once with `unusedDescriptors` descriptors still free.
    static int addressesAtOnce(const ScanLimits& limits, qint64 unusedDescriptors);

    // True when a TCP connection to host:port opened within one probe; never fails.
    QCoro::Task<bool> _isOpen(QString host, quint16 port);

    // Lets tests scan a fixed address list instead of the machine's interfaces.
    void setPrefixSource(std::function<QCoro::Task<QStringList>()> source);

private:
    struct ScanState;
    // One worker: takes addresses off its scan's list until the list is empty or the scan is cancelled.
    static QCoro::Task<> _work(std::shared_ptr<ScanState> state);

    ScanLimits _limits;
    bool _cancelled = false;
    std::shared_ptr<ScanState> _current;  // the running scan's own cancellation mark and work list
    std::function<QCoro::Task<QStringList>()> _prefixSource;
};

}  // namespace orva
