// The program's check beside the stock OpenSSH client (sshpass, then ssh with its default settings and a
// known-hosts file of its own) against every kind of SSH server in the bed: the program logs in wherever
// the client does, and where both fail, its message says what is true.
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "bed_controller.h"

using namespace orva;
using namespace orva::test;

namespace {

const QString factoryPassword = bedString(BED_FACTORY_PASSWORD);
const QString otherPassword = bedString(BED_OTHER_PASSWORD);
const QString stockLoggedIn = QStringLiteral("stock client logged in");

const QString noPasswordLogIn = QStringLiteral(
    "Не удалось подключиться: контроллер не принимает вход по паролю, а программа входит только с "
    "паролем. Разреши вход по паролю в настройках SSH контроллера.");
const QString noCommonAlgorithm = QStringLiteral(
    "Не удалось подключиться: у программы и этого старого SSH-сервера нет общего способа шифрования. "
    "Обнови SSH-сервер контроллера; подробности — в инженерном логе.");
const QString noSshServer = QStringLiteral(
    "Не удалось подключиться: по этому адресу что-то отвечает на порту SSH, но SSH-сервера там нет. "
    "Проверь адрес и порт.");
// A password the user typed that the controller turned down.
const QString refusedTyped = QStringLiteral("Контроллер не принял логин или пароль.");
const QString notAnSshServer = QStringLiteral(
    "Не удалось подключиться: по этому адресу отвечает не SSH-сервер контроллера — обмен ключами SSH не "
    "завершился. Проверь адрес и порт.");

// How a row ends for both: both log in, the factory password is refused (no message, the user is asked
// for the password), or both fail and the program says `message`.
enum class Ends { logsIn, refused, fails };

// The stock client against ip with the password, bounded: a peer that never speaks would hold it
// forever. It runs beside the program's check.
class StockClient {
public:
    StockClient(const QString& ip, const QString& password) {
        const QString knownHosts = _folder.filePath(QStringLiteral("known_hosts"));
        _process.setProgram(QStringLiteral("timeout"));
        // -F /dev/null: the client's defaults, whatever ssh_config this machine has; a host key seen for
        // the first time is recorded, as the program does, since no one is there to answer the question.
        _process.setArguments({QStringLiteral("40"), QStringLiteral("sshpass"), QStringLiteral("-p"), password,
                               QStringLiteral("ssh"), QStringLiteral("-F"), QStringLiteral("/dev/null"),
                               QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=") + knownHosts,
                               QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=accept-new"),
                               QStringLiteral("root@") + ip, QStringLiteral("echo '%1'").arg(stockLoggedIn)});
        _process.setStandardInputFile(QProcess::nullDevice());
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start();
    }
    // Whether it logged in, and what it printed.
    std::pair<bool, QString> result() {
        _process.waitForFinished(60000);
        const QString output = QString::fromUtf8(_process.readAll());
        return {_process.exitCode() == 0 && output.contains(stockLoggedIn), output};
    }

private:
    QTemporaryDir _folder;
    QProcess _process;
};

}  // namespace

class StockClientTableTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ORVA_REQUIRE_BED(); }
    void checkBesideTheStockClient_data();
    void checkBesideTheStockClient();
};

void StockClientTableTest::checkBesideTheStockClient_data() {
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("password");
    QTest::addColumn<Ends>("outcome");
    QTest::addColumn<QString>("message");
    // Text the engineering log holds afterwards (empty: nothing in particular).
    QTest::addColumn<QString>("logHolds");
    QTest::addColumn<bool>("isWb");
    const auto row = [](const char* name, const char* ip, const QString& password, Ends outcome,
                        const QString& message = {}, const QString& logHolds = {}, bool isWb = true) {
        QTest::newRow(name) << bedString(ip) << password << outcome << message << logHolds << isWb;
    };
    // What held before.
    row("fresh controller", BED_FACTORY_IP, factoryPassword, Ends::logsIn);
    row("the Wiren Board's own sshd settings, UsePAM yes", BED_WBSSHD_IP, factoryPassword, Ends::logsIn);
    row("ecdh and ECDSA only", BED_ECDSA_IP, factoryPassword, Ends::logsIn);
    row("RSA host key with rsa-sha2", BED_RSAHOST_IP, factoryPassword, Ends::logsIn);
    row("10 KB banner", BED_BANNER_IP, factoryPassword, Ends::logsIn);
    row("LoginGraceTime 5", BED_GRACETIME_IP, factoryPassword, Ends::logsIn);
    row("chatty .bashrc whose lines end", BED_CHATTYRC_IP, factoryPassword, Ends::logsIn, {},
        QStringLiteral("Welcome to wirenboard-CH52ATTY\n"));
    row("long motd", BED_MOTD_IP, factoryPassword, Ends::logsIn);
    row("Dropbear router with busybox", BED_DROPBEAR_IP, factoryPassword, Ends::logsIn, {}, {}, false);
    row("changed password, the factory one tried", BED_OTHER_IP, factoryPassword, Ends::refused);
    row("changed password, the right one", BED_OTHER_IP, otherPassword, Ends::logsIn);
    row("random bytes on port 22", BED_GARBAGE_IP, factoryPassword, Ends::fails, notAnSshServer);
    // Where the stock client logs in and the program did not.
    row("keyboard-interactive only, PAM", BED_KBDINT_IP, factoryPassword, Ends::logsIn);
    row("hmac-sha1 the only MAC", BED_HMACSHA1_IP, factoryPassword, Ends::logsIn);
    row("terminal title from .bashrc", BED_TITLERC_IP, factoryPassword, Ends::logsIn, {},
        QStringLiteral("root@wirenboard-TI43TLRC: /root"));
    row("MaxAuthTries 1, the right password", BED_MAXAUTH_IP, otherPassword, Ends::logsIn);
    // Where both fail and the program said something untrue.
    row("MaxAuthTries 1, the factory password tried", BED_MAXAUTH_IP, factoryPassword, Ends::refused);
    row("MaxAuthTries 1, a wrong password typed", BED_MAXAUTH_IP, QStringLiteral("wrong-one"), Ends::fails,
        refusedTyped);
    row("keyboard-interactive only, a wrong password typed", BED_KBDINT_IP, QStringLiteral("wrong-one"),
        Ends::fails, refusedTyped);
    row("public keys only", BED_PUBKEYONLY_IP, factoryPassword, Ends::fails, noPasswordLogIn);
    row("diffie-hellman-group14-sha1 only", BED_OLDKEX_IP, factoryPassword, Ends::fails, noCommonAlgorithm,
        QStringLiteral("diffie-hellman-group14-sha1"));
    row("ssh-rsa host key signatures only", BED_SHA1RSA_IP, factoryPassword, Ends::fails, noCommonAlgorithm,
        QStringLiteral("ssh-rsa"));
    row("TCP accepted, no banner ever", BED_SILENT_IP, factoryPassword, Ends::fails, noSshServer);
}

void StockClientTableTest::checkBesideTheStockClient() {
    QFETCH(QString, ip);
    QFETCH(QString, password);
    QFETCH(Ends, outcome);
    QFETCH(QString, message);
    QFETCH(QString, logHolds);
    QFETCH(bool, isWb);
    StockClient stock(ip, password);

    // The product's handshake bound: a wait for it is no answer "within seconds".
    InstallerSettings settings = bedSettings();
    settings.handshakeTimeout = InstallerSettings{}.handshakeTimeout;
    InstallerController c(settings);
    QElapsedTimer clock;
    clock.start();
    if (password == factoryPassword) {
        c.choose(ControllerCandidate(ip, false));
    } else {
        c.setManualAddress(ip);
        c.setPassword(password);
        c.checkController();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!c.checking(), 60000);
    const qint64 elapsed = clock.elapsed();
    const auto [stockIn, stockOutput] = stock.result();
    const QString told = c.error().value_or(QString());
    const QString seen = QStringLiteral("stock client: %1\nprogram: %2\nlog:\n%3")
                             .arg(stockOutput, told, c.log().right(2000));

    QCOMPARE(stockIn, outcome == Ends::logsIn);
    switch (outcome) {
        case Ends::logsIn:
            QVERIFY2(c.info().has_value(), qPrintable(seen));
            QCOMPARE(c.page(), InstallerPage::controller);
            QCOMPARE(c.info()->isWb(), isWb);
            break;
        case Ends::refused:
            // Told as a refusal, and within seconds, not at the end of the handshake bound.
            QVERIFY2(!c.error() && c.factoryPasswordRejected(), qPrintable(seen));
            QCOMPARE(c.password(), QString());
            QVERIFY2(elapsed < 15000, qPrintable(QString::number(elapsed)));
            break;
        case Ends::fails:
            QCOMPARE(told, message);
            QVERIFY2(elapsed < 15000 || message == noSshServer, qPrintable(QString::number(elapsed)));
            QVERIFY(!c.factoryPasswordRejected());
            QCOMPARE(c.password(), password);
            break;
    }
    QVERIFY2(c.log().contains(logHolds), qPrintable(seen));
}

QTEST_GUILESS_MAIN(StockClientTableTest)
#include "stock_client_table_test.moc"
