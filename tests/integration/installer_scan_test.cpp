// Scans of the bed's /24 from inside the desk namespace: the scanner's callbacks and the controller's
// scan control. Every scan is held to the bed's own network by its prefix source.
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTcpSocket>
#include <QTest>

#include "bed_controller.h"

using namespace orva;
using namespace orva::test;

namespace {

const QString subnet = bedString(BED_SUBNET);

// The bed's hosts that accept TCP on port 22: every controller but the one that drops its packets.
QSet<QString> expectedHosts() {
    QSet<QString> hosts;
    const QDir controllers(QStringLiteral(BED_STATE_DIR) + QStringLiteral("/ctl"));
    for (const QString& name : controllers.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile vars(controllers.filePath(name + QStringLiteral("/profile.vars")));
        if (!vars.open(QIODevice::ReadOnly)) continue;
        QString kind, ip;
        for (const QString& line : QString::fromUtf8(vars.readAll()).split(u'\n')) {
            const QString value = line.section(u'=', 1).remove(u'"').remove(u'\'');
            if (line.startsWith(QStringLiteral("P_KIND="))) kind = value;
            if (line.startsWith(QStringLiteral("P_IP="))) ip = value;
        }
        if (kind != QStringLiteral("blackhole")) hosts.insert(ip);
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

void onlyTheBed(ControllerScanner& scanner) {
    scanner.setPrefixSource([]() -> QCoro::Task<QStringList> { co_return bedPrefixes(); });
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

QCoro::Task<> runScan(ControllerScanner* scanner, ScanLog* log) {
    const auto onCandidate = log->onCandidate();
    const auto onProgress = log->onProgress();
    co_await scanner->scan(onCandidate, onProgress);
    log->finished = true;
}

QSet<QString> ipsOf(const QList<ControllerCandidate>& candidates) {
    QSet<QString> ips;
    for (const ControllerCandidate& c : candidates) ips.insert(c.ip());
    return ips;
}

}  // namespace

class InstallerScanTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ORVA_REQUIRE_BED(); }
    void theDeskSeesOnlyTheBedsNetwork();
    void scanFindsExactlyTheBedsHosts();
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
    ControllerScanner scanner(700ms, 64);
    onlyTheBed(scanner);
    ScanLog log;
    runScan(&scanner, &log);
    QTRY_VERIFY_WITH_TIMEOUT(log.finished, 20000);

    QCOMPARE(ipsOf(log.candidates), expectedHosts());
    QCOMPARE(log.candidates.size(), expectedHosts().size());
    for (const ControllerCandidate& c : log.candidates) QCOMPARE(c.hasGateway(), answers8088(c.ip()));
    QVERIFY(
        std::any_of(log.candidates.begin(), log.candidates.end(), [](auto& c) { return c.hasGateway(); }));

    // total + 1 progress calls, from (0, 254) to (254, 254), one more each time.
    QCOMPARE(log.progress.size(), 255);
    for (int i = 0; i < log.progress.size(); ++i) QCOMPARE(log.progress.at(i), (QPair<int, int>(i, 254)));
    // Each candidate comes just before the progress call that counts its address.
    for (int i = 0; i < log.events.size(); ++i)
        if (log.events.at(i).startsWith(u'c')) QVERIFY(log.events.value(i + 1).startsWith(u'p'));
}

void InstallerScanTest::cancelLetsRunningProbesFinish() {
    ControllerScanner scanner(700ms, 64);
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
    ControllerScanner scanner(700ms, 64);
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
    InstallerController c(bedSettings());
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
