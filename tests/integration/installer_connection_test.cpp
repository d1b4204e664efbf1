// The connection flow of the installer controller against the bed's real controllers: the factory
// attempt, the user's own password, the messages of peers that cannot be used, a changed host key, and
// the cloud version document from the bed's maker server.
#include <unistd.h>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>

#include "bed_controller.h"
#include "controller_fixture.h"

using namespace orva;
using namespace orva::test;

namespace {

const QString factoryIp = bedString(BED_FACTORY_IP);
const QString otherIp = bedString(BED_OTHER_IP);
const QString rekeyIp = bedString(BED_REKEY_IP);
const QString factoryPassword = bedString(BED_FACTORY_PASSWORD);
const QString otherPassword = bedString(BED_OTHER_PASSWORD);
// A refused password typed by the user: the factory log-in was not the one tried, so no word of it.
const QString loginText = QStringLiteral("Контроллер не принял логин или пароль.");
const QString lateText =
    QStringLiteral("Контроллер не ответил вовремя. Проверь, что он включён и в той же сети.");
// Something takes the connection on the SSH port and never greets as an SSH server.
const QString noSshServerText = QStringLiteral(
    "Не удалось подключиться: по этому адресу что-то отвечает на порту SSH, но SSH-сервера там нет. "
    "Проверь адрес и порт.");

QString subnetOfBed() {
    return bedString(BED_SUBNET);
}

// The probe's marker and a key line prove that its output reached the log.
bool holdsProbeOutput(const QString& log) {
    return log.contains(QStringLiteral("ORVA_PROBE=1\n")) && log.contains(QStringLiteral("\nhostname="));
}

// Sends the process's standard output and standard error into a file until `take`.
class OutputCapture {
public:
    OutputCapture() {
        _file.open();
        std::fflush(stdout);
        std::fflush(stderr);
        _out = dup(1);
        _err = dup(2);
        dup2(_file.handle(), 1);
        dup2(_file.handle(), 2);
    }
    QByteArray take() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(_out, 1);
        dup2(_err, 2);
        close(_out);
        close(_err);
        _file.seek(0);
        return _file.readAll();
    }

private:
    QTemporaryFile _file;
    int _out = -1;
    int _err = -1;
};

}  // namespace

class InstallerConnectionTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ORVA_REQUIRE_BED(); }
    void factoryPasswordAccepted();
    void factoryPasswordRefusedThenTheUsersOwn();
    void theTypedAddressIsTheAddressUsed();
    void failuresOfTheCheck_data();
    void failuresOfTheCheck();
    void silentFactoryAttemptOnAPeerThatNeverAnswers();
    void probeWithoutItsMarker();
    void changedHostKeyIsNamedAndCanBeForgotten();
    void refusalsAndWarningsBelongToTheirController();
    void cloudVersionDocument_data();
    void cloudVersionDocument();
    void passwordsShowNowhere();
    void controllerGoneMidway();
};

void InstallerConnectionTest::factoryPasswordAccepted() {
    InstallerSettings settings = bedSettings();
    InstallerController c(settings);
    // What each notification showed: page, checking, info present.
    QStringList seen;
    Watch watch(c, [&] {
        seen.append(
            QStringLiteral("%1 %2 %3").arg(int(c.page())).arg(c.checking()).arg(c.info().has_value()));
    });
    c.choose(ControllerCandidate(factoryIp, false));
    QCOMPARE(c.page(), InstallerPage::credentials);
    QTRY_COMPARE_WITH_TIMEOUT(c.page(), InstallerPage::controller, 20000);
    QVERIFY(!c.checking());
    QVERIFY(!c.error());
    // choose; the factory attempt starts; its check starts; the check ends with page, info and
    // checking in one notification. No notification for the probe's output chunks.
    QCOMPARE(seen.mid(0, 4).join(u'|'), QStringLiteral("0 0 0|1 1 0|1 1 0|2 0 1"));
    QVERIFY(c.log().startsWith(QStringLiteral("Пробуем заводской пароль на ") + factoryIp +
                               QStringLiteral("…\n")));
    QVERIFY(holdsProbeOutput(c.log()));
    QCOMPARE(c.info()->address(), factoryIp);
    QCOMPARE(c.info()->hostname(), bedString(BED_FACTORY_HOSTNAME));
    QCOMPARE(c.password(), factoryPassword);
    QVERIFY(!c.factoryPasswordRejected());

    // The cloud version arrives afterwards with a notification of its own.
    QTRY_VERIFY_WITH_TIMEOUT(c.cloudVersion().has_value(), 5000);
    QCOMPARE(*c.cloudVersion(), QStringLiteral("1.4.0"));
    QVERIFY(c.cloudRevision().has_value());
    QCOMPARE(seen.size(), 5);

    // The password is in no log and no known-hosts line.
    QVERIFY(!c.log().contains(factoryPassword));
    QFile knownHosts(knownHostsFile(settings));
    QVERIFY(knownHosts.open(QIODevice::ReadOnly));
    const QByteArray keys = knownHosts.readAll();
    QVERIFY(!keys.isEmpty());
    QVERIFY(!keys.contains(factoryPassword.toUtf8()));
}

void InstallerConnectionTest::factoryPasswordRefusedThenTheUsersOwn() {
    InstallerController c(bedSettings());
    c.choose(ControllerCandidate(otherIp, false));
    QTRY_VERIFY_WITH_TIMEOUT(!c.checking(), 20000);
    QCOMPARE(c.page(), InstallerPage::credentials);
    QVERIFY(!c.error());
    QVERIFY(c.factoryPasswordRejected());
    QCOMPARE(c.password(), QString());
    QCOMPARE(c.log(), QStringLiteral("Пробуем заводской пароль на ") + otherIp +
                          QStringLiteral("…\nЗаводской пароль не подошёл — нужен свой.\n"));

    // A wrong password typed by the user is an error now, not a silent refusal.
    c.setPassword(QStringLiteral("wrong-one"));
    QVERIFY(finish(c.checkController(), 20000).finished);
    QCOMPARE(c.error(), loginText);
    QCOMPARE(c.password(), QStringLiteral("wrong-one"));

    c.setPassword(otherPassword);
    QVERIFY(finish(c.checkController(), 20000).finished);
    QVERIFY(!c.error());
    QCOMPARE(c.page(), InstallerPage::controller);
    QVERIFY(c.log().startsWith(QStringLiteral("Подключаемся к ") + otherIp + QStringLiteral("…\n")));
    QVERIFY(holdsProbeOutput(c.log()));
    QVERIFY(!c.log().contains(otherPassword));

    // Once refused, later choices of this controller skip the factory attempt: no connection, the
    // credentials screen.
    c.back(InstallerPage::discovery);
    c.choose(ControllerCandidate(otherIp, false));
    QCOMPARE(c.page(), InstallerPage::credentials);
    QVERIFY(!c.checking());
    QVERIFY(c.factoryPasswordRejected());
    QCOMPARE(c.log(), QString());
    QCOMPARE(c.password(), QString());
}

void InstallerConnectionTest::theTypedAddressIsTheAddressUsed() {
    // ".011" is eleven, the factory controller; read as octal it would be nine, where nobody is.
    InstallerSettings settings = bedSettings();
    InstallerController c(settings);
    c.setManualAddress(subnetOfBed() + QStringLiteral(".011"));
    QVERIFY(c.useManualAddress());
    QCOMPARE(c.targetIp(), factoryIp);
    QTRY_VERIFY_WITH_TIMEOUT(!c.checking(), 20000);
    QVERIFY2(!c.error(), qPrintable(c.error().value_or(QString())));
    QCOMPARE(c.page(), InstallerPage::controller);
    QCOMPARE(c.info()->address(), factoryIp);
    QCOMPARE(c.info()->hostname(), bedString(BED_FACTORY_HOSTNAME));
    QVERIFY(c.log().startsWith(QStringLiteral("Пробуем заводской пароль на ") + factoryIp +
                               QStringLiteral("…\n")));
    // The key is recorded under the address connected to.
    QFile knownHosts(knownHostsFile(settings));
    QVERIFY(knownHosts.open(QIODevice::ReadOnly));
    QVERIFY(knownHosts.readAll().startsWith(factoryIp.toUtf8() + ' '));
}

void InstallerConnectionTest::failuresOfTheCheck_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong port")
        << factoryIp << "2222"
        << "Контроллер отказал в соединении: SSH может быть выключен или занят другой порт.";
    QTest::newRow("no host at the address") << bedString(BED_NOBODY_IP) << "22"
                                            << "Адрес недоступен из этой сети. Проверь IP контроллера.";
    QTest::newRow("port 22 drops everything") << bedString(BED_BLACKHOLE_IP) << "22" << lateText;
    QTest::newRow("a peer that never speaks SSH") << bedString(BED_SILENT_IP) << "22" << noSshServerText;
}

void InstallerConnectionTest::failuresOfTheCheck() {
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QString, message);
    InstallerSettings settings = bedSettings();
    settings.connectTimeout = 5s;  // longer than the desk's ARP attempts for an address without a host
    InstallerController c(settings);
    c.setManualAddress(address);
    c.setPort(port);
    const auto done = finish(c.checkController(), 30000);
    QVERIFY(done.finished);
    QVERIFY(!done.failure);
    QCOMPARE(c.error().value_or(QString()), message);
    QCOMPARE(c.page(), InstallerPage::discovery);  // a check does not move the page when it fails
    QVERIFY(!c.checking());
    QVERIFY(!c.info());
    QVERIFY(!c.hostKeyChanged());
    QCOMPARE(c.log(), QStringLiteral("Подключаемся к ") + address + QStringLiteral("…\n"));
}

void InstallerConnectionTest::silentFactoryAttemptOnAPeerThatNeverAnswers() {
    // A peer that never completes the handshake is no refused password: the flag stays clear.
    InstallerController c(bedSettings());
    c.choose(ControllerCandidate(bedString(BED_SILENT_IP), false));
    QTRY_VERIFY_WITH_TIMEOUT(!c.checking(), 20000);
    QVERIFY(!c.factoryPasswordRejected());
    QCOMPARE(c.password(), factoryPassword);
    QCOMPARE(c.error(), noSshServerText);
    QCOMPARE(c.page(), InstallerPage::credentials);
}

void InstallerConnectionTest::probeWithoutItsMarker() {
    // root's shell on this controller becomes /bin/true: the session ends at once, status 0, no output.
    QCOMPARE(onController(QStringLiteral("factory"),
                          QStringLiteral("sed -i 's|^\\(root:.*:\\)[^:]*$|\\1/bin/true|' /etc/passwd")),
             0);
    InstallerController c(bedSettings());
    c.setManualAddress(factoryIp);
    QVERIFY(c.useManualAddress());
    QTRY_VERIFY_WITH_TIMEOUT(!c.checking(), 20000);
    QCOMPARE(bed({QStringLiteral("reset"), QStringLiteral("factory")}), 0);
    QCOMPARE(c.error(), QStringLiteral("Контроллер ответил, но проверка не прошла. Открой инженерный лог."));
    QCOMPARE(c.page(), InstallerPage::credentials);
    QVERIFY(!c.info());
}

void InstallerConnectionTest::changedHostKeyIsNamedAndCanBeForgotten() {
    InstallerSettings settings = bedSettings();
    InstallerController c(settings);
    c.setManualAddress(rekeyIp);
    QVERIFY(finish(c.checkController(), 20000).finished);
    QCOMPARE(c.page(), InstallerPage::controller);
    c.back(InstallerPage::discovery);
    c.setPassword(factoryPassword);

    QCOMPARE(bed({QStringLiteral("rekey"), QStringLiteral("rekey")}), 0);
    QVERIFY(finish(c.checkController(), 20000).finished);
    QVERIFY(c.hostKeyChanged());
    QVERIFY(c.error());
    QVERIFY2(c.error()->startsWith(QStringLiteral("Не удалось подключиться: ")), qPrintable(*c.error()));
    QVERIFY2(c.error()->contains(QStringLiteral("ключ")), qPrintable(*c.error()));
    QCOMPARE(c.page(), InstallerPage::discovery);
    QVERIFY(!c.info());

    QVERIFY(finish(c.forgetHostKeyAndCheck(), 20000).finished);
    QVERIFY(!c.hostKeyChanged());
    QVERIFY(!c.error());
    QCOMPARE(c.page(), InstallerPage::controller);
    QVERIFY(c.log().startsWith(QStringLiteral("Подключаемся к ") + rekeyIp));

    // The new key is on record: the next check goes through without a word about keys.
    QVERIFY(finish(c.checkController(), 20000).finished);
    QVERIFY(!c.error());
    QFile knownHosts(knownHostsFile(settings));
    QVERIFY(knownHosts.open(QIODevice::ReadOnly));
    QVERIFY(!knownHosts.readAll().contains(factoryPassword.toUtf8()));
}

void InstallerConnectionTest::refusalsAndWarningsBelongToTheirController() {
    InstallerController c(bedSettings());
    const auto chooseAndWait = [&](const QString& ip) {
        c.back(InstallerPage::discovery);
        c.choose(ControllerCandidate(ip, false));
        return QTest::qWaitFor([&] { return !c.checking(); }, 20000);
    };
    // B refuses the factory password.
    QVERIFY(chooseAndWait(otherIp));
    QVERIFY(c.factoryPasswordRejected());
    // A's key is recorded; then A shows another one, and its check ends with the warning.
    QVERIFY(chooseAndWait(rekeyIp));
    QCOMPARE(c.page(), InstallerPage::controller);
    QCOMPARE(bed({QStringLiteral("rekey"), QStringLiteral("rekey")}), 0);
    QVERIFY(chooseAndWait(rekeyIp));
    QVERIFY(c.hostKeyChanged());
    QVERIFY(!c.factoryPasswordRejected());

    // Back to B: no check runs, and nothing of A's warning is shown for B.
    QVERIFY(chooseAndWait(otherIp));
    QCOMPARE(c.page(), InstallerPage::credentials);
    QVERIFY(!c.hostKeyChanged());
    QVERIFY(c.factoryPasswordRejected());
    QCOMPARE(c.log(), QString());

    // C, never tried, gets its own factory attempt and accepts it.
    c.back(InstallerPage::discovery);
    c.choose(ControllerCandidate(factoryIp, false));
    QVERIFY(c.checking());
    QVERIFY(!c.factoryPasswordRejected());
    QCOMPARE(c.password(), factoryPassword);
    QTRY_VERIFY_WITH_TIMEOUT(!c.checking(), 20000);
    QCOMPARE(c.page(), InstallerPage::controller);
    QVERIFY(c.log().startsWith(QStringLiteral("Пробуем заводской пароль на ") + factoryIp));
}

void InstallerConnectionTest::cloudVersionDocument_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("notified");
    QTest::addColumn<QString>("version");   // "-" for unchanged, "" for none
    QTest::addColumn<QString>("revision");  // "-" for unchanged, "" for none
    QTest::newRow("text members") << "/rev/rev-42/install/version" << true << "1.4.0"
                                  << "rev-42";
    QTest::newRow("no revision member") << "/norev/install/version" << true << "1.4.0"
                                        << "";
    QTest::newRow("revision is a number") << "/numrev/install/version" << false << "1.4.0"
                                          << "-";
    QTest::newRow("status 404") << "/status/404/install/version" << false << "-"
                                << "-";
    QTest::newRow("not JSON") << "/notjson/install/version" << false << "-"
                              << "-";
    QTest::newRow("longer than the limit") << "/slow/5/install/version" << false << "-"
                                           << "-";
    QTest::newRow("redirect to plain http") << "/redirect/install/version" << false << "-"
                                            << "-";
    // Labels of 64 characters are labels; longer ones are treated as absent.
    const QString label64 = QString(64, u'7');
    QTest::newRow("64 characters") << QStringLiteral("/ver/%1/rev/%1/install/version").arg(label64) << true
                                   << label64 << label64;
    QTest::newRow("version of 65 characters")
        << QStringLiteral("/ver/") + label64 + QStringLiteral("8/rev/rev-42/install/version") << true << ""
        << "rev-42";
    QTest::newRow("revision of 65 characters")
        << QStringLiteral("/rev/") + label64 + QStringLiteral("8/install/version") << true << "1.4.0"
        << "";
    // The document is bound while it arrives (64 KiB); blanks keep a padded one valid JSON.
    QTest::newRow("64 KiB") << "/big/65536/rev/rev-42/install/version" << true << "1.4.0"
                            << "rev-42";
    QTest::newRow("one byte more") << "/big/65537/rev/rev-42/install/version" << false << "-"
                                   << "-";
    QTest::newRow("no length, no end") << "/endless/install/version" << false << "-"
                                       << "-";
    QTest::newRow("cut short") << "/cut/20/install/version" << false << "-"
                               << "-";
}

void InstallerConnectionTest::cloudVersionDocument() {
    QFETCH(QString, path);
    QFETCH(bool, notified);
    QFETCH(QString, version);
    QFETCH(QString, revision);
    InstallerSettings settings = bedSettings();
    settings.versionTimeout = 1s;
    settings.versionUrl = makerUrl(path);
    InstallerController c(settings);
    // Values of an earlier fetch, which a failed one leaves alone.
    InstallerControllerFixture::setCloud(c, QStringLiteral("0.9.0"), QStringLiteral("rev-old"));
    c.setManualAddress(factoryIp);
    int notifications = 0;
    Watch watch(c, [&] { ++notifications; });
    QVERIFY(finish(c.checkController(), 20000).finished);
    QCOMPARE(c.page(), InstallerPage::controller);
    QTest::qWait(2500);  // past the 1 s limit: the slow document has been given up
    // The check's start and end, and one more only for a usable document.
    QCOMPARE(notifications, notified ? 3 : 2);
    if (version.isEmpty()) {
        QVERIFY(!c.cloudVersion());
    } else {
        QCOMPARE(c.cloudVersion(), version == QStringLiteral("-") ? QStringLiteral("0.9.0") : version);
    }
    if (revision == QStringLiteral("-")) {
        QCOMPARE(c.cloudRevision(), QStringLiteral("rev-old"));
    } else if (revision.isEmpty()) {
        QVERIFY(!c.cloudRevision());
    } else {
        QCOMPARE(c.cloudRevision(), revision);
    }
}

void InstallerConnectionTest::passwordsShowNowhere() {
    const QString wrong = QStringLiteral("wrong-Secret-9");
    QTemporaryDir documents;
    InstallerSettings settings = bedSettings().documentsIn(documents.path());
    InstallerController c(settings);
    QStringList errors;
    Watch watch(c, [&] {
        if (c.error()) errors.append(*c.error());
    });

    OutputCapture capture;
    c.choose(ControllerCandidate(otherIp, false));
    QVERIFY(QTest::qWaitFor([&] { return !c.checking(); }, 20000));
    c.setPassword(wrong);
    finish(c.checkController(), 20000);
    c.setPassword(otherPassword);
    finish(c.checkController(), 20000);
    const bool checked = c.page() == InstallerPage::controller;
    // A backup of a controller without a gateway fails, with a report.
    finish(c.perform(InstallerOperation::backup, std::nullopt), 30000);
    const auto saved = finish(c.saveReport());
    const QByteArray printed = capture.take();

    QVERIFY(checked);
    QVERIFY(c.result());
    QCOMPARE(c.result()->message(), QStringLiteral("Gateway не установлен, копировать нечего."));
    QVERIFY(saved.value && *saved.value);
    QFile report(**saved.value);
    QVERIFY(report.open(QIODevice::ReadOnly));
    QFile knownHosts(knownHostsFile(settings));
    QVERIFY(knownHosts.open(QIODevice::ReadOnly));
    const QByteArray keys = knownHosts.readAll();
    const QByteArray file = report.readAll();
    QCOMPARE(errors, QStringList{loginText});
    for (const QString& secret : {wrong, otherPassword}) {
        QVERIFY(!printed.contains(secret.toUtf8()));
        QVERIFY(!c.log().contains(secret));
        QVERIFY(!c.result()->report().contains(secret));
        QVERIFY(!file.contains(secret.toUtf8()));
        QVERIFY(!keys.contains(secret.toUtf8()));
        QVERIFY(!errors.join(u'\n').contains(secret));
    }
}

void InstallerConnectionTest::controllerGoneMidway() {
    // A controller disposed of while its check, its cloud fetch and a scan still run: whatever ends
    // afterwards finds it gone and touches nothing.
    InstallerSettings settings = bedSettings();
    settings.versionUrl = makerUrl(QStringLiteral("/slow/2/install/version"));
    auto* checking = new InstallerController(settings);
    checking->setManualAddress(bedString(BED_BLACKHOLE_IP));
    checking->checkController();
    auto* fetching = new InstallerController(settings);
    fetching->setManualAddress(factoryIp);
    QVERIFY(finish(fetching->checkController(), 20000).finished);
    auto* scanning = new InstallerController(settings);
    scanning->scanner().setPrefixSource(
        []() -> QCoro::Task<QStringList> { co_return QStringList(subnetOfBed()); });
    scanning->startScan();
    QTest::qWait(100);
    delete checking;
    delete fetching;
    delete scanning;
    QTest::qWait(4000);  // past the connect limit, the slow document and the scan's probes
}

QTEST_GUILESS_MAIN(InstallerConnectionTest)
#include "installer_connection_test.moc"
