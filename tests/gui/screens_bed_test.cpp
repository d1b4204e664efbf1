// What the screens say about real controllers of the test bed: a Linux host that is no Wiren Board, a
// changed host key with both fingerprints as OpenSSH prints them, a refused password of the user's
// own, the restore chooser over broken archives, and the result screens after a restore, a backup
// and a removal.

#include <QFile>
#include <QProcess>
#include <QtTest>

#include "bed_controller.h"
#include "gui_support.h"
#include "ui/pages/complete_page.h"
#include "ui/pages/credentials_page.h"
#include "ui/widgets/action_card.h"
#include "ui/widgets/backup_row.h"
#include "ui/widgets/button.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/engineering_log.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/text_label.h"

using namespace orva;
using namespace orva::test;

namespace {

// The app on the bed's settings, shown; nothing checked yet.
std::unique_ptr<OrvaInstallerApp> bedApp() {
    auto app = std::make_unique<OrvaInstallerApp>(bedSettings());
    app->resize(1000, 900);
    app->show();
    QCoreApplication::processEvents();
    return app;
}

// Types the address and waits for the factory attempt to end.
void enter(OrvaInstallerApp& app, const QString& ip) {
    InstallerController& c = app.home()->controller();
    c.setManualAddress(ip);
    QVERIFY(c.useManualAddress());
    QTRY_VERIFY_WITH_TIMEOUT(!c.checking(), 30000);
    redrawn();
}

QString text(const QWidget* root, const char* name) {
    auto* label = child<TextLabel>(root, QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// The controller's host key as `ssh-keygen -l` prints it: SHA256:….
QString bedKeyFingerprint(const QString& controller) {
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"),
                 {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"), QStringLiteral("-f"),
                  bedStateDir() + QStringLiteral("/ctl/") + controller +
                      QStringLiteral("/keys/ssh_host_ed25519_key.pub")});
    keygen.waitForFinished(30000);
    return QString::fromLatin1(keygen.readAllStandardOutput().split(' ').value(1));
}

// Confirms the card's operation (choosing the backup row given for a restore) and waits for the result.
void perform(OrvaInstallerApp& app, const char* card, int backupRow = 0) {
    InstallerController& c = app.home()->controller();
    QTest::mouseClick(child<ActionCard>(&app, QStringLiteral("action:") + QLatin1String(card)),
                      Qt::LeftButton);
    QCoreApplication::processEvents();
    auto* dialog = app.home()->screen()->findChild<ConfirmDialog*>();
    QVERIFY(dialog);
    if (backupRow > 0) QTest::mouseClick(dialog->rows().at(backupRow), Qt::LeftButton);
    QTest::mouseClick(dialog->continueButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(c.page(), InstallerPage::complete, 90000);
    redrawn();
}

}  // namespace

class ScreensBedTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        if (!insideBed()) return;
        for (const char* name : {"gateway", "other"}) bed({QStringLiteral("reset"), QLatin1String(name)});
    }
    void linuxHostIsNoWirenBoard();
    void changedKeyShowsBothFingerprints();
    void ownPasswordRefused();
    void restoreChooserOverBrokenArchives();
    void resultsAfterRestoreBackupAndRemoval();
};

void ScreensBedTest::linuxHostIsNoWirenBoard() {
    ORVA_REQUIRE_BED();
    auto app = bedApp();
    enter(*app, bedString(BED_LINUX_IP));
    QCOMPARE(app->home()->controller().page(), InstallerPage::controller);
    QCOMPARE(text(app.get(), "sectionTitle"), QStringLiteral("homeserver"));
    auto* notice = child<QWidget>(app.get(), QStringLiteral("notWbNotice"));
    QVERIFY(notice->isVisible());
    QCOMPARE(text(notice, "noticeBoxText"),
             QStringLiteral("Это не контроллер Wiren Board: ORVA Gateway ставится только на них."));
    QCOMPARE(text(app.get(), "factWbVersion"), QStringLiteral("—"));
    QVERIFY(app->findChildren<ActionCard*>().isEmpty());
    QVERIFY(!child<QWidget>(app.get(), QStringLiteral("cloudLine"))->isVisible());
}

void ScreensBedTest::changedKeyShowsBothFingerprints() {
    ORVA_REQUIRE_BED();
    auto app = bedApp();
    InstallerController& c = app->home()->controller();
    const QString ip = bedString(BED_REKEY_IP);
    enter(*app, ip);
    QCOMPARE(c.page(), InstallerPage::controller);
    const QString recorded = bedKeyFingerprint(QStringLiteral("rekey"));
    QVERIFY(recorded.startsWith(QStringLiteral("SHA256:")));

    QTest::mouseClick(child<Button>(app.get(), QStringLiteral("toListButton")), Qt::LeftButton);
    QCOMPARE(bed({QStringLiteral("rekey"), QStringLiteral("rekey")}), 0);
    const QString presented = bedKeyFingerprint(QStringLiteral("rekey"));
    QVERIFY(presented.startsWith(QStringLiteral("SHA256:")) && presented != recorded);
    enter(*app, ip);

    QCOMPARE(c.page(), InstallerPage::credentials);
    QVERIFY(c.hostKeyChanged());
    auto* block = child<QWidget>(app.get(), QStringLiteral("hostKeyBlock"));
    QVERIFY(block->isVisible());
    QCOMPARE(text(block, "recordedKey"), recorded);
    QCOMPARE(text(block, "presentedKey"), presented);

    // Forgotten and checked again: the new key is the one on record, no warning left.
    QTest::mouseClick(child<Button>(block, QStringLiteral("forgetHostKeyButton")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(c.page(), InstallerPage::controller, 30000);
    QVERIFY(!c.hostKeyChanged());
}

void ScreensBedTest::ownPasswordRefused() {
    ORVA_REQUIRE_BED();
    auto app = bedApp();
    InstallerController& c = app->home()->controller();
    enter(*app, bedString(BED_OTHER_IP));
    QVERIFY(c.factoryPasswordRejected());
    auto* page = qobject_cast<CredentialsPage*>(app->home()->screen());
    QVERIFY(page);
    // The refused factory attempt is a failed check: its log is there to read.
    QVERIFY(page->log()->isVisible());
    page->log()->setExpanded(true);
    QVERIFY(page->log()->box()->toPlainText().contains(
        QStringLiteral("Заводской пароль не подошёл — нужен свой.")));

    TextField* password = page->passwordField();
    password->edit()->setFocus();
    QTest::keyClicks(password->edit(), QStringLiteral("not-the-password"));
    QTest::mouseClick(child<Button>(app.get(), QStringLiteral("checkButton")), Qt::LeftButton);
    const QString refused = text(app.get(), "sectionExplanation");
    redrawn();
    if (c.checking()) QCOMPARE(text(app.get(), "sectionExplanation"), refused);
    QTRY_VERIFY_WITH_TIMEOUT(!c.checking(), 30000);
    redrawn();
    // The user's own password was refused: no word of the factory log-in.
    QCOMPARE(text(app.get(), "errorText"), QStringLiteral("Контроллер не принял логин или пароль."));
    QVERIFY(page->log()->isVisible());
    QTRY_VERIFY(page->log()->box()->toPlainText().startsWith(QStringLiteral("Подключаемся к ")));

    // The right one gets in.
    password->edit()->selectAll();
    QTest::keyClicks(password->edit(), bedString(BED_OTHER_PASSWORD));
    QTest::keyClick(password->edit(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(c.page(), InstallerPage::controller, 30000);
}

void ScreensBedTest::restoreChooserOverBrokenArchives() {
    ORVA_REQUIRE_BED();
    auto app = bedApp();
    enter(*app, bedString(BED_ARCHIVES_IP));
    QCOMPARE(app->home()->controller().page(), InstallerPage::controller);
    // 25 archives, three of them under 1 KiB, and the one from before a removal.
    QCOMPARE(app->home()->controller().info()->backupCount(), 23);
    QTest::mouseClick(child<ActionCard>(app.get(), QStringLiteral("action:restore")), Qt::LeftButton);
    QCoreApplication::processEvents();
    auto* dialog = app->home()->screen()->findChild<ConfirmDialog*>();
    QVERIFY(dialog);
    // The 20 newest and the before-removal archive; two of the newest are broken and come last.
    const QList<BackupRow*> rows = dialog->rows();
    QCOMPARE(rows.size(), 21);
    QCOMPARE(rows.at(18)->name(), QStringLiteral("orva-gateway-before-remove.tgz"));
    for (int i = 0; i < rows.size(); ++i) {
        const QString file = text(rows.at(i), "backupFile");
        const bool broken = i >= 19;
        QCOMPARE(file.endsWith(QStringLiteral(" КБ · повреждена или пуста")), broken);
        if (!broken)
            QVERIFY2(file.endsWith(QStringLiteral(" МБ")) || file.endsWith(QStringLiteral(" КБ")),
                     qPrintable(file));
    }
    QCOMPARE(rows.at(19)->name(), QStringLiteral("orva-gateway-manual-20261124-120000.tgz"));
    QCOMPARE(rows.at(20)->name(), QStringLiteral("orva-gateway-manual-20261111-120000.tgz"));
    QVERIFY(rows.at(0)->chosen());
    QCOMPARE(rows.at(0)->name(), QStringLiteral("orva-gateway-manual-20261125-120000.tgz"));
    dialog->reject();
}

void ScreensBedTest::resultsAfterRestoreBackupAndRemoval() {
    ORVA_REQUIRE_BED();
    auto app = bedApp();
    InstallerController& c = app->home()->controller();
    enter(*app, bedString(BED_GATEWAY_IP));
    QCOMPARE(c.page(), InstallerPage::controller);
    QVERIFY(c.info()->backups().size() >= 2);
    const QString chosen = restoreOrder(c.info()->backups()).at(1).name();

    // A restore: the report names the archive chosen; the gateway waits for its owner.
    perform(*app, "restore", 1);
    QVERIFY2(c.result()->success(), qPrintable(c.result()->message()));
    const QStringList items = c.result()->report().split(u'\n');
    QCOMPARE(items.at(2), QStringLiteral("Действие: Восстановить из копии"));
    QCOMPARE(items.at(3), QStringLiteral("Копия: ") + chosen);
    QCOMPARE(items.at(4), QStringLiteral("Результат: успешно"));
    QVERIFY(child<QWidget>(app.get(), QStringLiteral("localPagePanel"))->isVisible());

    // A manual backup: the home has its owner already.
    QTest::mouseClick(child<Button>(app.get(), QStringLiteral("toControllerButton")), Qt::LeftButton);
    redrawn();
    perform(*app, "backup");
    QVERIFY2(c.result()->success(), qPrintable(c.result()->message()));
    QCOMPARE(c.result()->report().split(u'\n').at(3), QStringLiteral("Результат: успешно"));
    QVERIFY(!child<QWidget>(app.get(), QStringLiteral("localPagePanel"))->isVisible());

    // A removal: no gateway to register with.
    QTest::mouseClick(child<Button>(app.get(), QStringLiteral("toControllerButton")), Qt::LeftButton);
    redrawn();
    perform(*app, "remove");
    QVERIFY2(c.result()->success(), qPrintable(c.result()->message()));
    QVERIFY(c.info());
    QVERIFY(!child<QWidget>(app.get(), QStringLiteral("localPagePanel"))->isVisible());
}

QTEST_MAIN(ScreensBedTest)
#include "screens_bed_test.moc"
