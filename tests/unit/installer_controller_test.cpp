// The installer controller's pure rules and the parts of its flows that decide without a controller:
// initial state, address and port checks, going back, scan control without a network, the report's
// hand-off when there is nothing to hand off. Connections go only to a closed port on loopback.
#include <QCoroSignal>
#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "controller_fixture.h"
#include "core/installer/installer_controller.h"
#include "test_settings.h"
#include "test_support.h"

using namespace orva;

namespace {

// A loopback port that nobody listens on.
QString closedPort() {
    // Listening on port 0 of loopback lets the system pick a free port. The server is destroyed on
    // return, which leaves that port closed. If listening fails, port 1 is used instead.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost)) return QStringLiteral("1");
    return QString::number(server.serverPort());
}

// The product's settings, with a known-hosts file of the test's own and a few seconds for what goes to
// a closed loopback port.
InstallerSettings offlineSettings() {
    InstallerSettings settings = orva::test::TestSettings().ownKnownHosts();
    // Short limits keep the failing attempts to the closed port within the few seconds QTRY_VERIFY
    // waits by default.
    settings.connectTimeout = 2s;
    settings.handshakeTimeout = 2s;
    settings.probeRunTimeout = 2s;
    return settings;
}

}  // namespace

// Drives the controller's own rules and flows without a real controller: attempts go to a closed
// loopback port, scans get prefix sources made for the test, and the fixture sets state directly.
class InstallerControllerTest : public QObject {
    Q_OBJECT
private slots:
    void initialState();
    void runnerAndScannerFollowTheSettings();
    void ipOrder_data();
    void ipOrder();
    void looksLikeIPv4_data();
    void looksLikeIPv4();
    void stepsFor_data();
    void stepsFor();
    void rejectedManualAddressChangesOnlyTheError_data();
    void rejectedManualAddressChangesOnlyTheError();
    void acceptedManualAddressIsTrimmedAndTried_data();
    void acceptedManualAddressIsTrimmedAndTried();
    void portOutOfRangeMakesNoConnection_data();
    void portOutOfRangeMakesNoConnection();
    void portAtTheEdgesIsTried_data();
    void portAtTheEdgesIsTried();
    void backToControllerWithoutInfoStartsAVisibleCheck();
    void backToDiscoveryClearsTheRunButKeepsTheHost();
    void hostKeyWarningBelongsToOneController_data();
    void hostKeyWarningBelongsToOneController();
    void scanWithoutNetworksEndsAtOnce();
    void startWhileScanningChangesNothing();
    void stopWithoutAScanNotifiesAndLeavesTheNextScanAlone();
    void failingInterfaceListEndsTheScan();
    void nothingToSaveOrOpen();
};

// A fresh controller is on the discovery page with nothing selected, scanned or checked. Its URLs
// come from the build's macros and must be HTTPS with fixed paths, and the port, user name and
// factory password are already filled in.
void InstallerControllerTest::initialState() {
    InstallerController c(offlineSettings());
    QCOMPARE(c.installerUrl(), QUrl(QStringLiteral(ORVA_INSTALLER_URL)));
    QCOMPARE(c.versionUrl(), QUrl(QStringLiteral(ORVA_VERSION_URL)));
    QCOMPARE(c.installerUrl().scheme(), QStringLiteral("https"));
    QCOMPARE(c.installerUrl().path(), QStringLiteral("/install.sh"));
    QCOMPARE(c.versionUrl().path(), QStringLiteral("/install/version"));
    QCOMPARE(c.page(), InstallerPage::discovery);
    QVERIFY(c.candidates().isEmpty());
    QVERIFY(!c.selected());
    QVERIFY(!c.scanning());
    QVERIFY(!c.scanFinished());
    QCOMPARE(c.scanDone(), 0);
    QCOMPARE(c.scanTotal(), 0);
    QCOMPARE(c.manualAddress(), QString());
    QCOMPARE(c.port(), QStringLiteral("22"));
    QCOMPARE(c.username(), QStringLiteral("root"));
    QCOMPARE(c.password(), QStringLiteral("tulipcrane"));
    QVERIFY(!c.factoryPasswordRejected());
    QVERIFY(!c.checking());
    QVERIFY(!c.info());
    QVERIFY(!c.cloudVersion());
    QVERIFY(!c.cloudRevision());
    QVERIFY(c.steps().isEmpty());
    QCOMPARE(c.log(), QString());
    QVERIFY(!c.result());
    QVERIFY(!c.error());
    QVERIFY(!c.hostKeyChanged());
    QCOMPARE(c.targetIp(), QString());
}

// Each setting reaches the runner's or the scanner's limits. The operation timeout becomes the
// runner's defaultTimeout.
void InstallerControllerTest::runnerAndScannerFollowTheSettings() {
    InstallerSettings settings = offlineSettings();
    settings.connectTimeout = 3s;
    settings.handshakeTimeout = 4s;
    settings.drainTimeout = 5s;
    settings.operationTimeout = 6s;
    settings.scanProbeWindow = 123ms;
    settings.scanShortestProbeWindow = 45ms;
    settings.scanAttemptsPerProbe = 3;
    settings.scanMaxSockets = 21;
    InstallerController c(settings);
    QCOMPARE(c.runner().limits().connectTimeout, Milliseconds(3s));
    QCOMPARE(c.runner().limits().handshakeTimeout, Milliseconds(4s));
    QCOMPARE(c.runner().limits().drainTimeout, Milliseconds(5s));
    QCOMPARE(c.runner().limits().defaultTimeout, Milliseconds(6s));
    QCOMPARE(c.scanner().limits().probeWindow, 123ms);
    QCOMPARE(c.scanner().limits().shortestProbeWindow, 45ms);
    QCOMPARE(c.scanner().limits().attemptsPerProbe, 3);
    QCOMPARE(c.scanner().limits().maxSockets, 21);
    QVERIFY(!c.scanner().cancelled());

    // The product defaults.
    const InstallerSettings defaults;
    QCOMPARE(defaults.connectTimeout, Milliseconds(12s));
    QCOMPARE(defaults.probeRunTimeout, Milliseconds(60s));
    QCOMPARE(defaults.operationTimeout, Milliseconds(600s));
    QCOMPARE(defaults.drainTimeout, Milliseconds(10s));
    QCOMPARE(defaults.versionTimeout, Milliseconds(10s));
    QCOMPARE(defaults.downloadTimeout, Milliseconds(30s));
    QCOMPARE(defaults.scanProbeWindow, Milliseconds(700ms));
}

void InstallerControllerTest::ipOrder_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("order");
    QTest::newRow("plain") << "192.168.0.10" << qint64(0xC0A8000A);
    QTest::newRow("zero") << "0.0.0.0" << qint64(0);
    QTest::newRow("top") << "255.255.255.255" << qint64(0xFFFFFFFFLL);
    QTest::newRow("a part that does not read counts as 0") << "10.x.0.7" << qint64(0x0A000007);
    // The parts combine as by bitwise OR: (1 << 8) | 257 = 0x100 | 0x101 = 0x101, where a sum
    // would give 0x201.
    QTest::newRow("a part above 255 spills over") << "0.0.1.257" << qint64(0x101);
    QTest::newRow("three parts") << "10.0.0" << qint64(0);
    QTest::newRow("five parts") << "1.2.3.4.5" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
}

// The fixed checks show the order is numeric: ".9" sorts before ".10", though as text "10" would
// come first.
void InstallerControllerTest::ipOrder() {
    QFETCH(QString, text);
    QFETCH(qint64, order);
    QCOMPARE(InstallerController::_ipOrder(text), order);
    // Numeric, not textual.
    QVERIFY(InstallerController::_ipOrder(QStringLiteral("192.168.0.9")) <
            InstallerController::_ipOrder(QStringLiteral("192.168.0.10")));
    QVERIFY(InstallerController::_ipOrder(QStringLiteral("10.0.0.254")) <
            InstallerController::_ipOrder(QStringLiteral("192.168.1.1")));
}

// Accepted only as exactly four parts of decimal digits, each from 0 to 255. There is no trimming,
// and a sign is refused even on zero.
void InstallerControllerTest::looksLikeIPv4_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("usual") << "192.168.0.220" << true;
    QTest::newRow("edges") << "0.0.0.255" << true;
    QTest::newRow("256") << "192.168.0.256" << false;
    QTest::newRow("three parts") << "192.168.0" << false;
    QTest::newRow("five parts") << "192.168.0.1.5" << false;
    QTest::newRow("letters") << "a.b.c.d" << false;
    QTest::newRow("empty part") << "192..0.1" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("not trimmed here") << " 192.168.0.1" << false;
    QTest::newRow("sign") << "192.168.+0.1" << false;
    QTest::newRow("negative") << "192.168.-0.1" << false;
}

void InstallerControllerTest::looksLikeIPv4() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QCOMPARE(InstallerController::_looksLikeIPv4(text), accepted);
}

// Each operation's step ids in order, with the title its apply step must carry. A backup has no
// apply step, so its title column is empty and never compared.
void InstallerControllerTest::stepsFor_data() {
    QTest::addColumn<InstallerOperation>("operation");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("applyTitle");
    // Turns a space-separated list into the ids column.
    const auto ids = [](const char* spaced) { return QString::fromLatin1(spaced).split(u' '); };
    QTest::newRow("install") << InstallerOperation::install << ids("controller download apply verify")
                             << QStringLiteral("Устанавливаем Gateway");
    QTest::newRow("update") << InstallerOperation::update << ids("controller download backup apply verify")
                            << QStringLiteral("Обновляем Gateway");
    QTest::newRow("restore") << InstallerOperation::restore << ids("controller download backup apply verify")
                             << QStringLiteral("Возвращаем состояние из копии");
    // A backup has one step of work, its "backup", not a second one saying the same beside it.
    QTest::newRow("backup") << InstallerOperation::backup << ids("controller backup verify") << QString();
    QTest::newRow("remove") << InstallerOperation::remove << ids("controller download backup apply verify")
                            << QStringLiteral("Удаляем ORVA");
}

void InstallerControllerTest::stepsFor() {
    QFETCH(InstallerOperation, operation);
    QFETCH(QStringList, ids);
    QFETCH(QString, applyTitle);
    const QList<ProgressStep> steps = InstallerController::_stepsFor(operation);
    QStringList actual;
    for (const ProgressStep& step : steps) {
        actual.append(step.id());
        QCOMPARE(step.state, RunStepState::waiting);
        // Titles are fixed per id, except apply, whose title depends on the operation. Any other
        // id, which in these rows is only verify, gets the equipment check title.
        const QString expected =
            step.id() == QStringLiteral("controller") ? QStringLiteral("Проверяем контроллер")
            : step.id() == QStringLiteral("download") ? QStringLiteral("Скачиваем официальный установщик")
            : step.id() == QStringLiteral("backup") ? QStringLiteral("Сохраняем резервную копию")
            : step.id() == QStringLiteral("apply") ? applyTitle
                                                   : QStringLiteral("Проверяем связь с оборудованием");
        QCOMPARE(step.title(), expected);
    }
    QCOMPARE(actual, ids);
}

// Three blanks are refused as well, since the address is trimmed before it is checked.
void InstallerControllerTest::rejectedManualAddressChangesOnlyTheError_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("256") << "192.168.0.256";
    QTest::newRow("three parts") << "192.168.0";
    QTest::newRow("five parts") << "192.168.0.1.5";
    QTest::newRow("letters") << "a.b.c.d";
    QTest::newRow("nothing") << "   ";
}

// The spy starts after setManualAddress, so it counts only useManualAddress. A refused address
// raises exactly one change, sets the error and moves nothing else: no selection, no page change,
// no attempt, no log line.
void InstallerControllerTest::rejectedManualAddressChangesOnlyTheError() {
    QFETCH(QString, typed);
    InstallerController c(offlineSettings());
    c.setManualAddress(typed);
    QSignalSpy changes(&c, &InstallerController::changed);
    QVERIFY(!c.useManualAddress());
    QCOMPARE(changes.count(), 1);
    QCOMPARE(c.error(), QStringLiteral("Введи адрес контроллера в виде 192.168.0.220."));
    QVERIFY(!c.selected());
    QCOMPARE(c.page(), InstallerPage::discovery);
    QVERIFY(!c.checking());
    QCOMPARE(c.log(), QString());
}

// Each typed part is read as a decimal number, and the address used is written again from those
// numbers without leading zeros.
void InstallerControllerTest::acceptedManualAddressIsTrimmedAndTried_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("address");
    QTest::newRow("blanks around") << "  127.0.0.1 \t"
                                   << "127.0.0.1";
    // Four decimal numbers: a leading zero is no octal number, and the address used is written plainly.
    QTest::newRow("leading zeros") << "127.000.000.001"
                                   << "127.0.0.1";
    QTest::newRow("020 is twenty") << "127.0.0.020"
                                   << "127.0.0.20";
    QTest::newRow("08 is eight") << "127.0.0.08"
                                 << "127.0.0.8";
}

// The port and password are set before the spy starts. useManualAddress selects a candidate
// without a gateway, moves to the credentials screen and starts the factory attempt at once.
void InstallerControllerTest::acceptedManualAddressIsTrimmedAndTried() {
    QFETCH(QString, typed);
    QFETCH(QString, address);
    InstallerController c(offlineSettings());
    c.setManualAddress(typed);
    c.setPort(closedPort());
    c.setPassword(QStringLiteral("typed before"));
    QSignalSpy changes(&c, &InstallerController::changed);
    QVERIFY(c.useManualAddress());
    QCOMPARE(c.selected()->ip(), address);
    QVERIFY(!c.selected()->hasGateway());
    QCOMPARE(c.targetIp(), address);
    // The factory attempt shows the credentials screen while it runs.
    QCOMPARE(c.page(), InstallerPage::credentials);
    QVERIFY(c.checking());
    // The factory attempt replaces the password typed before it with the factory one.
    QCOMPARE(c.password(), QStringLiteral("tulipcrane"));
    const QString attempt = QStringLiteral("Пробуем заводской пароль на ") + address + QStringLiteral("…\n");
    QCOMPARE(c.log(), attempt);
    // Waits, within QTRY_VERIFY's default time, for the attempt at the closed port to end.
    QTRY_VERIFY(!c.checking());
    // A refused connection is not a refused password: its message shows, the password stays.
    QCOMPARE(
        c.error(),
        QStringLiteral("Контроллер отказал в соединении: SSH может быть выключен или занят другой порт."));
    QVERIFY(!c.factoryPasswordRejected());
    QCOMPARE(c.password(), QStringLiteral("tulipcrane"));
    QCOMPARE(c.page(), InstallerPage::credentials);
    // The failed attempt adds nothing to the log beyond its first line.
    QCOMPARE(c.log(), attempt);
}

// Only a whole number from 1 to 65535 is a port, so a sign, a fraction, letters, an empty port and
// both neighbours of the range are all refused.
void InstallerControllerTest::portOutOfRangeMakesNoConnection_data() {
    QTest::addColumn<QString>("port");
    QTest::newRow("0") << "0";
    QTest::newRow("65536") << "65536";
    QTest::newRow("letters") << "ssh";
    QTest::newRow("nothing") << "";
    QTest::newRow("negative") << "-22";
    QTest::newRow("fraction") << "22.5";
}

// A refused port ends checkController at once, with a single change, the port message, and no
// connection line in the log.
void InstallerControllerTest::portOutOfRangeMakesNoConnection() {
    QFETCH(QString, port);
    InstallerController c(offlineSettings());
    c.setManualAddress(QStringLiteral("127.0.0.1"));
    c.setPort(port);
    QSignalSpy changes(&c, &InstallerController::changed);
    const auto done = orva::test::finish(c.checkController());
    QVERIFY(done.finished);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(c.error(), QStringLiteral("Проверь SSH-порт. Обычно это 22."));
    QVERIFY(!c.checking());
    QCOMPARE(c.log(), QString());  // no "Подключаемся к" line: nothing was tried
}

void InstallerControllerTest::portAtTheEdgesIsTried_data() {
    QTest::addColumn<QString>("port");
    QTest::newRow("1") << "1";
    QTest::newRow("65535") << "65535";
    QTest::newRow("blanks around") << " 1 ";
}

// The edges and a port with blanks around it get as far as the connection line. The error that
// follows is the connection's own, not the port message.
void InstallerControllerTest::portAtTheEdgesIsTried() {
    QFETCH(QString, port);
    InstallerController c(offlineSettings());
    c.setManualAddress(QStringLiteral("127.0.0.1"));
    c.setPort(port);
    const auto done = orva::test::finish(c.checkController());
    QVERIFY(done.finished);
    QCOMPARE(c.log(), QStringLiteral("Подключаемся к 127.0.0.1…\n"));
    QVERIFY(c.error());
    QVERIFY(*c.error() != QStringLiteral("Проверь SSH-порт. Обычно это 22."));
}

// With no controller information yet, going back to the controller page starts a check. That check
// runs on the credentials page and writes its connection line to the log, and the page stays the
// same once it fails.
void InstallerControllerTest::backToControllerWithoutInfoStartsAVisibleCheck() {
    InstallerController c(offlineSettings());
    c.setManualAddress(QStringLiteral("127.0.0.1"));
    c.setPort(closedPort());
    QSignalSpy changes(&c, &InstallerController::changed);
    c.back(InstallerPage::controller);
    QCOMPARE(c.page(), InstallerPage::credentials);
    QVERIFY(c.checking());
    QVERIFY(c.log().startsWith(QStringLiteral("Подключаемся к 127.0.0.1…")));
    QTRY_VERIFY(!c.checking());
    QCOMPARE(c.page(), InstallerPage::credentials);
    QVERIFY(c.error());
}

// Going back to discovery after a failed attempt raises one change. It clears the error, the
// password (to empty, not the factory one), the log, the information, the result and the steps,
// but keeps the chosen host, the typed address and the user name.
void InstallerControllerTest::backToDiscoveryClearsTheRunButKeepsTheHost() {
    InstallerController c(offlineSettings());
    c.setManualAddress(QStringLiteral("127.0.0.1"));
    c.setPort(closedPort());
    c.setUsername(QStringLiteral("admin"));
    QVERIFY(c.useManualAddress());
    QTRY_VERIFY(!c.checking());
    QVERIFY(c.error());
    QSignalSpy changes(&c, &InstallerController::changed);
    c.back(InstallerPage::discovery);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(c.page(), InstallerPage::discovery);
    QVERIFY(!c.error());
    QCOMPARE(c.password(), QString());
    QCOMPARE(c.log(), QString());
    QVERIFY(!c.info());
    QVERIFY(!c.result());
    QVERIFY(c.steps().isEmpty());
    QCOMPARE(c.selected()->ip(), QStringLiteral("127.0.0.1"));
    QCOMPARE(c.manualAddress(), QStringLiteral("127.0.0.1"));
    QCOMPARE(c.username(), QStringLiteral("admin"));
}

// Each row names one step that leads away from the controller with the mismatch.
void InstallerControllerTest::hostKeyWarningBelongsToOneController_data() {
    QTest::addColumn<QString>("step");
    for (const char* step :
         {"back to the list", "back to the controller", "choose another", "type another", "scan"})
        QTest::newRow(step) << QString::fromLatin1(step);
}

// After one controller's key mismatch, whatever leads to another controller (or back) drops the
// warning, so its "forget the old key" button never forgets the next controller's valid key.
void InstallerControllerTest::hostKeyWarningBelongsToOneController() {
    QFETCH(QString, step);
    InstallerController c(offlineSettings());
    c.setPort(closedPort());
    InstallerControllerFixture::scanNothing(c);
    InstallerControllerFixture::setSelected(c, ControllerCandidate(QStringLiteral("127.0.0.1"), false));
    InstallerControllerFixture::setInfo(c, InstallerControllerFixture::Info{}.build());
    InstallerControllerFixture::setHostKeyChanged(c, true);
    if (step == QStringLiteral("back to the list")) {
        c.back(InstallerPage::discovery);
    } else if (step == QStringLiteral("back to the controller")) {
        c.back(InstallerPage::controller);
    } else if (step == QStringLiteral("choose another")) {
        c.choose(ControllerCandidate(QStringLiteral("127.0.0.2"), false));
    } else if (step == QStringLiteral("type another")) {
        c.setManualAddress(QStringLiteral("127.0.0.3"));
        QVERIFY(c.useManualAddress());
    } else {
        c.startScan();
    }
    // The warning is already gone as soon as the step returns, before any check or scan it started
    // has ended.
    QVERIFY(!c.hostKeyChanged());
    // Waits for whatever check or scan the step started to end before the controller is destroyed.
    QTRY_VERIFY(!c.checking() && !c.scanning());
}

// An empty list of prefixes gives the scan no networks to probe.
void InstallerControllerTest::scanWithoutNetworksEndsAtOnce() {
    InstallerController c(offlineSettings());
    c.scanner().setPrefixSource([]() -> QCoro::Task<QStringList> { co_return QStringList(); });
    c.setManualAddress(QStringLiteral("127.0.0.1"));
    c.setPort(closedPort());
    QVERIFY(c.useManualAddress());  // selects a host and sets an error; the scan clears both
    QTRY_VERIFY(!c.checking());
    QVERIFY(c.error());
    QSignalSpy changes(&c, &InstallerController::changed);
    const auto done = orva::test::finish(c.startScan());
    QVERIFY(done.finished);
    // Start, the (0, 0) report, the end.
    QCOMPARE(changes.count(), 3);
    QVERIFY(!c.scanning());
    QVERIFY(c.scanFinished());
    QCOMPARE(c.scanDone(), 0);
    QCOMPARE(c.scanTotal(), 0);
    QVERIFY(c.candidates().isEmpty());
    // The scan clears the selection and the error, yet targetIp still gives the address typed
    // before.
    QVERIFY(!c.selected());
    QVERIFY(!c.error());
    QCOMPARE(c.targetIp(), QStringLiteral("127.0.0.1"));
}

// A second start while scanning returns within 1000 without raising a change, and the first scan
// keeps running.
void InstallerControllerTest::startWhileScanningChangesNothing() {
    InstallerController c(offlineSettings());
    // A prefix source that never answers keeps the scan running without probing anything.
    c.scanner().setPrefixSource([]() -> QCoro::Task<QStringList> {
        QTimer timer;
        timer.start(60s);
        co_await qCoro(&timer, &QTimer::timeout);
        co_return QStringList();
    });
    c.startScan();
    QVERIFY(c.scanning());
    QSignalSpy changes(&c, &InstallerController::changed);
    const auto second = orva::test::finish(c.startScan(), 1000);
    QVERIFY(second.finished);
    QCOMPARE(changes.count(), 0);
    QVERIFY(c.scanning());
    // Stopping raises one change and clears scanning at once, but the scan does not count as
    // finished until it has actually ended.
    c.stopScan();
    QCOMPARE(changes.count(), 1);
    QVERIFY(!c.scanning());
    QVERIFY(!c.scanFinished());  // stopping: the scan has not ended yet
}

// A stop with no scan running still raises a change. It leaves nothing set on the scanner, so the
// next scan is not taken as cancelled and runs to its end.
void InstallerControllerTest::stopWithoutAScanNotifiesAndLeavesTheNextScanAlone() {
    InstallerController c(offlineSettings());
    c.scanner().setPrefixSource([]() -> QCoro::Task<QStringList> { co_return QStringList(); });
    QSignalSpy changes(&c, &InstallerController::changed);
    c.stopScan();
    QCOMPARE(changes.count(), 1);
    QVERIFY(!c.scanning());
    QVERIFY(!c.scanFinished());
    QVERIFY(orva::test::finish(c.startScan()).finished);
    QVERIFY(!c.scanner().cancelled());
    QVERIFY(c.scanFinished());
}

// A prefix source that throws ends the scan with no candidates. The failure does not reach the
// task startScan returns.
void InstallerControllerTest::failingInterfaceListEndsTheScan() {
    InstallerController c(offlineSettings());
    c.scanner().setPrefixSource([]() -> QCoro::Task<QStringList> {
        // The co_return after the throw makes the lambda a coroutine, so the throw happens inside
        // the task rather than when the lambda is called.
        throw Failure(QStringLiteral("interfaces cannot be listed"));
        co_return QStringList();
    });
    const auto done = orva::test::finish(c.startScan());
    QVERIFY(done.finished);
    QVERIFY(!done.failure);
    QVERIFY(!c.scanning());
    QVERIFY(c.scanFinished());
    QVERIFY(c.candidates().isEmpty());
}

// With no report and no gateway, saving and opening both do nothing: no file in the documents
// folder, no URL opened, no change raised.
void InstallerControllerTest::nothingToSaveOrOpen() {
    QTemporaryDir documents;
    InstallerSettings settings = offlineSettings();
    settings.platform.documentsFolder = [&]() -> std::optional<QString> { return documents.path(); };
    int opened = 0;
    // Counts every call and reports success, so any call to open a URL would show in opened.
    settings.platform.openUrl = [&](const QUrl&) { return ++opened > 0; };
    InstallerController c(settings);
    QSignalSpy changes(&c, &InstallerController::changed);
    const auto saved = orva::test::finish(c.saveReport());
    QVERIFY(saved.value);
    // The save task finishes with a value, and that value is false.
    QVERIFY(!*saved.value);
    QVERIFY(QDir(documents.path()).isEmpty());
    const auto open = orva::test::finish(c.openGateway());
    QCOMPARE(open.value, false);
    QCOMPARE(opened, 0);
    QCOMPARE(changes.count(), 0);
}

// Runs the test under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(InstallerControllerTest)
#include "installer_controller_test.moc"
