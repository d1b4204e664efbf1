// The screens of an operation's run against the bed's real controllers: the controller screen that learns
// by itself, from light looks at the run's record, when a run found there ended and how; the clock after
// following a run found going on; the reports of runs read later, of an update and of a run followed
// across a cut link.

#include <QRegularExpression>
#include <QtTest>

#include "bed_controller.h"
#include "gui_support.h"
#include "ui/pages/screen.h"
#include "ui/theme.h"
#include "ui/widgets/action_card.h"
#include "ui/widgets/button.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/notice_box.h"
#include "ui/widgets/text_label.h"

using namespace orva;
using namespace orva::test;

namespace {

const QString gateway = QStringLiteral("gateway");
const QString gatewayIp = bedString(BED_GATEWAY_IP);
const QString ticking = QStringLiteral("tick 1 из");

// The bed's settings, with a look at a run's record every second.
InstallerSettings lookingSettings() {
    InstallerSettings settings = bedSettings();
    settings.operationTimeout = 120s;
    // A probe as long as the program's own: the bed's machine may be busy.
    settings.probeRunTimeout = 60s;
    settings.runLookInterval = 1s;
    return settings;
}

// The substitute installer prints TICKS ticks half a second apart, then ends with STATUS (0: as usual).
void slowInstaller(int ticks, int status = 0) {
    QString switches =
        QStringLiteral("mkdir -p /run/orva-bed && echo '%1 0.5' >/run/orva-bed/installer-ticks").arg(ticks);
    if (status != 0) switches += QStringLiteral(" && echo %1 >/run/orva-bed/installer-exit").arg(status);
    QCOMPARE(onController(gateway, switches), 0);
}

// An update of the gateway started by another program, which then closes: the run goes on by itself.
// Returns when that program started it, or an invalid time when it could not.
QDateTime updateLeftRunning() {
    auto starter = std::make_unique<InstallerController>(lookingSettings());
    starter->setManualAddress(gatewayIp);
    if (!finish(starter->checkController(), 30000).finished || starter->page() != InstallerPage::controller)
        return {};
    const QDateTime started = QDateTime::currentDateTime();
    starter->perform(InstallerOperation::update, std::nullopt);
    if (!QTest::qWaitFor([&] { return starter->log().contains(ticking); }, 30000)) return {};
    starter.reset();
    return started;
}

// The window on the gateway's controller screen, after its factory check.
std::unique_ptr<OrvaInstallerApp> onGateway() {
    auto app = std::make_unique<OrvaInstallerApp>(lookingSettings());
    app->resize(1000, 900);
    app->show();
    QApplication::setActiveWindow(app.get());
    InstallerController& c = app->home()->controller();
    c.setManualAddress(gatewayIp);
    if (!c.useManualAddress()) return app;
    (void)QTest::qWaitFor([&] { return !c.checking(); }, 30000);
    redrawn();
    return app;
}

// The "Дата:" of a report.
QDateTime dateOf(const QString& report) {
    const QString prefix = QStringLiteral("\nДата: ");
    const qsizetype at = report.indexOf(prefix);
    if (at < 0) return {};
    return QDateTime::fromString(report.mid(at + prefix.size(), 23),
                                 QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Seconds on the running screen's clock, "Идёт m:ss".
int clockSeconds(const QString& clock) {
    const QStringList parts = clock.mid(clock.indexOf(u' ') + 1).split(u':');
    int seconds = 0;
    for (const QString& part : parts) seconds = seconds * 60 + part.toInt();
    return seconds;
}

}  // namespace

class RunScreensBedTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        ORVA_REQUIRE_BED();
        QCOMPARE(bed({QStringLiteral("reset"), gateway}), 0);
    }
    void cleanup() {
        if (!insideBed()) return;
        bed({QStringLiteral("link"), gateway, QStringLiteral("up")});
        bed({QStringLiteral("reset"), gateway});
    }
    void controllerScreenLearnsThatTheRunEnded();
    void aRunThatEndedBeforeTheCheckTellsHowAndWhen();
    void followingARunClocksItsAgeOnTheController();
    void aReportTellsTheLinkDropAndTheVersionUpdatedFrom();
};

void RunScreensBedTest::controllerScreenLearnsThatTheRunEnded() {
    slowInstaller(10);
    const QDateTime started = updateLeftRunning();
    QVERIFY(started.isValid());
    auto app = onGateway();
    InstallerController& c = app->home()->controller();
    QCOMPARE(c.page(), InstallerPage::controller);
    auto* notice = child<NoticeBox>(app.get(), QStringLiteral("runNotice"));
    auto* attach = child<Button>(app.get(), QStringLiteral("attachRunButton"));
    QVERIFY(notice->isVisible());
    QVERIFY2(notice->text().startsWith(
                 QStringLiteral("На контроллере идёт операция «Обновить Gateway», начатая ")),
             qPrintable(notice->text()));
    QCOMPARE(attach->text(), QStringLiteral("Следить за операцией"));
    QVERIFY(!child<QWidget>(app.get(), QStringLiteral("actionsPanel"))->isVisible());
    const QString checked = c.log();
    // Its age counts on while it is shown.
    const QString first = notice->text();
    QTRY_VERIFY_WITH_TIMEOUT(notice->text() != first, 5000);

    // The screen learns by itself that the run ended, from looks at its record: no new check is made.
    QTRY_COMPARE_WITH_TIMEOUT(attach->text(), QStringLiteral("Показать результат"), 60000);
    const QDateTime learned = QDateTime::currentDateTime();
    QCOMPARE(c.log(), checked);
    QVERIFY2(
        notice->text().contains(QStringLiteral("закончилась операция «Обновить Gateway» — без ошибок. Её "
                                               "результат ещё не показан.")),
        qPrintable(notice->text()));
    QCOMPARE(notice->tone(), OrvaTheme::accent());
    QVERIFY(child<QWidget>(app.get(), QStringLiteral("actionsPanel"))->isVisible());
    QVERIFY(!app->findChildren<ActionCard*>().isEmpty());

    // Read a while later, the result is dated when the run ended, and says how it was followed.
    QTest::qWait(3000);
    const QDateTime shown = QDateTime::currentDateTime();
    attach->click();
    QTRY_COMPARE_WITH_TIMEOUT(c.page(), InstallerPage::complete, 60000);
    const OperationResult& result = *c.result();
    QVERIFY2(result.success(), qPrintable(result.message()));
    QCOMPARE(result.title(), QStringLiteral("Gateway обновлён"));
    const QDateTime date = dateOf(result.report());
    QVERIFY2(date.isValid() && date > started && date <= learned.addSecs(1) && date < shown.addSecs(-2),
             qPrintable(date.toString(Qt::ISODateWithMs)));
    QVERIFY(result.report().contains(
        QStringLiteral("\nСвязь: программа подключилась к операции, уже шедшей на контроллере\n")));
    QVERIFY(result.report().contains(QStringLiteral("\nПрежняя версия: неизвестна\n")));
}

void RunScreensBedTest::aRunThatEndedBeforeTheCheckTellsHowAndWhen() {
    slowInstaller(2, 3);
    const QDateTime started = updateLeftRunning();
    QVERIFY(started.isValid());
    QTRY_VERIFY_WITH_TIMEOUT(
        onController(gateway, QStringLiteral("test -f /run/orva-installer/active/status")) == 0, 30000);
    // The run ended between its start and now; its result is read five seconds later.
    const QDateTime seenEnded = QDateTime::currentDateTime();
    QTest::qWait(5000);
    auto app = onGateway();
    InstallerController& c = app->home()->controller();
    QCOMPARE(c.page(), InstallerPage::controller);
    auto* notice = child<NoticeBox>(app.get(), QStringLiteral("runNotice"));
    // The notice of the uncollected result says that it failed, and how long ago it ended.
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^\\d+ с назад на контроллере закончилась операция «Обновить Gateway» "
                                "— с ошибкой \\(код 3\\)\\. Её результат ещё не показан\\.$"))
                 .match(notice->text())
                 .hasMatch(),
             qPrintable(notice->text()));
    QCOMPARE(notice->tone(), OrvaTheme::error());
    QCOMPARE(child<Button>(app.get(), QStringLiteral("attachRunButton"))->text(),
             QStringLiteral("Показать результат"));
    child<Button>(app.get(), QStringLiteral("attachRunButton"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(c.page(), InstallerPage::complete, 60000);
    QVERIFY(!c.result()->success());
    // Dated when the run ended, not when its result was read: the controller tells how long ago in whole
    // seconds, hence the second on each side.
    const QDateTime date = dateOf(c.result()->report());
    QVERIFY2(date.isValid() && date >= started.addSecs(-1) && date <= seenEnded.addSecs(1),
             qPrintable(QStringLiteral("dated %1, started %2, seen ended %3")
                            .arg(date.toString(Qt::ISODateWithMs), started.toString(Qt::ISODateWithMs),
                                 seenEnded.toString(Qt::ISODateWithMs))));
}

void RunScreensBedTest::followingARunClocksItsAgeOnTheController() {
    slowInstaller(40);
    const QDateTime started = updateLeftRunning();
    QVERIFY(started.isValid());
    auto app = onGateway();
    InstallerController& c = app->home()->controller();
    QCOMPARE(c.page(), InstallerPage::controller);
    QVERIFY(c.info()->run() && !c.info()->run()->finished());
    const qint64 checkedAge = c.info()->run()->elapsedSeconds();
    // The screen is looked at a while before the run is followed.
    QTest::qWait(4000);
    child<Button>(app.get(), QStringLiteral("attachRunButton"))->click();
    redrawn();
    QCOMPARE(c.page(), InstallerPage::running);
    // The clock shows the run's age on the controller: the time on the controller screen counts. Both
    // ages are whole seconds read at different moments, so the clock may stand one below their sum.
    const int clock = clockSeconds(child<TextLabel>(app.get(), QStringLiteral("runClock"))->text());
    const qint64 age = started.secsTo(QDateTime::currentDateTime());
    QVERIFY2(clock >= checkedAge + 3 && clock <= age + 1,
             qPrintable(QStringLiteral("clock %1 s, %2 s at the check, %3 s since the start")
                            .arg(clock)
                            .arg(checkedAge)
                            .arg(age)));
    QTRY_COMPARE_WITH_TIMEOUT(c.page(), InstallerPage::complete, 90000);
    QVERIFY2(c.result()->success(), qPrintable(c.result()->message()));
}

void RunScreensBedTest::aReportTellsTheLinkDropAndTheVersionUpdatedFrom() {
    slowInstaller(16);
    auto app = onGateway();
    InstallerController& c = app->home()->controller();
    QCOMPARE(c.page(), InstallerPage::controller);
    const ControllerInfo before = *c.info();
    QVERIFY(!before.gatewayVersion().isEmpty());
    const QString previous =
        before.gatewayVersion() + (before.gatewayRevision().isEmpty()
                                       ? QString()
                                       : QStringLiteral(" (") + before.gatewayRevision() + u')');
    bool cut = false;
    Watch watch(c, [&] {
        if (cut || !c.log().contains(QStringLiteral("tick 3 из"))) return;
        cut = true;
        bed({QStringLiteral("link"), gateway, QStringLiteral("down")});
        QTimer::singleShot(5000, [] { bed({QStringLiteral("link"), gateway, QStringLiteral("up")}); });
    });
    QTest::mouseClick(child<ActionCard>(app.get(), QStringLiteral("action:update")), Qt::LeftButton);
    QCoreApplication::processEvents();
    auto* dialog = app->home()->screen()->findChild<ConfirmDialog*>();
    QVERIFY(dialog);
    QTest::mouseClick(dialog->continueButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(c.page(), InstallerPage::complete, 150000);
    const QDateTime shown = QDateTime::currentDateTime();
    QVERIFY(cut);
    const OperationResult& result = *c.result();
    QVERIFY2(result.success(), qPrintable(result.message()));
    const QStringList items = result.report().split(u'\n');
    QCOMPARE(items.at(2), QStringLiteral("Действие: Обновить Gateway"));
    QCOMPARE(items.at(3), QStringLiteral("Прежняя версия: ") + previous);
    QCOMPARE(
        items.at(6),
        QStringLiteral("Связь: прерывалась 1 раз во время операции, операция шла дальше на контроллере"));
    const QDateTime date = dateOf(result.report());
    QVERIFY2(date.isValid() && date <= shown && date.secsTo(shown) < 30,
             qPrintable(date.toString(Qt::ISODateWithMs)));
}

QTEST_MAIN(RunScreensBedTest)
#include "run_screens_bed_test.moc"
