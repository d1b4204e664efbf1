// The download step of the operations against a maker server that misbehaves: answers cut short,
// bytes that would change what the controller's shell reads, answers that never end. Whatever the
// server sends, nothing reaches the controller's shell unless the whole installer arrived.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "bed_controller.h"

using namespace orva;
using namespace orva::test;

namespace {

const QString gateway = QStringLiteral("gateway");
const QString gatewayIp = bedString(BED_GATEWAY_IP);
const QString factoryIp = bedString(BED_FACTORY_IP);

// Everything under the folders an installer changes, with sizes and times, kept inside the controller.
const QString listing = QStringLiteral(
    "find /opt /root /tmp /etc/systemd -xdev -printf '%p %s %T@\\n' 2>/dev/null | sort > /run/listing-");

// How many password log-ins the controller's sshd has accepted so far.
int acceptedLogins(const QString& name) {
    QFile log(bedStateDir() + QStringLiteral("/ctl/") + name + QStringLiteral("/sshd.log"));
    if (!log.open(QIODevice::ReadOnly)) return -1;
    return int(log.readAll().count("Accepted password"));
}

// A controller checked and ready, and an operation run to its result.
struct Session {
    Session(const QString& address, InstallerSettings settings) : controller(std::move(settings)) {
        controller.setManualAddress(address);
        ready = finish(controller.checkController(), 20000).finished &&
                controller.page() == InstallerPage::controller;
    }

    bool perform(InstallerOperation operation, std::optional<QString> backupName = std::nullopt) {
        const auto done = finish(controller.perform(operation, std::move(backupName)), 120000);
        return done.finished && !done.failure && controller.result().has_value();
    }

    InstallerController controller;
    bool ready = false;
};

InstallerSettings installerAt(const QString& path) {
    InstallerSettings settings = bedSettings();
    settings.installerUrl = makerUrl(path);
    // Room for 16 MiB to arrive on a loaded machine, so an answer without end meets the size bound
    // before the time limit.
    settings.downloadTimeout = 60s;
    return settings;
}

}  // namespace

class InstallerDownloadTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ORVA_REQUIRE_BED(); }
    // A test that failed may have left the controller changed: the next one starts from its profile.
    void cleanup() {
        if (QTest::currentTestFailed()) bed({QStringLiteral("reset"), gateway});
    }
    void refusedInstallerNeverReachesTheShell_data();
    void refusedInstallerNeverReachesTheShell();
    void installerArrivesAsItsCharsetSays_data();
    void installerArrivesAsItsCharsetSays();
    void everyDownloadGetsItsWholeLimit();
};

void InstallerDownloadTest::refusedInstallerNeverReachesTheShell_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<InstallerOperation>("operation");
    QTest::addColumn<QString>("message");
    // 40 of 5000 declared bytes: whole lines that would leave /root/fragment-ran behind, and a cut rm.
    const QString cutOff =
        QStringLiteral("Официальный установщик недоступен: сервер ORVA оборвал передачу. Попробуй ещё раз.");
    QTest::newRow("cut, TLS closed, install")
        << "/cut/40/fragment.sh" << InstallerOperation::install << cutOff;
    QTest::newRow("cut, TCP closed, update")
        << "/drop/40/fragment.sh" << InstallerOperation::update << cutOff;
    QTest::newRow("cut, TLS closed, remove") << "/cut/40/fragment.sh" << InstallerOperation::remove << cutOff;
    // A NUL that the shell would drop: ORVA_INSTALL NUL _SCRIPT ends the wrapper's here-document, and
    // whatever follows runs as the installer.
    const QString nul = QStringLiteral(
        "Официальный установщик нельзя безопасно передать на контроллер: в нём есть нулевой байт.");
    QTest::newRow("NUL, install") << "/nul/install.sh" << InstallerOperation::install << nul;
    QTest::newRow("NUL, update") << "/nul/install.sh" << InstallerOperation::update << nul;
    QTest::newRow("NUL, restore") << "/nul/install.sh" << InstallerOperation::restore << nul;
    QTest::newRow("NUL, remove") << "/nul/install.sh" << InstallerOperation::remove << nul;
    // Past the bound (16 MiB) whether or not the length is declared; the installer inside is whole.
    const QString tooLarge = QStringLiteral(
        "Официальный установщик недоступен: сервер ORVA прислал намного больше, чем весит установщик.");
    QTest::newRow("17 MB declared, update")
        << "/big/17000000/install.sh" << InstallerOperation::update << tooLarge;
    QTest::newRow("no end, install") << "/endless/install.sh" << InstallerOperation::install << tooLarge;
}

void InstallerDownloadTest::refusedInstallerNeverReachesTheShell() {
    QFETCH(QString, path);
    QFETCH(InstallerOperation, operation);
    QFETCH(QString, message);
    Session s(gatewayIp, installerAt(path));
    QVERIFY(s.ready);
    QCOMPARE(onController(gateway, listing + QStringLiteral("before")), 0);
    const int logins = acceptedLogins(gateway);

    QVERIFY(s.perform(operation, operation == InstallerOperation::restore
                                     ? std::optional<QString>(s.controller.info()->backups().first().name())
                                     : std::nullopt));
    QVERIFY(!s.controller.result()->success());
    QCOMPARE(s.controller.result()->message(), message);
    // No SSH session after the check's, nothing changed, and no line of the fragment ever ran.
    QCOMPARE(acceptedLogins(gateway), logins);
    QCOMPARE(onController(gateway,
                          listing + QStringLiteral("after && cmp /run/listing-before /run/listing-after")),
             0);
    QCOMPARE(onController(gateway, QStringLiteral("test ! -e /root/fragment-ran")), 0);
}

void InstallerDownloadTest::installerArrivesAsItsCharsetSays_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<InstallerOperation>("operation");
    // The same text each time: its UTF-8 bytes named utf-8 or named nothing, its windows-1251 bytes
    // named so. A removal runs it from a file, so it can print the bytes that file holds.
    QTest::newRow("utf-8 named, remove") << "/echo-bytes.sh" << InstallerOperation::remove;
    QTest::newRow("no charset, remove") << "/nocharset/echo-bytes.sh" << InstallerOperation::remove;
    QTest::newRow("windows-1251, remove") << "/cp1251/echo-bytes.sh" << InstallerOperation::remove;
    QTest::newRow("no charset, install from standard input")
        << "/nocharset/echo-bytes.sh" << InstallerOperation::install;
}

void InstallerDownloadTest::installerArrivesAsItsCharsetSays() {
    QFETCH(QString, path);
    QFETCH(InstallerOperation, operation);
    // The text as the maker keeps it, fetched past the program.
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--cacert"),
                                        bedStateDir() + QStringLiteral("/maker/ca.crt"),
                                        makerUrl(QStringLiteral("/echo-bytes.sh")).toString()});
    QVERIFY(curl.waitForFinished(10000));
    const QByteArray served = curl.readAllStandardOutput();
    QVERIFY(served.contains("ORVA"));

    Session s(factoryIp, installerAt(path));
    QVERIFY(s.ready);
    QVERIFY(s.perform(operation));
    bed({QStringLiteral("reset"), QStringLiteral("factory")});
    QVERIFY(!s.controller.result()->success());
    QCOMPARE(s.controller.result()->message(),
             QStringLiteral("Установщик проверил байты: «ёлка», №5 — всё на месте."));
    if (operation != InstallerOperation::remove) return;
    // The file on the controller holds the served UTF-8 bytes, and after them only the wrapper's line end.
    const QRegularExpressionMatch self =
        QRegularExpression(QStringLiteral("ORVA_SELF=([0-9a-f]*)")).match(s.controller.log());
    QVERIFY2(self.hasMatch(), qPrintable(s.controller.log()));
    const QByteArray arrived = QByteArray::fromHex(self.captured(1).toLatin1());
    QVERIFY2(arrived == served || arrived == served + '\n', arrived.constData());
}

// The user tries again after a download that ran into its limit: the second one has the whole limit too.
void InstallerDownloadTest::everyDownloadGetsItsWholeLimit() {
    InstallerSettings settings = installerAt(QStringLiteral("/hang/install.sh"));
    settings.downloadTimeout = 3s;
    Session s(gatewayIp, settings);
    QVERIFY(s.ready);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(s.perform(InstallerOperation::update));
        const qint64 took = clock.elapsed();
        QCOMPARE(
            s.controller.result()->message(),
            QStringLiteral("Сервер ORVA не ответил вовремя. Проверь, что компьютер подключён к интернету, и "
                           "попробуй ещё раз."));
        // At least the whole limit; the upper bound only catches a download that never gave up.
        QVERIFY2(took >= 3000 && took < 15000,
                 qPrintable(QStringLiteral("attempt %1 took %2 ms").arg(attempt).arg(took)));
        s.controller.back(InstallerPage::controller);
    }
}

QTEST_GUILESS_MAIN(InstallerDownloadTest)
#include "installer_download_test.moc"
