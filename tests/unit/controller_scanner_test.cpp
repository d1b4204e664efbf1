// The scanner's pure rules (which networks, which addresses in which order, which names) and its single
// probe against real sockets on loopback. Scans themselves run only inside the test bed (integration).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "core/scan/controller_scanner.h"
#include "core/scan/network_names.h"
#include "test_support.h"

using namespace orva;

// The product's scan limits, with the given probe window.
static ScanLimits limitsWithWindow(Milliseconds window) {
    ScanLimits limits = scanLimits(InstallerSettings());
    limits.probeWindow = window;
    return limits;
}

// A listener on loopback whose accept queue is full: Linux then drops every SYN that comes to it, as a
// lossy link would, until a connection is taken off the queue.
class FullListener {
public:
    FullListener() {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(_listener, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(_listener, 0);  // room for one connection waiting to be accepted
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        _filler = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(_filler, reinterpret_cast<sockaddr*>(&address), length);
    }
    ~FullListener() {
        ::close(_filler);
        ::close(_listener);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    // Takes the waiting connection off the queue: the next SYN is answered.
    void acceptOne() { ::close(::accept(_listener, nullptr, nullptr)); }

    quint16 port = 0;

private:
    int _listener = -1;
    int _filler = -1;
};

// "a b c" as a list of texts; the empty text gives an empty list.
static QStringList texts(const char* spaced) {
    return QString::fromLatin1(spaced).split(u' ', Qt::SkipEmptyParts);
}

class ControllerScannerTest : public QObject {
    Q_OBJECT
private slots:
    void prefixesOf_data();
    void prefixesOf();
    void workListOf_data();
    void workListOf();
    void hostNameOf_data();
    void hostNameOf();
    void probeOfAnOpenPortConnectsAndClosesAtOnce();
    void probeOfAClosedPortAnswersBeforeItsLimit();
    void probeTriesAgainWhenItsFirstSynIsDropped();
    void probeOfAPortThatNeverAnswersEndsWithItsWindow();
    void cancelWithoutAScanLeavesTheNextScanAlone();
    void scanWithoutNetworksReportsZeroOfZero();
};

void ControllerScannerTest::prefixesOf_data() {
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("prefixes");
    QTest::newRow("two addresses of one network") << texts("192.168.1.10 192.168.1.20") << texts("192.168.1");
    QTest::newRow("text order, not numeric")
        << texts("192.168.2.5 192.168.10.5") << texts("192.168.10 192.168.2");
    QTest::newRow("10 before 192") << texts("192.168.1.3 10.0.0.4") << texts("10.0.0 192.168.1");
    QTest::newRow("USB tether network left out") << texts("192.168.42.1") << QStringList();
    QTest::newRow("link-local left out") << texts("169.254.3.4") << QStringList();
    QTest::newRow("a /16 address gives its /24") << texts("10.1.2.3") << texts("10.1.2");
    QTest::newRow("not four parts") << texts("10.1.2 1.2.3.4.5 ") << QStringList();
    QTest::newRow("192.168.4 is not the tether network") << texts("192.168.4.2") << texts("192.168.4");
    QTest::newRow("none") << QStringList() << QStringList();
}

void ControllerScannerTest::prefixesOf() {
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, prefixes);
    QCOMPARE(ControllerScanner::prefixesOf(addresses), prefixes);
}

void ControllerScannerTest::workListOf_data() {
    QTest::addColumn<QStringList>("prefixes");
    QTest::addColumn<int>("total");
    QTest::addColumn<QStringList>("probes");  // index:address pairs checked in the list
    QTest::newRow("one network") << texts("192.168.1") << 254
                                 << texts("0:192.168.1.1 1:192.168.1.2 9:192.168.1.10 253:192.168.1.254");
    QTest::newRow("two networks, the first whole before the second")
        << texts("192.168.10 192.168.2") << 508
        << texts("0:192.168.10.1 253:192.168.10.254 254:192.168.2.1 507:192.168.2.254");
    QTest::newRow("no network") << QStringList() << 0 << QStringList();
}

void ControllerScannerTest::workListOf() {
    QFETCH(QStringList, prefixes);
    QFETCH(int, total);
    QFETCH(QStringList, probes);
    const QStringList work = ControllerScanner::workListOf(prefixes);
    QCOMPARE(work.size(), total);
    for (const QString& probe : probes) {
        const auto parts = probe.split(u':');
        QCOMPARE(work.at(parts[0].toInt()), parts[1]);
    }
    // .0 and .255 are never probed.
    for (const QString& address : work) {
        QVERIFY(!address.endsWith(QStringLiteral(".0")));
        QVERIFY(!address.endsWith(QStringLiteral(".255")));
    }
}

void ControllerScannerTest::hostNameOf_data() {
    QTest::addColumn<QString>("dnsName");
    QTest::addColumn<std::optional<QString>>("name");
    const std::optional<QString> none;
    QTest::newRow("a host of the link") << QStringLiteral("wirenboard-AB12CD34.local") << std::optional(QStringLiteral("wirenboard-AB12CD34"));
    QTest::newRow("with the root's dot") << QStringLiteral("nas.local.") << std::optional(QStringLiteral("nas"));
    QTest::newRow("letter case of the domain") << QStringLiteral("nas.LOCAL") << std::optional(QStringLiteral("nas"));
    QTest::newRow("a unicast DNS name") << QStringLiteral("nas.example.org") << none;
    QTest::newRow("local only as part of a label") << QStringLiteral("nas.notlocal") << none;
    QTest::newRow("nothing before the domain") << QStringLiteral(".local") << none;
    QTest::newRow("the domain alone") << QStringLiteral("local") << none;
    QTest::newRow("empty") << QStringLiteral("") << none;
    QTest::newRow("control characters shown as such")
        << QStringLiteral("a\x1b[31mb\u202Ec.local") << std::optional(QStringLiteral("a\uFFFD[31mb\uFFFDc"));
    QTest::newRow("held to one label's length")
        << QString(QString(300, u'x') + QStringLiteral(".local")) << std::optional(QString(63, u'x'));
}

void ControllerScannerTest::hostNameOf() {
    QFETCH(QString, dnsName);
    QFETCH(std::optional<QString>, name);
    QCOMPARE(NetworkNames::hostNameOf(dnsName, InstallerSettings::networkNameMaxLength), name);
}

void ControllerScannerTest::probeOfAnOpenPortConnectsAndClosesAtOnce() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    ControllerScanner scanner(scanLimits(InstallerSettings()));
    const auto open = orva::test::finish(scanner._isOpen(QStringLiteral("127.0.0.1"), server.serverPort()));
    QVERIFY(open.finished);
    QCOMPARE(open.value, true);

    // The server sees the connection, and it is closed without a byte having been sent.
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket* peer = server.nextPendingConnection();
    QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(peer->readAll(), QByteArray());
}

void ControllerScannerTest::probeOfAClosedPortAnswersBeforeItsLimit() {
    // A port that nobody listens on: take one, then let it go.
    quint16 port = 0;
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        port = server.serverPort();
    }
    ControllerScanner scanner(limitsWithWindow(5000ms));
    QElapsedTimer clock;
    clock.start();
    const auto open = orva::test::finish(scanner._isOpen(QStringLiteral("127.0.0.1"), port));
    QCOMPARE(open.value, false);
    // A refusal answers at once, not after the 5 s limit.
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));

    const auto nonsense = orva::test::finish(scanner._isOpen(QStringLiteral("not an address"), 22));
    QCOMPARE(nonsense.value, false);
}

void ControllerScannerTest::probeTriesAgainWhenItsFirstSynIsDropped() {
    FullListener listener;
    ControllerScanner scanner(limitsWithWindow(700ms));
    // The first attempt's SYN is dropped; the kernel would send it again only after a second.
    QTimer::singleShot(50ms, [&listener] { listener.acceptOne(); });
    const auto open = orva::test::finish(scanner._isOpen(QStringLiteral("127.0.0.1"), listener.port));
    QVERIFY(open.finished);
    QCOMPARE(open.value, true);
}

void ControllerScannerTest::probeOfAPortThatNeverAnswersEndsWithItsWindow() {
    FullListener listener;
    ScanLimits limits = limitsWithWindow(400ms);
    limits.shortestProbeWindow = 400ms;
    ControllerScanner scanner(limits);
    QElapsedTimer clock;
    clock.start();
    const auto open = orva::test::finish(scanner._isOpen(QStringLiteral("127.0.0.1"), listener.port));
    QCOMPARE(open.value, false);
    QVERIFY2(clock.elapsed() >= 395, qPrintable(QString::number(clock.elapsed())));
    // It ends: well before the kernel's own SYN retries would (about two minutes), with room for a loaded
    // machine.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

void ControllerScannerTest::cancelWithoutAScanLeavesTheNextScanAlone() {
    ControllerScanner scanner(scanLimits(InstallerSettings()));
    scanner.cancel();
    QVERIFY(scanner.cancelled());
    // Every scan clears the flag when it starts (no network here, so nothing is probed).
    scanner.setPrefixSource([]() -> QCoro::Task<QStringList> { co_return QStringList(); });
    QList<QPair<int, int>> progress;
    // Callbacks are named: GCC 12 destroys a converted temporary lambda passed to a coroutine twice.
    const ControllerScanner::CandidateCallback onCandidate = [](const ControllerCandidate&) {};
    const ControllerScanner::ProgressCallback onProgress = [&](int d, int t) { progress.append({d, t}); };
    const auto done = orva::test::finish(scanner.scan(onCandidate, onProgress));
    QVERIFY(done.finished);
    QVERIFY(!scanner.cancelled());
    QCOMPARE(progress, (QList<QPair<int, int>>{{0, 0}}));
}

void ControllerScannerTest::scanWithoutNetworksReportsZeroOfZero() {
    ControllerScanner scanner(scanLimits(InstallerSettings()));
    scanner.setPrefixSource([]() -> QCoro::Task<QStringList> {
        co_return ControllerScanner::prefixesOf(
            {QStringLiteral("169.254.1.1"), QStringLiteral("192.168.42.7")});
    });
    int candidates = 0;
    QList<QPair<int, int>> progress;
    const ControllerScanner::CandidateCallback onCandidate = [&](const ControllerCandidate&) {
        ++candidates;
    };
    const ControllerScanner::ProgressCallback onProgress = [&](int d, int t) { progress.append({d, t}); };
    const auto done = orva::test::finish(scanner.scan(onCandidate, onProgress));
    QVERIFY(done.finished);
    QVERIFY(!done.failure);
    QCOMPARE(candidates, 0);
    QCOMPARE(progress, (QList<QPair<int, int>>{{0, 0}}));
}

QTEST_GUILESS_MAIN(ControllerScannerTest)
#include "controller_scanner_test.moc"
