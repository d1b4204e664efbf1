// One whole road through the real screens against the test bed, run in its desk namespace: scan,
// tap a controller that refuses the factory password, type its password, check, install, watch the
// running screen, see the result, save the report, and go back to the list.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include "bed_controller.h"
#include "gui_support.h"
#include "ui/pages/running_page.h"
#include "ui/widgets/action_card.h"
#include "ui/widgets/button.h"
#include "ui/widgets/candidate_row.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/engineering_log.h"
#include "ui/widgets/notice.h"
#include "ui/widgets/save_report_button.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/text_label.h"

using namespace orva;
using namespace orva::test;

class WholeRoadBedTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        if (insideBed()) QCOMPARE(bed({QStringLiteral("reset"), QStringLiteral("other")}), 0);
    }
    void cleanup() {
        if (insideBed()) bed({QStringLiteral("reset"), QStringLiteral("other")});
    }
    void scanToInstalledAndBack();
};

void WholeRoadBedTest::scanToInstalledAndBack() {
    ORVA_REQUIRE_BED();
    QTemporaryDir documents;
    InstallerSettings settings = bedSettings().documentsIn(documents.path());
    OrvaInstallerApp app(settings);
    InstallerController& c = app.home()->controller();
    // The desk's only network is the bed's; the scan is held to it all the same.
    c.scanner().setPrefixSource(
        []() -> QCoro::Task<QStringList> { co_return QStringList{bedString(BED_SUBNET)}; });
    app.resize(1000, 900);
    app.show();
    QCoreApplication::processEvents();

    // Discovery: scan the bed's network and tap the controller whose password was changed.
    QTest::mouseClick(child<Button>(&app, QStringLiteral("scanButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(c.scanFinished(), 60000);
    const QString ip = bedString(BED_OTHER_IP);
    const QString name = bedString(BED_OTHER_HOSTNAME);
    // Its name may come a moment after the scan's end; the row shows it.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(c.candidates().cbegin(), c.candidates().cend(),
                                         [&](const ControllerCandidate& found) { return found.name() == name; }),
                             5000);
    redrawn();
    auto* row = child<CandidateRow>(&app, QStringLiteral("candidate:") + ip);
    QVERIFY2(row, "the bed's controller is in the list");
    QCOMPARE(child<TextLabel>(row, QStringLiteral("candidateName"))->text(),
             name + QStringLiteral(" · серийный номер OT77HR12"));
    QCOMPARE(child<TextLabel>(row, QStringLiteral("candidateStatus"))->text(),
             QStringLiteral("Отвечает по SSH"));
    QTest::mouseClick(row, Qt::LeftButton);

    // Credentials: the factory password is refused, the field is emptied; the user types the real one.
    redrawn();
    QCOMPARE(app.home()->screen()->objectName(), QStringLiteral("credentialsPage"));
    QCOMPARE(child<TextLabel>(&app, QStringLiteral("sectionTitle"))->text(),
             QStringLiteral("Вход на контроллер ") + name + QStringLiteral(" (") + ip + u')');
    QTRY_VERIFY_WITH_TIMEOUT(c.factoryPasswordRejected() && !c.checking(), 30000);
    redrawn();
    QVERIFY(!child<QWidget>(&app, QStringLiteral("errorBanner"))->isVisibleTo(&app));
    auto* password = child<TextField>(&app, QStringLiteral("passwordField"));
    QCOMPARE(password->identity(), QStringLiteral("pwd-true"));
    QCOMPARE(password->text(), QString());
    QCOMPARE(password->note()->text(), QStringLiteral("Заводской tulipcrane не подошёл"));
    password->edit()->setFocus();
    QTest::keyClicks(password->edit(), bedString(BED_OTHER_PASSWORD));
    QTest::mouseClick(child<Button>(&app, QStringLiteral("checkButton")), Qt::LeftButton);

    // Controller: no gateway yet, one card.
    QTRY_COMPARE_WITH_TIMEOUT(c.page(), InstallerPage::controller, 30000);
    redrawn();
    QCOMPARE(child<TextLabel>(&app, QStringLiteral("sectionTitle"))->text(), bedString(BED_OTHER_HOSTNAME));
    QCOMPARE(child<TextLabel>(&app, QStringLiteral("gatewayStatus"))->text(),
             QStringLiteral("Не установлен"));
    QCOMPARE(app.findChildren<ActionCard*>().size(), 1);
    QTest::mouseClick(child<ActionCard>(&app, QStringLiteral("action:install")), Qt::LeftButton);
    QCoreApplication::processEvents();
    auto* dialog = app.home()->screen()->findChild<ConfirmDialog*>();
    QVERIFY(dialog);
    QTest::mouseClick(dialog->continueButton(), Qt::LeftButton);

    // Running: the step list and the open log follow the installer.
    redrawn();
    QCOMPARE(c.page(), InstallerPage::running);
    auto* running = qobject_cast<RunningPage*>(app.home()->screen());
    QVERIFY(running);
    QTest::mouseClick(running->log()->header(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        running->log()->box()->toPlainText().contains(QStringLiteral("ORVA_STEP=install")) ||
            c.page() == InstallerPage::complete,
        60000);

    // Complete: installed, with the local page, the log closed again.
    QTRY_COMPARE_WITH_TIMEOUT(c.page(), InstallerPage::complete, 90000);
    redrawn();
    QCOMPARE(child<TextLabel>(&app, QStringLiteral("resultTitle"))->text(),
             QStringLiteral("ORVA Gateway установлен"));
    QVERIFY(child<QWidget>(&app, QStringLiteral("localPagePanel"))->isVisible());
    QCOMPARE(child<TextLabel>(&app, QStringLiteral("localUrl"))->text(), c.info()->localUrl());
    QVERIFY(!app.home()->screen()->findChild<EngineeringLog*>()->expanded());

    // Save the report.
    QTest::mouseClick(child<SaveReportButton>(&app, QStringLiteral("saveReportButton")), Qt::LeftButton);
    QTRY_VERIFY(app.home()->notice()->isVisible());
    const QStringList files = QDir(documents.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QCOMPARE(app.home()->notice()->text(),
             QStringLiteral("Отчёт сохранён: ") + documents.path() + QLatin1Char('/') + files.first());
    QFile report(documents.path() + QLatin1Char('/') + files.first());
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(report.readAll());
    QVERIFY(text.contains(QStringLiteral("Результат: успешно")));
    QVERIFY(text.contains(QStringLiteral("ORVA_STEP=install")));

    // Back to the list: the hosts stay, the typed address shows the controller.
    QTest::mouseClick(child<Button>(&app, QStringLiteral("toListButton")), Qt::LeftButton);
    redrawn();
    QCOMPARE(app.home()->screen()->objectName(), QStringLiteral("discoveryPage"));
    QVERIFY(child<CandidateRow>(&app, QStringLiteral("candidate:") + ip));
    QCOMPARE(child<TextField>(&app, QStringLiteral("addressField"))->text(), ip);
    QVERIFY(c.log().isEmpty());
    QVERIFY(c.password().isEmpty());
}

QTEST_MAIN(WholeRoadBedTest)
#include "whole_road_bed_test.moc"
