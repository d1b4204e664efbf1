// Every operation of the installer controller end to end on the bed: the substitute official installer
// served by the bed's maker server, run on real controllers, judged by a real re-probe. Step states are
// recorded at every notification, as the running screen would see them.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "bed_controller.h"
#include "controller_fixture.h"

using namespace orva;
using namespace orva::test;

namespace {

// Read from the bed's settings; used only to check that neither the report nor the engineering log
// ever contains it.
const QString factoryPassword = bedString(BED_FACTORY_PASSWORD);
// The title every failed result with a known outcome carries; downloadFailures, failingInstaller
// and unhealthyAfterInstall all compare against it.
const QString failedTitle = QStringLiteral("Не получилось");

// Step states as one letter each, in list order: w(aiting), r(unning), d(one), f(ailed).
QString statesOf(const QList<ProgressStep>& steps) {
    QString text;
    // The enum's integer value indexes the four letters, so the states must keep the values
    // waiting 0, running 1, done 2, failed 3. For example, a first step done and a second running,
    // with two more waiting, gives "drww".
    for (const ProgressStep& step : steps) text += QStringLiteral("wrdf").at(int(step.state));
    return text;
}

// A controller checked and ready on the controller screen, and the step states of every notification
// from the start of the operation on.
struct Session {
    explicit Session(const QString& address, InstallerSettings settings = bedSettings())
        : controller(std::move(settings)), watch(controller, [this] { record(); }) {
        controller.setManualAddress(address);
        // A finished check alone is not enough. A refused check also finishes, but it leaves the
        // controller on another page (credentials, as
        // removeWhoseReprobeFailsLeadsBackToTheCredentials shows), so ready also requires the
        // controller page.
        ready = finish(controller.checkController(), 20000).finished &&
                controller.page() == InstallerPage::controller;
        // Whatever the check's notifications left behind is dropped, so states begins with the
        // operation's first running state.
        states.clear();
    }

    void record() {
        // Notifications from checks and from the controller page are ignored; only the running and
        // complete screens show steps.
        if (controller.page() != InstallerPage::running && controller.page() != InstallerPage::complete)
            return;
        const QString now = statesOf(controller.steps());
        // Only changes are kept. A notification for log output alone repeats the last states and
        // is stored once, but a state that comes back after a different one is stored again.
        if (states.isEmpty() || states.last() != now) states.append(now);
        // The hook runs after recording, so a test's action at a marker is taken with the states
        // that led to it already stored.
        if (onNotify) onNotify();
    }

    // Runs the operation to its result.
    bool perform(InstallerOperation operation, std::optional<QString> backupName = std::nullopt) {
        // Waits up to 120 s; done tells whether the future finished at all and whether it ended in
        // a failure rather than a result.
        const auto done = finish(controller.perform(operation, std::move(backupName)), 120000);
        // A failed operation also ends on the complete page with a result, so perform returns true
        // for it too. Each test reads success from result() itself.
        return done.finished && !done.failure && controller.page() == InstallerPage::complete &&
               controller.result().has_value();
    }

    // Dereferences without a check: call it only after perform returned true.
    const OperationResult& result() const { return *controller.result(); }
    // The report lines sit at fixed indices. For an install, 2 is the action, 3 the result and 4
    // the message. An update adds its previous version after the action, which moves each later
    // line down by one.
    QStringList reportItems() const { return result().report().split(u'\n'); }

    InstallerController controller;
    Watch watch;
    bool ready = false;
    QStringList states;              // distinct step states, in the order they were seen
    std::function<void()> onNotify;  // a test's own action at a notification
};

// The controller was found by a scan with the given flag, beside another host that keeps its own.
void foundByAScan(InstallerController& c, const QString& ip, bool hasGateway) {
    // The list becomes the controller first and the other bed host second with its flag true;
    // gatewayFlags and the expected lists rely on that order.
    InstallerControllerFixture::setCandidates(
        c, {ControllerCandidate(ip, hasGateway), ControllerCandidate(bedString(BED_OTHER_IP), true)});
    // The selection is its own candidate value, so tests check both it and the list to see that
    // the re-probe updates each one.
    InstallerControllerFixture::setSelected(c, ControllerCandidate(ip, hasGateway));
}

// The discovery list's flag for the controller, then the other host's.
QList<bool> gatewayFlags(const InstallerController& c) {
    QList<bool> flags;
    // Flags come in candidates() order, which is the order foundByAScan set.
    for (const ControllerCandidate& candidate : c.candidates()) flags.append(candidate.hasGateway());
    return flags;
}

// Switches of the substitute installer live in the controller's /run; a reset clears them.
void setSwitch(const QString& name, const QString& file, const QString& content) {
    // The content goes inside single quotes in the controller's shell, so it must hold no single
    // quote. printf %s writes it with no trailing newline: "3" becomes exactly the file's content.
    QCOMPARE(onController(name, QStringLiteral("mkdir -p /run/orva-bed && printf %s '") + content +
                                    QStringLiteral("' > /run/orva-bed/") + file),
             0);
}

void reset(const QString& name) {
    // Puts the named bed host back to its profile; tests call it right after perform, so a later
    // failed check cannot skip it.
    QCOMPARE(bed({QStringLiteral("reset"), name}), 0);
}

}  // namespace

class InstallerOperationsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and every data row, so each one is held to the same bed
    // requirement.
    void init() { ORVA_REQUIRE_BED(); }
    void installOnAFreshController();
    void updateGoesThroughEveryStep();
    void restoreAChosenBackupWithABlankInItsName();
    void restoreWithoutAName();
    void backupNeedsNoDownload();
    void backupOfAStoppedGatewayIsASuccessWithVerifyFailed();
    void removeKeepsWhatTheReprobeFound();
    void removeWhoseReprobeFailsLeadsBackToTheCredentials();
    void installerBodyForms_data();
    void installerBodyForms();
    void downloadFailures_data();
    void downloadFailures();
    void failingInstaller_data();
    void failingInstaller();
    void unhealthyAfterInstall();
    void controllerLostMidway_data();
    void controllerLostMidway();
    void reportIsSavedWholeOrNotAtAll();
    void aCheckThatEndsDuringAnOperationChangesNothing();
};

void InstallerOperationsTest::installOnAFreshController() {
    // The factory host starts without a gateway, as the next check confirms, so an install has
    // something to do.
    Session s(bedString(BED_FACTORY_IP));
    QVERIFY(s.ready);
    QVERIFY(!s.controller.info()->gatewayInstalled());
    // Marks the scan as having found no gateway, so that the flag turning true can only come from
    // the re-probe.
    foundByAScan(s.controller, bedString(BED_FACTORY_IP), false);
    QVERIFY(s.perform(InstallerOperation::install));
    reset(QStringLiteral("factory"));
    // The discovery list follows the re-probe: the controller has the gateway now.
    QCOMPARE(gatewayFlags(s.controller), (QList<bool>{true, true}));
    QVERIFY(s.controller.selected()->hasGateway());
    // controller, download, apply, verify; the output chunks change no state of an install.
    QCOMPARE(s.states.join(u' '), QStringLiteral("rwww rrww rdww ddrw dddr dddd"));
    QVERIFY(s.result().success());
    QCOMPARE(s.result().title(), QStringLiteral("ORVA Gateway установлен"));
    QCOMPARE(s.result().message(),
             QStringLiteral("Версия 1.4.0. Открой локальную страницу и зарегистрируй дом."));
    QVERIFY(s.controller.info()->gatewayHealthy());
    const QStringList items = s.reportItems();
    QCOMPARE(items.at(0), QStringLiteral("ORVA Installer"));
    // The date carries milliseconds and, optionally, three more digits of sub-second precision.
    QVERIFY(QRegularExpression(
                QStringLiteral("^Дата: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?$"))
                .match(items.at(1))
                .hasMatch());
    QCOMPARE(items.at(2), QStringLiteral("Действие: Установить ORVA Gateway"));
    QCOMPARE(items.at(3), QStringLiteral("Результат: успешно"));
    QCOMPARE(items.at(4), QStringLiteral("Сообщение: ") + s.result().message());
    QCOMPARE(items.at(6), QStringLiteral("Контроллер: %1 (%2)")
                              .arg(bedString(BED_FACTORY_HOSTNAME), bedString(BED_FACTORY_IP)));
    // Index 10 is the gateway line from the re-probe; only its start is fixed, because the
    // parenthesis holds run-dependent detail.
    QVERIFY(items.at(10).startsWith(QStringLiteral("Gateway: Работает, версия 1.4.0 (")));
    QCOMPARE(items.at(15), QStringLiteral("--- инженерный лог ---"));
    // The engineering log closes the report verbatim, after the separator line at index 15.
    QVERIFY(s.result().report().endsWith(s.controller.log()));
    // The log holds the installer's output, not the verification probe's.
    QVERIFY(s.controller.log().contains(QStringLiteral("ORVA_STEP=install")));
    QVERIFY(!s.controller.log().contains(QStringLiteral("ORVA_PROBE=1")));
    // The login secret must leak into neither the report nor the log.
    QVERIFY(!s.result().report().contains(factoryPassword));
    QVERIFY(!s.controller.log().contains(factoryPassword));
}

void InstallerOperationsTest::updateGoesThroughEveryStep() {
    Session s(bedString(BED_GATEWAY_IP));
    QVERIFY(s.ready);
    QVERIFY(s.perform(InstallerOperation::update));
    reset(QStringLiteral("gateway"));
    // controller, download, backup, apply, verify: the course of a good update. Markers that arrive in
    // one chunk may skip a state in between, never change the order.
    const QStringList course{QStringLiteral("rwwww"), QStringLiteral("rrwww"), QStringLiteral("rdwww"),
                             QStringLiteral("ddrrw"), QStringLiteral("dddrw"), QStringLiteral("ddddr"),
                             QStringLiteral("ddddd")};
    // The first four states are fixed. Backup and apply start together ("ddrrw"), so a good update
    // never shows backup running alone.
    QCOMPARE(s.states.mid(0, 4).join(u' '), QStringLiteral("rwwww rrwww rdwww ddrrw"));
    qsizetype at = 0;
    for (const QString& seen : s.states) {
        // The search starts at the last match, so a state may repeat or skip ahead but never go
        // back. For example, "ddddr" is found at 5; a later "dddrw" is searched from 5, is not
        // found, and fails the test.
        const qsizetype found = course.indexOf(seen, at);
        QVERIFY2(found >= 0, qPrintable(s.states.join(u' ')));
        at = found;
    }
    QCOMPARE(s.states.last(), QStringLiteral("ddddd"));
    QVERIFY(s.result().success());
    QCOMPARE(s.result().title(), QStringLiteral("Gateway обновлён"));
    QCOMPARE(s.result().message(),
             QStringLiteral("Версия 1.4.0. Конфигурация дома и привязка к облаку сохранены."));
    QCOMPARE(s.reportItems().at(2), QStringLiteral("Действие: Обновить Gateway"));
    QVERIFY(s.controller.log().contains(QStringLiteral("ORVA_STEP=backup")));
    QVERIFY(s.controller.log().contains(QStringLiteral("ORVA_STEP=update")));
}

void InstallerOperationsTest::restoreAChosenBackupWithABlankInItsName() {
    // Copies the newest archive under a name with a blank before the check, so the check's listing
    // already includes it.
    QCOMPARE(onController(
                 QStringLiteral("gateway"),
                 QStringLiteral(
                     "cp \"$(ls -t /root/orva-backups/*.tgz | head -1)\" '/root/orva-backups/my copy.tgz'")),
             0);
    Session s(bedString(BED_GATEWAY_IP));
    QVERIFY(s.ready);
    bool listed = false;
    for (const BackupEntry& entry : s.controller.info()->backups())
        listed |= entry.name() == QStringLiteral("my copy.tgz");
    QVERIFY(listed);
    QVERIFY(s.perform(InstallerOperation::restore, QStringLiteral("my copy.tgz")));
    reset(QStringLiteral("gateway"));
    // On failure the message is shown together with the log, to tell what the restore script
    // printed.
    QVERIFY2(s.result().success(), qPrintable(s.result().message() + s.controller.log()));
    QCOMPARE(s.result().title(), QStringLiteral("Состояние восстановлено"));
    QCOMPARE(s.result().message(),
             QStringLiteral(
                 "Контроллер вернулся к сохранённой копии вместе с комнатами, устройствами и доступами."));
    QVERIFY(s.controller.log().contains(QStringLiteral("my copy.tgz")));
    QCOMPARE(s.states.last(), QStringLiteral("ddddd"));
    QCOMPARE(s.reportItems().at(2), QStringLiteral("Действие: Восстановить из копии"));
}

void InstallerOperationsTest::restoreWithoutAName() {
    Session s(bedString(BED_GATEWAY_IP));
    QVERIFY(s.ready);
    // No name is given, so the choice of archive is left to the controller; the test checks only
    // that the restore step ran.
    QVERIFY(s.perform(InstallerOperation::restore));
    reset(QStringLiteral("gateway"));
    QVERIFY2(s.result().success(), qPrintable(s.result().message()));
    QCOMPARE(s.result().title(), QStringLiteral("Состояние восстановлено"));
    QVERIFY(s.controller.log().contains(QStringLiteral("ORVA_STEP=restore")));
}

void InstallerOperationsTest::backupNeedsNoDownload() {
    InstallerSettings settings = bedSettings();
    // The installer address cannot be reached, so the backup succeeds only if it never downloads.
    settings.installerUrl = unreachableUrl(QStringLiteral("/install.sh"));
    Session s(bedString(BED_GATEWAY_IP), settings);
    QVERIFY(s.ready);
    // The list, not the count: the count leaves out archives under 1 KiB, as a small test gateway's is.
    const qsizetype before = s.controller.info()->backups().size();
    QVERIFY(s.perform(InstallerOperation::backup));
    reset(QStringLiteral("gateway"));
    // controller, backup, verify: from "controller" running straight to the script, one step running
    // at a time.
    QCOMPARE(s.states.first(), QStringLiteral("rww"));
    // The second state shows the backup step running right after the controller step, with no
    // download step between them.
    QCOMPARE(s.states.at(1), QStringLiteral("drw"));
    QCOMPARE(s.states.last(), QStringLiteral("ddd"));
    // At no notification are two steps running at once.
    for (const QString& states : s.states) QVERIFY2(states.count(u'r') <= 1, qPrintable(states));
    QVERIFY(s.result().success());
    QCOMPARE(s.result().title(), QStringLiteral("Копия создана"));
    const ControllerInfo& info = *s.controller.info();
    QCOMPARE(info.backups().size(), before + 1);
    QVERIFY(info.backupLatest().startsWith(QStringLiteral("orva-gateway-manual-")));
    // The message is built from the re-probe's summary, so it must match the new info exactly.
    QCOMPARE(s.result().message(), QStringLiteral("Копий на контроллере: ") + info.backupSummary() + u'.');
    QVERIFY(s.controller.log().contains(QStringLiteral("ORVA_DONE=")));
}

void InstallerOperationsTest::backupOfAStoppedGatewayIsASuccessWithVerifyFailed() {
    // This host's gateway is installed but stopped.
    Session s(bedString(BED_STOPPED_IP));
    QVERIFY(s.ready);
    QVERIFY(s.perform(InstallerOperation::backup));
    reset(QStringLiteral("stopped"));
    QVERIFY(s.result().success());
    QCOMPARE(s.result().title(), QStringLiteral("Копия создана"));
    // The verify step fails while the result stays a success: the copy exists even though the
    // gateway is down.
    QCOMPARE(s.states.last(), QStringLiteral("ddf"));
    QCOMPARE(s.reportItems().at(10).left(35), QStringLiteral("Gateway: Установлен, но остановлен,"));
}

void InstallerOperationsTest::removeKeepsWhatTheReprobeFound() {
    Session s(bedString(BED_GATEWAY_IP));
    QVERIFY(s.ready);
    // The scan saw a gateway here; after removal only this controller's flag must turn false.
    foundByAScan(s.controller, bedString(BED_GATEWAY_IP), true);
    QVERIFY(s.perform(InstallerOperation::remove));
    reset(QStringLiteral("gateway"));
    QCOMPARE(gatewayFlags(s.controller), (QList<bool>{false, true}));
    QVERIFY(!s.controller.selected()->hasGateway());
    QVERIFY(s.result().success());
    QCOMPARE(s.result().title(), QStringLiteral("ORVA Gateway удалён"));
    QCOMPARE(s.states.last(), QStringLiteral("ddddd"));
    QVERIFY(s.controller.log().contains(QStringLiteral("ORVA_STEP=remove")));
    // The re-probe's picture: no gateway, the archive kept before the removal listed.
    QVERIFY(!s.controller.info()->gatewayInstalled());
    // The archive made before the removal is still listed by the re-probe.
    QVERIFY(s.controller.info()->backupSummary() != QStringLiteral("копий нет"));
    QCOMPARE(s.reportItems().at(10).left(23), QStringLiteral("Gateway: Не установлен,"));
    // Going back works here because the re-probe left controller info in place.
    s.controller.back(InstallerPage::controller);
    QCOMPARE(s.controller.page(), InstallerPage::controller);
}

void InstallerOperationsTest::removeWhoseReprobeFailsLeadsBackToTheCredentials() {
    Session s(bedString(BED_ARCHIVES_IP));
    QVERIFY(s.ready);
    // As soon as the wrapper reports its end, root's password changes: the re-probe is refused.
    bool changed = false;
    s.onNotify = [&] {
        // Acts once, at the first notification after the wrapper's end marker, so the operation
        // completes but the re-probe that follows is refused.
        if (changed || !s.controller.log().contains(QStringLiteral("ORVA_DONE="))) return;
        changed = true;
        onController(QStringLiteral("archives"), QStringLiteral("echo 'root:another-Pass-1' | chpasswd"));
    };
    QVERIFY(s.perform(InstallerOperation::remove));
    QVERIFY(changed);
    QVERIFY(s.result().success());
    QCOMPARE(s.result().title(), QStringLiteral("ORVA Gateway удалён"));
    QCOMPARE(s.result().message(),
             QStringLiteral("Удалён только ORVA. Wiren Board, MQTT, wb-rules и SprutHub не "
                            "тронуты, а отдельная копия осталась на контроллере."));
    // The refused re-probe leaves no controller info, yet the removal still reports success.
    QVERIFY(!s.controller.info());
    QCOMPARE(s.states.last(), QStringLiteral("ddddd"));
    const QStringList items = s.reportItems();
    const QString ip = bedString(BED_ARCHIVES_IP);
    // Without info, the report uses the IP in place of the hostname and dashes for the unknown
    // values.
    QCOMPARE(items.at(6), QStringLiteral("Контроллер: %1 (%1)").arg(ip));
    QCOMPARE(items.at(7), QStringLiteral("Модель: —"));
    QCOMPARE(items.at(10), QStringLiteral("Gateway: —, версия — ()"));
    QCOMPARE(items.at(11), QStringLiteral("MQTT: не найден"));

    s.controller.back(InstallerPage::controller);
    // With no controller info, going back lands on credentials and starts a new connection
    // attempt; its log begins with the address.
    QCOMPARE(s.controller.page(), InstallerPage::credentials);
    QVERIFY(s.controller.log().startsWith(QStringLiteral("Подключаемся к ") + ip));
    // Waits up to 20 s for that check to end, so its refused-login error can be read.
    QTRY_VERIFY_WITH_TIMEOUT(!s.controller.checking(), 20000);
    QCOMPARE(s.controller.error(),
             QStringLiteral("Контроллер не принял логин или пароль. По умолчанию это root / tulipcrane."));
    reset(QStringLiteral("archives"));
}

void InstallerOperationsTest::downloadFailures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    // Told as the maker's server's failures, never as the controller's.
    QTest::newRow("status 404") << "/status/404/install.sh"
                                << QStringLiteral("Официальный установщик недоступен (код 404).");
    QTest::newRow("empty body")
        << "/empty/install.sh"
        << QStringLiteral("Сервер ORVA прислал пустой ответ вместо установщика. Попробуй ещё раз позже.");
    QTest::newRow("not the installer")
        << "/notorva/install.sh" << QStringLiteral("С 127.0.0.1 пришёл не установщик ORVA.");
    // With the 1 s limit that downloadFailures sets, this row ends in the timeout message.
    QTest::newRow("longer than the limit") << "/slow/4/install.sh"
                                           << QStringLiteral(
                                                  "Сервер ORVA не ответил вовремя. Проверь, что компьютер "
                                                  "подключён к интернету, и попробуй ещё раз.");
    // The transport's own error text is passed through unchanged inside the message.
    QTest::newRow("redirect to plain http")
        << "/redirect/install.sh"
        << QStringLiteral(
               "Не удалось подключиться: HTTPS: 127.0.0.1:8443 redirected to an address without "
               "encryption");
}

void InstallerOperationsTest::downloadFailures() {
    QFETCH(QString, path);
    QFETCH(QString, message);
    InstallerSettings settings = bedSettings();
    settings.installerUrl = makerUrl(path);
    settings.downloadTimeout = 1s;
    Session s(bedString(BED_GATEWAY_IP), settings);
    QVERIFY(s.ready);
    // The version the check saw, kept to compare with the report's previous-version line.
    const QString checked = s.controller.info()->gatewayVersion();
    QVERIFY(s.perform(InstallerOperation::update));
    QVERIFY(!s.result().success());
    QCOMPARE(s.result().title(), failedTitle);
    QCOMPARE(s.result().message(), message);
    // The download fails "controller" and "download"; nothing after them started.
    QCOMPARE(s.states.last(), QStringLiteral("ffwww"));
    // The log is empty because nothing ran on the controller; that is also why this test needs no
    // reset.
    QCOMPARE(s.controller.log(), QString());
    // An update's report names the version it came from, after the operation's name.
    const QStringList items = s.reportItems();
    // Eighteen pieces, the last one empty: the report ends with a line break.
    QCOMPARE(items.size(), 18);
    QVERIFY2(items.at(3).startsWith(QStringLiteral("Прежняя версия: ") + checked + QStringLiteral(" (")),
             qPrintable(items.at(3)));
    QCOMPARE(items.at(17), QString());
    // The controller line is at index 7 rather than 6, because of the update's extra line.
    QCOMPARE(items.at(7),
             QStringLiteral("Контроллер: wirenboard-GW21HLTH (%1)").arg(bedString(BED_GATEWAY_IP)));
}

void InstallerOperationsTest::installerBodyForms_data() {
    QTest::addColumn<QString>("path");
    // CR LF line ends would break the script in sh; they arrive as LF.
    QTest::newRow("CR LF") << "/crlf/install.sh";
    // A body whose header names a different charset still runs as an installer.
    QTest::newRow("ISO-8859-1 named") << "/latin1/install.sh";
    QTest::newRow("no charset named") << "/nocharset/install.sh";
}

void InstallerOperationsTest::installerBodyForms() {
    QFETCH(QString, path);
    InstallerSettings settings = bedSettings();
    settings.installerUrl = makerUrl(path);
    Session s(bedString(BED_GATEWAY_IP), settings);
    QVERIFY(s.ready);
    QVERIFY(s.perform(InstallerOperation::update));
    reset(QStringLiteral("gateway"));
    QVERIFY2(s.result().success(), qPrintable(s.result().message() + u'\n' + s.controller.log()));
    // No carriage return reaches the controller's output.
    QVERIFY(!s.controller.log().contains(u'\r'));
}

void InstallerOperationsTest::failingInstaller_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("message");
    // The message is the marker's text with the surrounding blanks trimmed.
    QTest::newRow("ORVA_ERROR with blanks") << "installer-fail"
                                            << "  Нет места на диске  "
                                            << "Нет места на диске";
    // An empty error marker gives an empty message, not a generic one.
    QTest::newRow("empty ORVA_ERROR") << "installer-fail"
                                      << ""
                                      << "";
    // With no marker, the exit code alone makes up the message.
    QTest::newRow("exit without a marker") << "installer-exit"
                                           << "3"
                                           << "Операция завершилась с кодом 3.";
}

void InstallerOperationsTest::failingInstaller() {
    QFETCH(QString, file);
    QFETCH(QString, content);
    QFETCH(QString, message);
    // The switch lives in the controller's /run, so it is set before the session; the reset after
    // perform clears it.
    setSwitch(QStringLiteral("gateway"), file, content);
    Session s(bedString(BED_GATEWAY_IP));
    QVERIFY(s.ready);
    QVERIFY(s.perform(InstallerOperation::update));
    reset(QStringLiteral("gateway"));
    QVERIFY(!s.result().success());
    QCOMPARE(s.result().title(), failedTitle);
    QCOMPARE(s.result().message(), message);
    // The non-zero exit fails what was running: "apply" (and "backup" if no marker had settled it).
    QVERIFY2(s.states.last() == QStringLiteral("dddfw") || s.states.last() == QStringLiteral("ddffw"),
             qPrintable(s.states.last()));
    QVERIFY(s.controller.log().contains(QStringLiteral("ORVA_STEP=update")));
    // The result line is at index 4 because an update inserts its previous version after the
    // action.
    QCOMPARE(s.reportItems().at(4), QStringLiteral("Результат: ошибка"));
}

void InstallerOperationsTest::unhealthyAfterInstall() {
    setSwitch(QStringLiteral("factory"), QStringLiteral("installer-unhealthy"), QStringLiteral("1"));
    Session s(bedString(BED_FACTORY_IP));
    QVERIFY(s.ready);
    QVERIFY(s.perform(InstallerOperation::install));
    reset(QStringLiteral("factory"));
    QVERIFY(!s.result().success());
    QCOMPARE(s.result().title(), failedTitle);
    QCOMPARE(s.result().message(),
             QStringLiteral("Шлюз запустился, но не подключился к оборудованию. Контроллер "
                            "должен был вернуться на прошлую версию — проверь инженерный лог."));
    // Only the verify step fails; the installer itself finished.
    QCOMPARE(s.states.last(), QStringLiteral("dddf"));
    // The re-probe finds the gateway installed but unhealthy, which is what the message describes.
    QVERIFY(s.controller.info()->gatewayInstalled());
    QVERIFY(!s.controller.info()->gatewayHealthy());
}

void InstallerOperationsTest::controllerLostMidway_data() {
    QTest::addColumn<QStringList>("cut");
    QTest::addColumn<QStringList>("mend");
    // Killing needs no mending, while a link taken down has to be brought back up before the
    // reset.
    QTest::newRow("controller killed") << QStringList{QStringLiteral("kill"), QStringLiteral("gateway")}
                                       << QStringList();
    QTest::newRow("link cut") << QStringList{QStringLiteral("link"), QStringLiteral("gateway"),
                                             QStringLiteral("down")}
                              << QStringList{QStringLiteral("link"), QStringLiteral("gateway"),
                                             QStringLiteral("up")};
}

void InstallerOperationsTest::controllerLostMidway() {
    QFETCH(QStringList, cut);
    QFETCH(QStringList, mend);
    // Keeps the installer busy long enough for the cut to fall inside the operation.
    setSwitch(QStringLiteral("gateway"), QStringLiteral("installer-sleep"), QStringLiteral("60"));
    InstallerSettings settings = bedSettings();
    // The short operation limit keeps the test brief and is the 30 s the message names; the 4 s
    // probe limit keeps each reconnection attempt short.
    settings.operationTimeout = 30s;
    settings.probeRunTimeout = 4s;
    Session s(bedString(BED_GATEWAY_IP), settings);
    QVERIFY(s.ready);
    bool cutDone = false;
    s.onNotify = [&] {
        // Cuts once, as soon as the update's marker shows the installer has started on the
        // controller.
        if (cutDone || !s.controller.log().contains(QStringLiteral("ORVA_STEP=update"))) return;
        cutDone = true;
        bed(cut);
    };
    QVERIFY(s.perform(InstallerOperation::update));
    // The link is restored before the reset, which needs to reach the host.
    if (!mend.isEmpty()) bed(mend);
    reset(QStringLiteral("gateway"));
    QVERIFY(cutDone);
    // The controller was not reached again within the operation's time: its outcome is unknown, which
    // the result says, never that the update failed.
    QVERIFY(!s.result().success());
    // The outcome is unknown, not failed: no step is left running or marked failed.
    QVERIFY(!s.result().known());
    QCOMPARE(s.result().title(), QStringLiteral("Результат неизвестен"));
    QVERIFY(s.result().message().startsWith(QStringLiteral("Связь с контроллером не вернулась за 30 с")));
    // What arrived before the cut stays in the log and the report.
    QVERIFY(s.controller.log().contains(QStringLiteral("ORVA_STEP=update")));
    QVERIFY(s.result().report().endsWith(s.controller.log()));
    QVERIFY(!s.states.last().contains(u'r'));
    QVERIFY(!s.states.last().contains(u'f'));
}

void InstallerOperationsTest::reportIsSavedWholeOrNotAtAll() {
    QTemporaryDir documents;
    // Reports go to a temporary folder, so the file count below sees only this test's files.
    InstallerSettings settings = bedSettings().documentsIn(documents.path());
    settings.installerUrl = makerUrl(QStringLiteral("/status/404/install.sh"));  // a quick failed operation
    Session s(bedString(BED_GATEWAY_IP), settings);
    QVERIFY(s.ready);
    QVERIFY(s.perform(InstallerOperation::install));
    const auto saved = finish(s.controller.saveReport());
    // The outer value says the save finished; the inner one holds the saved path.
    QVERIFY(saved.value && *saved.value);
    const QString path = **saved.value;
    QVERIFY(QRegularExpression(QStringLiteral("/ORVA-отчёт-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d\\.txt$"))
                .match(path)
                .hasMatch());
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(documents.path()).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file holds the report's UTF-8 bytes and nothing else.
    QCOMPARE(QString::fromUtf8(file.readAll()), s.result().report());
    // The folder has the report and nothing half-written beside it.
    QCOMPARE(QDir(documents.path()).entryList(QDir::Files).size(), 1);

    // A folder that cannot be written gives none, and leaves no file.
    settings.platform.documentsFolder = [&]() -> std::optional<QString> {
        // The folder returned here does not exist, so the save has nowhere to write.
        return documents.path() + QStringLiteral("/missing");
    };
    Session t(bedString(BED_GATEWAY_IP), settings);
    QVERIFY(t.ready);
    QVERIFY(t.perform(InstallerOperation::install));
    const auto refused = finish(t.controller.saveReport());
    // The save finished, but it gave no path.
    QVERIFY(refused.value && !*refused.value);
    // The refused save left no file behind, not even a partial one.
    QCOMPARE(QDir(documents.path()).entryList(QDir::Files).size(), 1);

    // openGateway hands the gateway's page to the platform.
    QList<QUrl> opened;
    InstallerSettings withOpener = bedSettings();
    // The opener records each address and reports success, so no browser is involved.
    withOpener.platform.openUrl = [&](const QUrl& url) {
        opened.append(url);
        return true;
    };
    Session u(bedString(BED_GATEWAY_IP), withOpener);
    QVERIFY(u.ready);
    QCOMPARE(finish(u.controller.openGateway()).value, true);
    // The address is built from the re-probe's LAN IP and port 8088.
    QCOMPARE(opened,
             (QList<QUrl>{QUrl(QStringLiteral("http://%1:8088/").arg(u.controller.info()->lanIp()))}));
}

void InstallerOperationsTest::aCheckThatEndsDuringAnOperationChangesNothing() {
    Session s(bedString(BED_GATEWAY_IP));
    QVERIFY(s.ready);
    // The gateway's health server stops answering: every probe now waits for its 4 s health request.
    QCOMPARE(onController(QStringLiteral("gateway"), QStringLiteral("pkill -STOP -f '[h]ealth_server'")), 0);
    // A check runs in the background when the user starts a backup.
    s.controller.checkController();
    // Half a second in, the check is waiting on the stalled health request.
    QTest::qWait(500);
    QStringList pages;
    // Attached after the check began, so only pages seen from the operation's start are recorded.
    Watch watch(s.controller, [&] { pages.append(QString::number(int(s.controller.page()))); });
    const bool done = s.perform(InstallerOperation::backup);
    QTest::qWait(5000);  // past the end of the check
    // The health server resumes before the reset, so the reset finds the host responsive.
    QCOMPARE(onController(QStringLiteral("gateway"), QStringLiteral("pkill -CONT -f '[h]ealth_server'")), 0);
    reset(QStringLiteral("gateway"));

    QVERIFY(done);
    QCOMPARE(s.result().title(), QStringLiteral("Копия создана"));
    // From the start of the operation on: the running screen, then the complete one, and nothing else.
    pages.removeDuplicates();
    QCOMPARE(pages.join(u' '),
             QStringLiteral("%1 %2").arg(int(InstallerPage::running)).arg(int(InstallerPage::complete)));
    QCOMPARE(s.controller.page(), InstallerPage::complete);
    QVERIFY(!s.controller.checking());
    // The check that ended mid-operation left no error behind.
    QVERIFY(!s.controller.error());
    // The check's probe output is not in the operation's log.
    QVERIFY(!s.controller.log().contains(QStringLiteral("ORVA_PROBE=1")));
    QVERIFY(s.controller.log().contains(QStringLiteral("ORVA_DONE=")));
}

// Runs the tests with a console application and no GUI.
QTEST_GUILESS_MAIN(InstallerOperationsTest)
#include "installer_operations_test.moc"
