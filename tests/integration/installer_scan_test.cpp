// Scans of the bed's /24 from inside the desk namespace: the scanner's callbacks and the controller's
// scan control. Every scan is held to the bed's own network by its prefix source, and sweeps it without
// asking for names (network_names_bed_test has those).
#include <sys/resource.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include "bed_controller.h"
#include "core/system/open_file_limit.h"

using namespace orva;
using namespace orva::test;

namespace {

const QString subnet = bedString(BED_SUBNET);

// Every controller of the bed, by the name its commands take.
QStringList bedControllerNames() {
    return QDir(bedStateDir() + QStringLiteral("/ctl"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// The bed's hosts that accept TCP on port 22 in the swept /24: every controller there but the one that
// drops its packets.
QSet<QString> expectedHosts() {
    QSet<QString> hosts;
    const QDir controllers(bedStateDir() + QStringLiteral("/ctl"));
    for (const QString& name : bedControllerNames()) {
        QFile vars(controllers.filePath(name + QStringLiteral("/profile.vars")));
        if (!vars.open(QIODevice::ReadOnly)) continue;
        QString kind, ip;
        for (const QString& line : QString::fromUtf8(vars.readAll()).split(u'\n')) {
            const QString value = line.section(u'=', 1).remove(u'"').remove(u'\'');
            if (line.startsWith(QStringLiteral("P_KIND="))) kind = value;
            if (line.startsWith(QStringLiteral("P_IP="))) ip = value;
        }
        if (kind != QStringLiteral("blackhole") && ip.startsWith(subnet + u'.')) hosts.insert(ip);
    }
    return hosts;
}

// An oracle for port 8088 that shares nothing with the scanner: a blocking connect with a long limit.
bool answers8088(const QString& host) {
    QTcpSocket socket;
    socket.connectToHost(host, 8088);
    return socket.waitForConnected(3000);
}

QStringList bedPrefixes() {
    return QStringList(subnet);
}

// The product's scan limits.
ScanLimits productLimits() {
    return scanLimits(InstallerSettings());
}

// The product's limits with 64 addresses probed at once, fewer than the bed's /24 holds, so that a stop
// leaves addresses unprobed.
ScanLimits sixtyFourAtOnce() {
    ScanLimits limits = productLimits();
    limits.maxSockets = 64 * limits.attemptsPerProbe;
    return limits;
}

void onlyTheBed(ControllerScanner& scanner) {
    scanner.setPrefixSource([]() -> QCoro::Task<QStringList> { co_return bedPrefixes(); });
    scanner.setNamesAsked(false);
}

// Everything one scan told its callbacks, in order.
struct ScanLog {
    QStringList events;  // "c <ip> <gateway>" or "p <done> <total>"
    QList<ControllerCandidate> candidates;
    QList<QPair<int, int>> progress;
    bool finished = false;

    ControllerScanner::CandidateCallback onCandidate() {
        return [this](const ControllerCandidate& c) {
            candidates.append(c);
            events.append(QStringLiteral("c %1 %2").arg(c.ip()).arg(c.hasGateway()));
        };
    }
    ControllerScanner::ProgressCallback onProgress() {
        return [this](int done, int total) {
            progress.append({done, total});
            events.append(QStringLiteral("p %1 %2").arg(done).arg(total));
        };
    }
};

QCoro::Task<> scanWith(ControllerScanner* scanner, ScanLog* log,
                       ControllerScanner::CandidateCallback onCandidate,
                       ControllerScanner::ProgressCallback onProgress) {
    co_await scanner->scan(std::move(onCandidate), std::move(onProgress));
    log->finished = true;
}

QCoro::Task<> runScan(ControllerScanner* scanner, ScanLog* log) {
    const ControllerScanner::CandidateCallback onCandidate = log->onCandidate();
    const ControllerScanner::ProgressCallback onProgress = log->onProgress();
    return scanWith(scanner, log, onCandidate, onProgress);
}

// Scans the bed's /24 with `limits` into `log` and waits for the scan's end, 20 s at the most.
void scanTheBed(const ScanLimits& limits, ScanLog& log) {
    ControllerScanner scanner(limits);
    onlyTheBed(scanner);
    runScan(&scanner, &log);
    (void)QTest::qWaitFor([&log] { return log.finished; }, 20000);
}

// Sets the soft limit on open files while it lives; the one before afterwards.
class OpenFileLimit {
public:
    explicit OpenFileLimit(qint64 soft) {
        ::getrlimit(RLIMIT_NOFILE, &_saved);
        rlimit tight = _saved;
        tight.rlim_cur = static_cast<rlim_t>(soft);
        ::setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &_saved); }
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;

private:
    rlimit _saved{};
};

// Loss of the given kind (`bed loss`) on the controllers' links while it lives; none afterwards.
class LinkLoss {
public:
    explicit LinkLoss(const QString& loss, QStringList names = bedControllerNames())
        : _names(std::move(names)) {
        for (const QString& name : _names)
            if (bed({QStringLiteral("loss"), name, loss}) != 0)
                qFatal("bed loss %s failed", qPrintable(name));
    }
    ~LinkLoss() {
        for (const QString& name : _names) bed({QStringLiteral("loss"), name, QStringLiteral("0")});
    }
    LinkLoss(const LinkLoss&) = delete;
    LinkLoss& operator=(const LinkLoss&) = delete;

private:
    QStringList _names;
};

QSet<QString> ipsOf(const QList<ControllerCandidate>& candidates) {
    QSet<QString> ips;
    for (const ControllerCandidate& c : candidates) ips.insert(c.ip());
    return ips;
}

}  // namespace

class InstallerScanTest : public QObject {
    Q_OBJECT
private slots:
    // As the app does at start.
    void initTestCase() { raiseOpenFileLimit(openFilesWanted(InstallerSettings())); }
    void init() { ORVA_REQUIRE_BED(); }
    void theDeskSeesOnlyTheBedsNetwork();
    void scanFindsExactlyTheBedsHosts();
    void scanFindsEveryHostWhenConnectAttemptsAreLost();
    void aRefusalEndsAProbeWhenConnectAttemptsAreLost();
    void scanStaysWithinTheOpenFileLimit();
    void cancelLetsRunningProbesFinish();
    void aNewScanDuringAStopRunsUndisturbed();
    void controllerScanThrottlesNotifications();
    void controllerStopThenNewScan();
};

void InstallerScanTest::theDeskSeesOnlyTheBedsNetwork() {
    // The bridge is the desk's one interface besides loopback; nothing here is scanned.
    const auto prefixes = finish(ControllerScanner::localPrefixes());
    QCOMPARE(prefixes.value, QStringList{subnet});
}

void InstallerScanTest::scanFindsExactlyTheBedsHosts() {
    ScanLog log;
    scanTheBed(productLimits(), log);
    QVERIFY(log.finished);

    QCOMPARE(ipsOf(log.candidates), expectedHosts());
    QCOMPARE(log.candidates.size(), expectedHosts().size());
    for (const ControllerCandidate& c : log.candidates)
        QVERIFY2(c.hasGateway() == answers8088(c.ip()), qPrintable(c.ip()));
    QVERIFY(
        std::any_of(log.candidates.begin(), log.candidates.end(), [](auto& c) { return c.hasGateway(); }));

    // total + 1 progress calls, from (0, 254) to (254, 254), one more each time.
    QCOMPARE(log.progress.size(), 255);
    for (int i = 0; i < log.progress.size(); ++i) QCOMPARE(log.progress.at(i), (QPair<int, int>(i, 254)));
    // Each candidate comes just before the progress call that counts its address.
    for (int i = 0; i < log.events.size(); ++i)
        if (log.events.at(i).startsWith(u'c')) QVERIFY(log.events.value(i + 1).startsWith(u'p'));
}

void InstallerScanTest::scanFindsEveryHostWhenConnectAttemptsAreLost() {
    // Which gateway ports answer, asked before the loss: the oracle's own connects are not lost then.
    QHash<QString, bool> gateway;
    for (const QString& host : expectedHosts()) gateway.insert(host, answers8088(host));

    // Every other SYN to a controller and every other SYN-ACK from it are dropped: one connect attempt in
    // two or more is lost, the same way in every run, on both ports.
    const LinkLoss loss(QStringLiteral("alternate"));
    // Two scans: the drop counters go on from the first, so the second meets them at other points.
    for (int run = 1; run <= 2; ++run) {
        ScanLog log;
        scanTheBed(productLimits(), log);
        QVERIFY(log.finished);
        QCOMPARE(ipsOf(log.candidates), expectedHosts());
        for (const ControllerCandidate& c : log.candidates)
            QVERIFY2(c.hasGateway() == gateway.value(c.ip()), qPrintable(c.ip()));
        QCOMPARE(log.progress.last(), (QPair<int, int>(254, 254)));
    }
}

void InstallerScanTest::aRefusalEndsAProbeWhenConnectAttemptsAreLost() {
    // The factory controller serves nothing on port 8088: it refuses. Its first SYN is dropped, the
    // second refused, and nothing more may be sent: a new SYN after the refusal would be dropped too.
    const LinkLoss loss(QStringLiteral("alternate"), {QStringLiteral("factory")});
    ScanLimits limits = productLimits();
    limits.probeWindow = limits.shortestProbeWindow = 5000ms;
    ControllerScanner scanner(limits);
    QElapsedTimer clock;
    clock.start();
    const auto open = finish(scanner._isOpen(bedString(BED_FACTORY_IP), 8088));
    QCOMPARE(open.value, false);
    // The answer to the second attempt (after 1 s) ends the probe, not the end of its 5 s; the room
    // between is for a loaded machine.
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
}

void InstallerScanTest::scanStaysWithinTheOpenFileLimit() {
    // A soft limit far below the scan's sockets, as on a system that keeps it low and will not raise it.
    const qint64 openBefore = openFileLimit() - unusedFileDescriptors();
    const qint64 limit = openBefore + 120;
    const OpenFileLimit tight(limit);
    QCOMPARE(openFileLimit(), limit);

    ControllerScanner scanner(productLimits());
    onlyTheBed(scanner);
    // While the scan runs, the rest of the program must still be able to open a descriptor (a check's
    // connection, a report): tried at every progress call, and the count of open ones sampled besides.
    qint64 peak = 0;
    int refused = 0;
    const auto look = [&] {
        peak = std::max(peak, openFileLimit() - unusedFileDescriptors());
        const int spare = ::dup(STDERR_FILENO);
        if (spare < 0)
            ++refused;
        else
            ::close(spare);
    };
    ScanLog log;
    const ControllerScanner::CandidateCallback onCandidate = log.onCandidate();
    const ControllerScanner::ProgressCallback record = log.onProgress();
    const ControllerScanner::ProgressCallback onProgress = [&](int done, int total) {
        record(done, total);
        look();
    };
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    connect(&sampler, &QTimer::timeout, this,
            [&] { peak = std::max(peak, openFileLimit() - unusedFileDescriptors()); });
    sampler.start(1);
    scanWith(&scanner, &log, onCandidate, onProgress);
    QTRY_VERIFY_WITH_TIMEOUT(log.finished, 60000);
    sampler.stop();

    QCOMPARE(refused, 0);
    QVERIFY2(peak < limit, qPrintable(QStringLiteral("peak %1 of %2").arg(peak).arg(limit)));
    // The scan took at most half of what was free (a few descriptors of the toolkit's own aside).
    QVERIFY2(
        peak - openBefore <= (limit - openBefore) / 2 + 4,
        qPrintable(QStringLiteral("peak %1, %2 open before, limit %3").arg(peak).arg(openBefore).arg(limit)));
    QCOMPARE(ipsOf(log.candidates), expectedHosts());
    QCOMPARE(log.progress.last(), (QPair<int, int>(254, 254)));
}

void InstallerScanTest::cancelLetsRunningProbesFinish() {
    ControllerScanner scanner(sixtyFourAtOnce());
    onlyTheBed(scanner);
    ScanLog log;
    runScan(&scanner, &log);
    // All 64 workers hold an address now; the cancel stops them taking another.
    QCOMPARE(log.progress.size(), 1);
    scanner.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(log.finished, 5000);
    QCOMPARE(log.progress.size(), 1 + 64);
    QCOMPARE(log.progress.last(), (QPair<int, int>(64, 254)));
    // The bed's hosts all lie among the first 64 addresses, so the finishing probes found them all.
    QCOMPARE(ipsOf(log.candidates), expectedHosts());
}

void InstallerScanTest::aNewScanDuringAStopRunsUndisturbed() {
    ControllerScanner scanner(sixtyFourAtOnce());
    onlyTheBed(scanner);
    ScanLog stopped, fresh;
    runScan(&scanner, &stopped);
    scanner.cancel();
    runScan(&scanner, &fresh);  // clears the scanner's flag while the first scan's workers still run
    QTRY_VERIFY_WITH_TIMEOUT(stopped.finished && fresh.finished, 20000);
    QCOMPARE(stopped.progress.size(), 1 + 64);
    QCOMPARE(fresh.progress.size(), 255);
    for (int i = 0; i < fresh.progress.size(); ++i) QCOMPARE(fresh.progress.at(i), (QPair<int, int>(i, 254)));
    QCOMPARE(ipsOf(fresh.candidates), expectedHosts());
    QCOMPARE(fresh.candidates.size(), expectedHosts().size());
}

void InstallerScanTest::controllerScanThrottlesNotifications() {
    InstallerController c(bedSettings());
    onlyTheBed(c.scanner());
    QStringList seen;  // scanning, finished, done at every notification
    Watch watch(c, [&] {
        seen.append(QStringLiteral("%1%2 %3").arg(c.scanning()).arg(c.scanFinished()).arg(c.scanDone()));
    });
    const auto done = finish(c.startScan(), 20000);
    QVERIFY(done.finished);
    const int hosts = int(expectedHosts().size());
    // The start, progress at 0, 16, ..., 240 and 254, one per host found, the end.
    QCOMPARE(watch.count, 1 + 17 + hosts + 1);
    QCOMPARE(seen.first(), QStringLiteral("10 0"));
    QCOMPARE(seen.last(), QStringLiteral("01 254"));
    QVERIFY(!c.scanning());
    QVERIFY(c.scanFinished());
    QCOMPARE(c.scanDone(), 254);
    QCOMPARE(c.scanTotal(), 254);
    QCOMPARE(ipsOf(c.candidates()), expectedHosts());
    for (int i = 1; i < c.candidates().size(); ++i)
        QVERIFY(InstallerController::_ipOrder(c.candidates().at(i - 1).ip()) <
                InstallerController::_ipOrder(c.candidates().at(i).ip()));
}

void InstallerScanTest::controllerStopThenNewScan() {
    InstallerSettings settings = bedSettings();
    settings.scanMaxSockets = sixtyFourAtOnce().maxSockets;
    InstallerController c(settings);
    onlyTheBed(c.scanner());
    // A stop: the workers finish what they hold, hosts they find still join, then the scan ends.
    c.startScan();
    c.stopScan();
    QVERIFY(!c.scanning());
    QVERIFY(!c.scanFinished());
    QTRY_VERIFY_WITH_TIMEOUT(c.scanFinished(), 5000);
    QCOMPARE(c.scanDone(), 64);
    QCOMPARE(c.scanTotal(), 254);
    QCOMPARE(ipsOf(c.candidates()), expectedHosts());

    // A new scan started while a stopped one finishes: only the new one moves the fields.
    c.startScan();
    c.stopScan();
    QStringList seen;
    Watch watch(c, [&] {
        seen.append(QStringLiteral("%1%2 %3").arg(c.scanning()).arg(c.scanFinished()).arg(c.scanDone()));
    });
    const auto fresh = finish(c.startScan(), 20000);
    QVERIFY(fresh.finished);
    const int hosts = int(expectedHosts().size());
    QCOMPARE(watch.count, 1 + 17 + hosts + 1);
    for (int i = 0; i + 1 < seen.size(); ++i)
        QVERIFY2(seen.at(i).startsWith(QStringLiteral("10")), qPrintable(seen.join(u',')));
    QCOMPARE(seen.last(), QStringLiteral("01 254"));
    QCOMPARE(c.candidates().size(), hosts);
    QTest::qWait(1000);  // the stopped scan has long ended by now, and changed nothing
    QCOMPARE(watch.count, 1 + 17 + hosts + 1);
}

QTEST_GUILESS_MAIN(InstallerScanTest)
#include "installer_scan_test.moc"
