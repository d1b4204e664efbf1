// The screens of an operation that runs on the controller by itself: the running screen's clock and
// its notice while the link is down, the controller screen's notice of a run found there, and the
// question asked when the window is closed during an operation.

#include <QtTest>

#include "gui_support.h"
#include "ui/pages/screen.h"
#include "ui/theme.h"
#include "ui/widgets/action_card.h"
#include "ui/widgets/button.h"
#include "ui/widgets/close_question.h"
#include "ui/widgets/icon_view.h"
#include "ui/widgets/notice_box.h"
#include "ui/widgets/text_label.h"

using namespace orva;
using namespace orva::test;

namespace {

std::unique_ptr<OrvaInstallerApp> running(qint64 startedAgo, qint64 quiet, bool linkLost) {
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    Fixture::setOperation(c, InstallerOperation::update);
    Fixture::setSteps(c, InstallerController::_stepsFor(InstallerOperation::update));
    Fixture::setOperationTimes(c, startedAgo, quiet);
    Fixture::setLinkLost(c, linkLost);
    Fixture::setPage(c, InstallerPage::running);
    notified(c);
    return app;
}

std::unique_ptr<OrvaInstallerApp> onControllerWith(const std::optional<ControllerRun>& run) {
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    Fixture::Info info;
    info.run = run;
    Fixture::setInfo(c, info.build());
    Fixture::setPage(c, InstallerPage::controller);
    notified(c);
    return app;
}

ControllerRun runOf(bool finished, qint64 exitCode = 0, std::optional<qint64> endedAgo = std::nullopt) {
    const QDateTime now = QDateTime::currentDateTime();
    return ControllerRun(InstallerOperation::update, finished, finished ? exitCode : -1, 200,
                         now.addSecs(-200), QStringLiteral("0123456789abcdef0123456789abcdef"), std::nullopt,
                         endedAgo ? std::optional<QDateTime>(now.addSecs(-*endedAgo)) : std::nullopt);
}

QString labelText(const QWidget* root, const char* name) {
    return child<TextLabel>(root, QString::fromLatin1(name))->text();
}

// Answers the close question with `button` as soon as it shows, and notes in `shown` that it did.
void answerCloseQuestion(const char* button, bool* shown) {
    *shown = false;
    QTimer::singleShot(0, [button, shown] {
        auto* question = qobject_cast<CloseQuestion*>(QApplication::activeModalWidget());
        if (!question) return;
        *shown = true;
        QCOMPARE(child<TextLabel>(question, QStringLiteral("closeQuestionText"))->text(), CloseQuestion::text());
        if (QLatin1String(button) == QLatin1String("escape")) {
            QTest::keyClick(question, Qt::Key_Escape);
        } else {
            child<Button>(question, QString::fromLatin1(button))->click();
        }
    });
}

}  // namespace

class OperationRunScreensTest : public QObject {
    Q_OBJECT
private slots:
    void runningClock_data();
    void runningClock();
    void runningClockMovesOnWithoutNotifications();
    void controllerScreenTellsARunFoundThere_data();
    void controllerScreenTellsARunFoundThere();
    void runNoticeAgeCountsOn();
    void runNoticeFollowsTheLook();
    void followingARunClocksItsAgeOnTheController();
    void anUnknownOutcomeIsToldAsAWarning_data();
    void anUnknownOutcomeIsToldAsAWarning();
    void closingDuringAnOperationAsksFirst();
};

void OperationRunScreensTest::runningClock_data() {
    QTest::addColumn<qint64>("startedAgo");
    QTest::addColumn<qint64>("quiet");
    QTest::addColumn<bool>("linkLost");
    QTest::addColumn<QString>("clock");
    QTest::newRow("output a moment ago") << qint64(65) << qint64(5) << false << QStringLiteral("Идёт 1:05");
    QTest::newRow("quiet just under the bound") << qint64(65) << qint64(19) << false << QStringLiteral("Идёт 1:05");
    QTest::newRow("quiet for 25 s")
        << qint64(65) << qint64(25) << false << QStringLiteral("Идёт 1:05 · контроллер молчит 0:25");
    QTest::newRow("over an hour") << qint64(3725) << qint64(0) << false << QStringLiteral("Идёт 1:02:05");
    // The link's notice says how long ago the last output came; the clock does not say it twice.
    QTest::newRow("link down") << qint64(65) << qint64(25) << true << QStringLiteral("Идёт 1:05");
}

void OperationRunScreensTest::runningClock() {
    QFETCH(qint64, startedAgo);
    QFETCH(qint64, quiet);
    QFETCH(bool, linkLost);
    QFETCH(QString, clock);
    auto app = running(startedAgo, quiet, linkLost);
    QCOMPARE(labelText(app.get(), "runClock"), clock);
    auto* notice = child<NoticeBox>(app.get(), QStringLiteral("linkLostNotice"));
    QCOMPARE(notice->isVisible(), linkLost);
    if (!linkLost) return;
    QCOMPARE(notice->text(), QStringLiteral("Связь с контроллером прервалась. Операция продолжается на "
                                            "контроллере — переподключаемся…"));
    QCOMPARE(labelText(app.get(), "lastOutputAgo"), QStringLiteral("Последний вывод — 25 с назад."));
}

void OperationRunScreensTest::runningClockMovesOnWithoutNotifications() {
    auto app = running(0, 0, false);
    QCOMPARE(labelText(app.get(), "runClock"), QStringLiteral("Идёт 0:00"));
    // Nothing notifies: the screen's own second keeps the clock going.
    QTRY_COMPARE_WITH_TIMEOUT(labelText(app.get(), "runClock"), QStringLiteral("Идёт 0:01"), 5000);
}

void OperationRunScreensTest::controllerScreenTellsARunFoundThere_data() {
    QTest::addColumn<bool>("finished");
    QTest::addColumn<qint64>("exitCode");
    QTest::addColumn<qint64>("endedAgo");  // -1: the run told no end
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QColor>("tone");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("cards");
    QTest::newRow("going on") << false << qint64(-1) << qint64(-1)
                              << QStringLiteral(
                                     "На контроллере идёт операция «Обновить Gateway», начатая 3 мин "
                                     "20 с назад. Новую операцию можно начать, когда она закончится.")
                              << OrvaTheme::attention() << QStringLiteral("Следить за операцией") << false;
    // A result read later says whether the run succeeded, and when it ended.
    QTest::newRow("ended well, result not seen")
        << true << qint64(0) << qint64(180)
        << QStringLiteral(
               "3 мин назад на контроллере закончилась операция «Обновить Gateway» — без ошибок. Её "
               "результат ещё не показан.")
        << OrvaTheme::accent() << QStringLiteral("Показать результат") << true;
    QTest::newRow("ended with an error, result not seen")
        << true << qint64(3) << qint64(65)
        << QStringLiteral(
               "1 мин 5 с назад на контроллере закончилась операция «Обновить Gateway» — с ошибкой (код "
               "3). Её результат ещё не показан.")
        << OrvaTheme::error() << QStringLiteral("Показать результат") << true;
    QTest::newRow("broken off without a status")
        << true << qint64(-1) << qint64(-1)
        << QStringLiteral(
               "На контроллере закончилась операция «Обновить Gateway» — она прервалась, не сообщив "
               "итог. Её результат ещё не показан.")
        << OrvaTheme::attention() << QStringLiteral("Показать результат") << true;
}

void OperationRunScreensTest::controllerScreenTellsARunFoundThere() {
    QFETCH(bool, finished);
    QFETCH(qint64, exitCode);
    QFETCH(qint64, endedAgo);
    QFETCH(QString, notice);
    QFETCH(QColor, tone);
    QFETCH(QString, button);
    QFETCH(bool, cards);
    auto app = onControllerWith(
        runOf(finished, exitCode, endedAgo >= 0 ? std::optional<qint64>(endedAgo) : std::nullopt));
    auto* box = child<NoticeBox>(app.get(), QStringLiteral("runNotice"));
    QVERIFY(box->isVisible());
    QCOMPARE(box->text(), notice);
    QCOMPARE(box->tone(), tone);
    QCOMPARE(child<IconView>(box, QStringLiteral("noticeBoxIcon"))->color(), tone);
    auto* attach = child<Button>(app.get(), QStringLiteral("attachRunButton"));
    QVERIFY(attach->isVisible());
    QCOMPARE(attach->text(), button);
    // While a run goes on, nothing can start a second one.
    QCOMPARE(child<QWidget>(app.get(), QStringLiteral("actionsPanel"))->isVisible(), cards);
    QCOMPARE(app->findChildren<ActionCard*>().isEmpty(), !cards);

    // The button follows the run: the running screen of the run's operation.
    attach->click();
    redrawn();
    InstallerController& c = app->home()->controller();
    QCOMPARE(c.page(), InstallerPage::running);
    QCOMPARE(c.operation(), InstallerOperation::update);

    // Without a run there is no notice.
    auto plain = onControllerWith(std::nullopt);
    QVERIFY(!child<NoticeBox>(plain.get(), QStringLiteral("runNotice"))->isVisible());
}

void OperationRunScreensTest::runNoticeAgeCountsOn() {
    auto app = onControllerWith(runOf(false));
    auto* box = child<NoticeBox>(app.get(), QStringLiteral("runNotice"));
    QVERIFY(box->text().contains(QStringLiteral("начатая 3 мин 20 с назад")));
    // Nothing notifies: the notice's own second moves its age on (by more than one second at a time
    // when a busy machine holds the event loop back).
    const QRegularExpression later(QStringLiteral("начатая 3 мин 2[1-9] с назад"));
    QTRY_VERIFY_WITH_TIMEOUT(later.match(box->text()).hasMatch(), 5000);
}

void OperationRunScreensTest::runNoticeFollowsTheLook() {
    // A look at the run's record that finds it ended: the notice says how, and the operations come back.
    auto app = onControllerWith(runOf(false));
    InstallerController& c = app->home()->controller();
    QWidget* screen = app->home()->screen();
    QVERIFY(!child<QWidget>(app.get(), QStringLiteral("actionsPanel"))->isVisible());
    Fixture::setInfo(c, c.info()->withRun(runOf(true, 0, 4)));
    notified(c);
    QCOMPARE(app->home()->screen(), screen);
    auto* box = child<NoticeBox>(app.get(), QStringLiteral("runNotice"));
    QVERIFY2(box->text().startsWith(
                 QStringLiteral("4 с назад на контроллере закончилась операция «Обновить Gateway» "
                                "— без ошибок.")),
             qPrintable(box->text()));
    QCOMPARE(child<Button>(app.get(), QStringLiteral("attachRunButton"))->text(),
             QStringLiteral("Показать результат"));
    QVERIFY(child<QWidget>(app.get(), QStringLiteral("actionsPanel"))->isVisible());
    // Its age counts on too.
    QTRY_VERIFY_WITH_TIMEOUT(box->text().startsWith(QStringLiteral("5 с назад")), 5000);
    // A look that finds the record gone takes the notice away.
    Fixture::setInfo(c, c.info()->withRun(std::nullopt));
    notified(c);
    QVERIFY(!box->isVisible());
}

void OperationRunScreensTest::followingARunClocksItsAgeOnTheController() {
    // The probe saw the run 200 s old; the screen was shown 30 s more before "Следить за операцией".
    const QDateTime now = QDateTime::currentDateTime();
    auto app = onControllerWith(ControllerRun(InstallerOperation::update, false, -1, 200, now.addSecs(-230),
                                              QStringLiteral("0123456789abcdef0123456789abcdef")));
    child<Button>(app.get(), QStringLiteral("attachRunButton"))->click();
    redrawn();
    QCOMPARE(app->home()->controller().page(), InstallerPage::running);
    const QString clock = labelText(app.get(), "runClock");
    QVERIFY2(clock == QStringLiteral("Идёт 3:50") || clock == QStringLiteral("Идёт 3:51"), qPrintable(clock));
}

void OperationRunScreensTest::anUnknownOutcomeIsToldAsAWarning_data() {
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QColor>("tone");
    QTest::newRow("success") << true << true << OrvaTheme::accent();
    QTest::newRow("failure") << false << true << OrvaTheme::error();
    QTest::newRow("outcome unknown") << false << false << OrvaTheme::attention();
}

void OperationRunScreensTest::anUnknownOutcomeIsToldAsAWarning() {
    QFETCH(bool, success);
    QFETCH(bool, known);
    QFETCH(QColor, tone);
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    Fixture::setOperation(c, InstallerOperation::update);
    Fixture::setResult(c, OperationResult(success, QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("r"), known));
    Fixture::setPage(c, InstallerPage::complete);
    notified(c);
    QCOMPARE(child<IconView>(app.get(), QStringLiteral("resultIcon"))->color(), tone);
}

void OperationRunScreensTest::closingDuringAnOperationAsksFirst() {
    auto app = running(30, 0, false);
    QWidget& window = *app;
    new CloseGuard([&c = app->home()->controller()] { return c.page(); }, &window);
    bool shown = false;

    // Escape and "Не закрывать" keep the window.
    answerCloseQuestion("escape", &shown);
    QVERIFY(!window.close());
    QVERIFY(shown);
    QVERIFY(window.isVisible());
    answerCloseQuestion("keepOpenButton", &shown);
    QVERIFY(!window.close());
    QVERIFY(shown);
    QVERIFY(window.isVisible());
    // "Закрыть" closes it.
    answerCloseQuestion("closeAnywayButton", &shown);
    QVERIFY(window.close());
    QVERIFY(shown);

    // With no operation running the window closes without a question.
    auto done = showApp();
    new CloseGuard([&c = done->home()->controller()] { return c.page(); }, done.get());
    answerCloseQuestion("keepOpenButton", &shown);
    QVERIFY(done->close());
    QVERIFY(!shown);
}

QTEST_MAIN(OperationRunScreensTest)
#include "operation_run_screens_test.moc"
