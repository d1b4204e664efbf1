// The installer controller against the bed's hostile peers: a controller whose every command prints
// without end, and the check and the operation that must bound what they keep of it; a port-22 peer
// that speaks no SSH, which must not count as a refused factory password; a controller lost in the
// middle of an operation; a controller whose probe values and output no real one has, which must reach
// the screens, the log and the report bounded and cleaned.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include "bed_controller.h"
#include "core/text/bounded_text.h"

using namespace orva;
using namespace orva::test;

namespace {

const QString floodIp = bedString(BED_FLOOD_IP);
const QString oddValuesIp = bedString(BED_ODDVALUES_IP);
const QString factoryPassword = bedString(BED_FACTORY_PASSWORD);
const QString tooMuchText = QStringLiteral(
    "Контроллер прислал больше данных, чем может дать проверка: так отвечает не контроллер Wiren Board или "
    "сломанная программа на нём. Начало ответа — в инженерном логе.");

// What every session of the flood controller but an operation's run does (profiles/flood/flood.sh);
// a reset clears it.
void setFlood(const QString& mode) {
    QCOMPARE(
        onController(QStringLiteral("flood"),
                     QStringLiteral("mkdir -p /run/orva-bed && echo '%1' >/run/orva-bed/flood").arg(mode)),
        0);
}

// A switch of the substitute installer on the flood controller, written by printf's format.
void setInstallerSwitch(const QString& file, const QString& format) {
    QCOMPARE(onController(QStringLiteral("flood"),
                          QStringLiteral("mkdir -p /run/orva-bed && printf '%1' >/run/orva-bed/%2").arg(format, file)),
             0);
}

void resetFlood() {
    QCOMPARE(bed({QStringLiteral("reset"), QStringLiteral("flood")}), 0);
}

// The characters of output behind a log that left out its middle: what it holds, less its own first line
// and the note, plus what the note says was left out.
qint64 outputBehind(const QString& log, const QString& firstLine, qint64 leftOut) {
    return log.size() - firstLine.size() - (leftOut > 0 ? BoundedText::noteFor(leftOut).size() : 0) + leftOut;
}

qint64 leftOutIn(const QString& log) {
    static const QRegularExpression note(
        QStringLiteral("\\n--- середина вывода пропущена: (\\d+) символов ---\\n"));
    const auto match = note.match(log);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// Characters that must never reach the log or the report: escape, bell, carriage return, the
// right-to-left override.
bool holdsControls(const QString& text) {
    static const QRegularExpression controls(QStringLiteral("[\\x{1b}\\x{07}\\r\\x{202e}]"));
    return text.contains(controls);
}

}  // namespace

class HostilePeersTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ORVA_REQUIRE_BED(); }
    void cleanupTestCase() {
        if (insideBed()) setFlood(QStringLiteral("out"));
    }

    void probeOfAFloodingController_data();
    void probeOfAFloodingController();
    void operationOnAFloodingController();
    void factoryAttemptOnAPeerThatIsNoSshServer_data();
    void factoryAttemptOnAPeerThatIsNoSshServer();
    void controllerLostDuringAnOperation();
    void checkOfAControllerWithOddValues();
    void operationOutputInTerminalColours();
};

void HostilePeersTest::probeOfAFloodingController_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("standard output without end") << QStringLiteral("out");
    QTest::newRow("standard error without end") << QStringLiteral("err");
    QTest::newRow("on after the exit status") << QStringLiteral("drain");
    QTest::newRow("20 MB, then the end") << QStringLiteral("out 20000000");
}

void HostilePeersTest::probeOfAFloodingController() {
    QFETCH(QString, mode);
    setFlood(mode);
    InstallerController c(bedSettings());
    QElapsedTimer clock;
    clock.start();
    c.choose(ControllerCandidate(floodIp, false));
    QTRY_VERIFY_WITH_TIMEOUT(!c.checking(), 30000);
    // The check gave up at its bound at once, long before the probe's own time limit of 20 s.
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(c.error(), tooMuchText);
    QCOMPARE(c.page(), InstallerPage::credentials);
    QVERIFY(!c.info());
    // The password was right: no refusal is recorded and the factory password stays for the next try.
    QVERIFY(!c.factoryPasswordRejected());
    QCOMPARE(c.password(), bedString(BED_FACTORY_PASSWORD));
    // The log holds the start of the answer, no more than a probe keeps of one stream.
    QVERIFY(c.log().contains(QStringLiteral("flood flood")));
    QVERIFY2(c.log().size() <= c.settings().probeOutputLimit + 200,
             qPrintable(QString::number(c.log().size())));
}

void HostilePeersTest::operationOnAFloodingController() {
    // 40 MB from the installer through an operation whose log holds 4 MiB: the run goes on to its end,
    // and the log and the report keep the start and the most recent output with one note of what was
    // left out.
    constexpr qint64 total = 40000000;
    setFlood(QStringLiteral("out"));
    setInstallerSwitch(QStringLiteral("installer-flood"), QString::number(total));
    InstallerSettings settings = bedSettings();
    settings.operationOutputLimit = 8 << 20;
    InstallerController c(settings);
    c.setManualAddress(floodIp);
    const auto done = finish(c.perform(InstallerOperation::install, std::nullopt), 120000);
    resetFlood();
    QVERIFY(done.finished);
    QVERIFY(c.result());
    const QString& log = c.log();
    QVERIFY2(log.size() <= settings.operationOutputLimit / 2, qPrintable(QString::number(log.size())));
    const qint64 leftOut = leftOutIn(log);
    QVERIFY(leftOut > 0);
    QCOMPARE(log.count(QStringLiteral("середина вывода пропущена")), 1);
    QVERIFY2(log.startsWith(QStringLiteral("ORVA_STEP=install\nflood flood flood")), qPrintable(log.left(100)));
    // The most recent output is kept: the installer's last line after the flood.
    QVERIFY2(log.right(4096).contains(QStringLiteral("ORVA Gateway 1.4.0 установлен.\n")), qPrintable(log.right(300)));
    // Every character that arrived is either kept or counted as left out: the flood and the
    // installer's few lines around it.
    const qint64 behind = outputBehind(log, QString(), leftOut);
    QVERIFY2(behind >= total && behind < total + 4096, qPrintable(QString::number(behind)));
    QVERIFY(c.result()->report().endsWith(u'\n' + log));
    // The script ended with status 0; the re-probe ran into the flood and gave up at its bound.
    QCOMPARE(c.steps().at(c.steps().size() - 2).state, RunStepState::done);
    QCOMPARE(c.result()->message(),
             QStringLiteral("Операция прошла, но проверить контроллер не удалось: ") + tooMuchText);
}

void HostilePeersTest::factoryAttemptOnAPeerThatIsNoSshServer_data() {
    QTest::addColumn<QString>("port");
    QTest::newRow("random bytes") << QStringLiteral("22");
    QTest::newRow("SSH-1 greeting") << QStringLiteral("2201");
    QTest::newRow("reset during key exchange") << QStringLiteral("2202");
}

void HostilePeersTest::factoryAttemptOnAPeerThatIsNoSshServer() {
    QFETCH(QString, port);
    InstallerController c(bedSettings());
    c.setPort(port);
    c.choose(ControllerCandidate(bedString(BED_GARBAGE_IP), false));
    QTRY_VERIFY_WITH_TIMEOUT(!c.checking(), 20000);
    // No log-in was tried, so nothing was refused: the factory password stays for the next controller.
    QVERIFY(!c.factoryPasswordRejected());
    QCOMPARE(c.password(), factoryPassword);
    QCOMPARE(c.error(),
             QStringLiteral("Не удалось подключиться: по этому адресу отвечает не SSH-сервер "
                            "контроллера — обмен ключами SSH не завершился. Проверь адрес и порт."));
    QCOMPARE(c.page(), InstallerPage::credentials);
}

void HostilePeersTest::controllerLostDuringAnOperation() {
    // The whole controller is killed while the operation's installer prints: the program cannot reach
    // it again, and says that the outcome is unknown, in Russian, never that the operation failed.
    setInstallerSwitch(QStringLiteral("installer-ticks"), QStringLiteral("1000 0.2"));
    InstallerSettings settings = bedSettings();
    settings.operationTimeout = 30s;
    InstallerController c(settings);
    c.setManualAddress(floodIp);
    bool killed = false;
    Watch watch(c, [&] {
        if (killed || !c.log().contains(QStringLiteral("tick 2 из"))) return;
        killed = true;
        bed({QStringLiteral("kill"), QStringLiteral("flood")});
    });
    const auto done = finish(c.perform(InstallerOperation::install, std::nullopt), 120000);
    resetFlood();
    QVERIFY(done.finished);
    QVERIFY(killed);
    QVERIFY(c.result());
    QVERIFY(!c.result()->known());
    QCOMPARE(c.result()->title(), QStringLiteral("Результат неизвестен"));
    QCOMPARE(c.result()->message(),
             QStringLiteral("Связь с контроллером не вернулась за 30 с от начала операции. Операция могла "
                            "пройти до конца: открой этот контроллер снова, и программа покажет, чем она "
                            "закончилась."));
}

void HostilePeersTest::checkOfAControllerWithOddValues() {
    InstallerController c(bedSettings());
    c.choose(ControllerCandidate(oddValuesIp, false));
    QTRY_VERIFY_WITH_TIMEOUT(!c.checking(), 30000);
    QVERIFY2(!c.error(), qPrintable(c.error().value_or(QString())));
    QVERIFY(c.info());
    // The 4 MiB PRODUCT= is kept to the bound; the version shows each control where it stood.
    QCOMPARE(c.info()->model().size(), InstallerSettings::probeValueMaxLength);
    QVERIFY(c.info()->model().startsWith(QStringLiteral("Wiren Board WWW")));
    const QString r(QChar(0xfffd));
    QCOMPARE(c.info()->wbVersion(),
             QStringLiteral("9G") + r + QStringLiteral("<u>") + r + QStringLiteral("[31m") + r);
    // Only the two archives a restore can name are offered; the log says how many were left out.
    QStringList names;
    for (const BackupEntry& backup : c.info()->backups()) names.append(backup.name());
    QCOMPARE(names, QStringList({QStringLiteral("orva-gateway-manual-20261201-120000.tgz"),
                                 QStringLiteral("копия перед обновлением.tgz")}));
    QVERIFY(!c.info()->gatewayHealthy());
    QVERIFY2(c.log().contains(QStringLiteral("в списке нет: 6.")), qPrintable(c.log()));
    // The log holds the probe's lines with the colour sequence, bell and override taken out.
    QVERIFY2(c.log().contains(QStringLiteral("\nwb_version=9G<u>\n")), qPrintable(c.log()));
    QVERIFY(!holdsControls(c.log()));
}

void HostilePeersTest::operationOutputInTerminalColours() {
    setInstallerSwitch(QStringLiteral("installer-print"),
                       QStringLiteral("\\033[1;32mORVA\\033[0m backup\\a done\\033[2K\\r\\n\\033[?25l"
                                      "\\342\\200\\256tab\\there\\n"));
    InstallerController c(bedSettings());
    c.setManualAddress(floodIp);
    const auto done = finish(c.perform(InstallerOperation::install, std::nullopt), 120000);
    resetFlood();
    QVERIFY(done.finished);
    QVERIFY(c.result());
    QVERIFY2(c.log().contains(QStringLiteral("ORVA backup done\ntab\there\n")), qPrintable(c.log()));
    QVERIFY(!holdsControls(c.log()));
    QVERIFY(c.result()->report().endsWith(u'\n' + c.log()));
    QVERIFY(!holdsControls(c.result()->report()));
}

QTEST_GUILESS_MAIN(HostilePeersTest)
#include "hostile_peers_test.moc"
