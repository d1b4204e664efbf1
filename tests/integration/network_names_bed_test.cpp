// Names on the network during a scan of the bed, from inside the desk namespace: the desk's own
// avahi-daemon on its system bus asks the controllers' avahi-daemons by multicast DNS, as on a desktop.
// Every scan is held to the bed's /24 by its prefix source.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <algorithm>

#include "bed_controller.h"

using namespace orva;
using namespace orva::test;

namespace {

const QString subnet = bedString(BED_SUBNET);

struct BedHost {
    QString name, ip, kind, hostname;
    bool mdns = false;
};

// The bed's controllers as the bed read their profiles.
QList<BedHost> bedHosts() {
    QList<BedHost> hosts;
    const QDir folder(bedStateDir() + QStringLiteral("/ctl"));
    for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile vars(folder.filePath(name + QStringLiteral("/profile.vars")));
        if (!vars.open(QIODevice::ReadOnly)) continue;
        BedHost host{name, {}, {}, {}};
        for (const QString& line : QString::fromUtf8(vars.readAll()).split(u'\n')) {
            const QString value = line.section(u'=', 1).remove(u'\'');
            if (line.startsWith(QStringLiteral("P_IP="))) host.ip = value;
            if (line.startsWith(QStringLiteral("P_KIND="))) host.kind = value;
            if (line.startsWith(QStringLiteral("P_HOSTNAME="))) host.hostname = value;
            if (line.startsWith(QStringLiteral("P_MDNS="))) host.mdns = value == u"yes";
        }
        hosts.append(host);
    }
    return hosts;
}

// What the list should hold, by address: every host that accepts TCP on port 22 in the swept /24, and
// `named`, the Wiren Board beyond it too and every Wiren Board's name (none for the others).
QMap<QString, QString> expectedList(bool named) {
    QMap<QString, QString> list;
    for (const BedHost& host : bedHosts()) {
        if (host.kind == u"blackhole") continue;
        if (!host.ip.startsWith(subnet + u'.') && !named) continue;
        list.insert(host.ip, named && host.mdns ? host.hostname : QString());
    }
    return list;
}

QMap<QString, QString> listOf(const InstallerController& c) {
    QMap<QString, QString> list;
    for (const ControllerCandidate& candidate : c.candidates()) list.insert(candidate.ip(), candidate.name());
    return list;
}

bool inAddressOrder(const InstallerController& c) {
    const QList<ControllerCandidate>& list = c.candidates();
    for (qsizetype i = 1; i < list.size(); ++i)
        if (InstallerController::_ipOrder(list.at(i - 1).ip()) >= InstallerController::_ipOrder(list.at(i).ip()))
            return false;
    return true;
}

void onlyTheBed(InstallerController& c) {
    c.scanner().setPrefixSource([]() -> QCoro::Task<QStringList> { co_return QStringList(subnet); });
}

// A scan of the bed to its end.
void scan(InstallerController& c) {
    QVERIFY(finish(c.startScan(), 20000).finished);
    QVERIFY(c.scanFinished());
}

// The desk's avahi-daemon stopped while it lives, started again afterwards.
class DeskDaemonStopped {
public:
    DeskDaemonStopped() { ok = bed({QStringLiteral("mdns"), QStringLiteral("down")}) == 0; }
    ~DeskDaemonStopped() {
        if (bed({QStringLiteral("mdns"), QStringLiteral("up")}) != 0) qWarning("bed mdns up failed");
    }
    bool ok;
};

// Runs a command in the desk namespace (where this test runs) and gives its standard output.
QString desk(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    process.waitForFinished(20000);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
               ? QString::fromUtf8(process.readAllStandardOutput())
               : QStringLiteral("failed");
}

}  // namespace

class NetworkNamesBedTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ORVA_REQUIRE_BED(); }
    void namesComeForTheWirenBoardsAndNoneElse();
    void theOutsideControllerIsFoundCheckedAndUpdated();
    void aNameOffTheLinkLeadsNowhere();
    void aNameComesOnlyFromAnAnswerOfThisScan();
    void withoutTheDesksDaemonTheListIsAsBefore();
};

void NetworkNamesBedTest::namesComeForTheWirenBoardsAndNoneElse() {
    InstallerController c(bedSettings());
    onlyTheBed(c);
    scan(c);
    const QMap<QString, QString> expected = expectedList(true);
    // Names that arrive after the sweep still join its list.
    QTRY_COMPARE_WITH_TIMEOUT(listOf(c), expected, 5000);
    QVERIFY(inAddressOrder(c));
    // None more comes later: the plain Linux host, the silent and the garbage peers announce nothing.
    QTest::qWait(int(c.settings().scanNamesLinger.count()) + 500);
    QCOMPARE(listOf(c), expected);
}

void NetworkNamesBedTest::theOutsideControllerIsFoundCheckedAndUpdated() {
    QCOMPARE(bed({QStringLiteral("reset"), QStringLiteral("outside")}), 0);  // its gateway as of old
    InstallerController c(bedSettings());
    onlyTheBed(c);
    scan(c);
    const QString ip = bedString(BED_OUTSIDE_IP);
    // Probed like the others: port 8088 answers there. First in the list, since 10.200.6 comes first.
    QVERIFY(!c.candidates().isEmpty());
    const ControllerCandidate found = c.candidates().first();
    QCOMPARE(found.ip(), ip);
    QVERIFY(found.hasGateway());
    QCOMPARE(found.name(), bedString(BED_OUTSIDE_HOSTNAME));
    QVERIFY(inAddressOrder(c));

    c.choose(found);
    QCOMPARE(c.targetName(), bedString(BED_OUTSIDE_HOSTNAME));
    QTRY_COMPARE_WITH_TIMEOUT(c.page(), InstallerPage::controller, 20000);
    QCOMPARE(c.info()->address(), ip);
    QCOMPARE(c.info()->lanIp(), ip);
    QTRY_VERIFY_WITH_TIMEOUT(c.cloudRevision().has_value(), 10000);
    QVERIFY(c.info()->updateAvailable(c.cloudVersion(), c.cloudRevision()));

    const auto done = finish(c.perform(InstallerOperation::update, std::nullopt), 120000);
    QVERIFY(done.finished);
    QCOMPARE(c.page(), InstallerPage::complete);
    QVERIFY(c.result() && c.result()->success());
    QCOMPARE(c.result()->title(), QStringLiteral("Gateway обновлён"));
    QVERIFY(!c.info()->updateAvailable(c.cloudVersion(), c.cloudRevision()));
    QCOMPARE(bed({QStringLiteral("reset"), QStringLiteral("outside")}), 0);
}

void NetworkNamesBedTest::aNameOffTheLinkLeadsNowhere() {
    // The controller of hostile values also announces a workstation "wirenboard-EV1L0001" at an address
    // of no local network (profiles/oddvalues). The desk is given a way there through that controller,
    // and every packet it sends there is counted: a probe would be seen.
    const QString away = QStringLiteral("192.0.2.7");
    QCOMPARE(desk(QStringLiteral("ip"), {QStringLiteral("route"), QStringLiteral("replace"), away,
                                         QStringLiteral("via"), bedString(BED_ODDVALUES_IP)}),
             QString());
    QCOMPARE(desk(QStringLiteral("nft"),
                  {QStringLiteral("add table inet orva_away; add chain inet orva_away out { type filter hook "
                                  "output priority 0; }; add rule inet orva_away out ip daddr ") +
                   away + QStringLiteral(" counter")}),
             QString());
    InstallerController c(bedSettings());
    onlyTheBed(c);
    scan(c);
    QTest::qWait(int(c.settings().scanNamesLinger.count()));
    const QString counted = desk(QStringLiteral("nft"), {QStringLiteral("list table inet orva_away")});
    desk(QStringLiteral("nft"), {QStringLiteral("delete table inet orva_away")});
    desk(QStringLiteral("ip"), {QStringLiteral("route"), QStringLiteral("del"), away});
    QVERIFY2(counted.contains(QStringLiteral("counter packets 0 ")), qPrintable(counted));
    QCOMPARE(listOf(c), expectedList(true));
}

void NetworkNamesBedTest::aNameComesOnlyFromAnAnswerOfThisScan() {
    InstallerController c(bedSettings());
    onlyTheBed(c);
    scan(c);
    const QString factory = bedString(BED_FACTORY_IP);
    QTRY_COMPARE_WITH_TIMEOUT(listOf(c).value(factory), bedString(BED_FACTORY_HOSTNAME), 5000);

    // The factory controller's daemon stops and says goodbye; its sshd stays.
    QCOMPARE(onController(QStringLiteral("factory"), QStringLiteral("kill $(cat /run/avahi-daemon/pid)")), 0);
    QTest::qWait(2000);  // a goodbye takes its records out of the desk's cache after a second
    scan(c);
    QTest::qWait(int(c.settings().scanNamesLinger.count()) + 500);
    QVERIFY(listOf(c).contains(factory));
    QCOMPARE(listOf(c).value(factory), QString());
    QCOMPARE(bed({QStringLiteral("reset"), QStringLiteral("factory")}), 0);
}

void NetworkNamesBedTest::withoutTheDesksDaemonTheListIsAsBefore() {
    const DeskDaemonStopped stopped;
    QVERIFY(stopped.ok);
    InstallerController c(bedSettings());
    onlyTheBed(c);
    scan(c);
    QTest::qWait(int(c.settings().scanNamesLinger.count()) + 500);
    QCOMPARE(listOf(c), expectedList(false));
    QVERIFY(inAddressOrder(c));
    QCOMPARE(c.scanDone(), 254);
}

QTEST_GUILESS_MAIN(NetworkNamesBedTest)
#include "network_names_bed_test.moc"
