// The embedded scripts are the files of the source tree, and the remove wrapper puts the installer text
// between its two halves unchanged, or refuses a text that would end its here-document early.
#include <QFile>
#include <QtTest>

#include "core/model/failure.h"
#include "core/remote/remote_scripts.h"

using namespace orva;

namespace {

QString sourceScript(const char* name) {
    QFile file(QStringLiteral(ORVA_SCRIPTS_DIR "/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", name);
    return QString::fromUtf8(file.readAll());
}

}  // namespace

class RemoteScriptsTest : public QObject {
    Q_OBJECT

private slots:
    void embedsTheSourceFiles();
    void wrapperHalvesKeepTheirShape();
    void wrapperIsHeadInstallerTail_data();
    void wrapperIsHeadInstallerTail();
    void refusesTextThatEndsTheHereDocument_data();
    void refusesTextThatEndsTheHereDocument();
};

void RemoteScriptsTest::embedsTheSourceFiles() {
    // The probe ends with its report of an operation's run, which shares the run's record with the run
    // control.
    QCOMPARE(RemoteScripts::probeScript(),
             sourceScript("probe.sh") + sourceScript("run_record.sh") + sourceScript("probe_run.sh"));
    QCOMPARE(RemoteScripts::runControlScript(),
             sourceScript("run_record.sh") + sourceScript("run_control.sh"));
    QCOMPARE(RemoteScripts::runLookScript(), sourceScript("run_record.sh") + sourceScript("run_look.sh"));
    QCOMPARE(RemoteScripts::backupScript(), sourceScript("backup.sh"));
    QVERIFY(RemoteScripts::probeScript().contains(QStringLiteral("echo \"ORVA_PROBE=1\"")));
    // Cyrillic texts survive the embedding as UTF-8.
    QVERIFY(
        RemoteScripts::backupScript().contains(QStringLiteral("Gateway не установлен, копировать нечего.")));
}

void RemoteScriptsTest::wrapperHalvesKeepTheirShape() {
    const QString head = sourceScript("remove_head.sh");
    const QString tail = sourceScript("remove_tail.sh");
    QVERIFY(head.endsWith(QStringLiteral("\ncat > \"$INSTALLER\" <<'ORVA_INSTALL_SCRIPT'\n")));
    QVERIFY(tail.startsWith(QStringLiteral("\nORVA_INSTALL_SCRIPT\n")));
    QVERIFY(tail.endsWith(QStringLiteral(
        "\necho \"ORVA_DONE=ORVA Gateway удалён. Отдельная копия осталась на контроллере.\"\n")));
}

void RemoteScriptsTest::wrapperIsHeadInstallerTail_data() {
    QTest::addColumn<QString>("installer");
    QTest::newRow("ordinary") << QStringLiteral("#!/bin/sh\necho ORVA\n");
    QTest::newRow("no final line ending") << QStringLiteral("echo ORVA");
    QTest::newRow("empty") << QString();
    QTest::newRow("delimiter inside a line") << QStringLiteral("echo ORVA_INSTALL_SCRIPT\n");
    QTest::newRow("delimiter with blanks") << QStringLiteral(" ORVA_INSTALL_SCRIPT\nORVA_INSTALL_SCRIPT \n");
    QTest::newRow("longer word") << QStringLiteral("ORVA_INSTALL_SCRIPTS\nxORVA_INSTALL_SCRIPT\n");
    QTest::newRow("expansions stay text") << QStringLiteral("echo \"$HOME\" `id` $(id) \\\\ '\n");
    // The shell compares the whole line with the delimiter, so a CR left on it does not end the text.
    QTest::newRow("delimiter with a CR") << QStringLiteral("echo ORVA\nORVA_INSTALL_SCRIPT\r\necho x\n");
}

void RemoteScriptsTest::wrapperIsHeadInstallerTail() {
    QFETCH(QString, installer);
    QCOMPARE(RemoteScripts::removeWrapper(installer),
             sourceScript("remove_head.sh") + installer + sourceScript("remove_tail.sh"));
}

void RemoteScriptsTest::refusesTextThatEndsTheHereDocument_data() {
    QTest::addColumn<QString>("installer");
    QTest::newRow("a line of its own") << QStringLiteral("echo ORVA\nORVA_INSTALL_SCRIPT\nrm -rf /x\n");
    QTest::newRow("first line") << QStringLiteral("ORVA_INSTALL_SCRIPT\necho ORVA\n");
    QTest::newRow("last line without ending") << QStringLiteral("echo ORVA\nORVA_INSTALL_SCRIPT");
    QTest::newRow("the whole text") << QStringLiteral("ORVA_INSTALL_SCRIPT");
    // dash drops the NUL and reads the delimiter.
    QTest::newRow("a NUL inside the delimiter")
        << QStringLiteral("echo ORVA\nORVA_INSTALL") + QChar(u'\0') + QStringLiteral("_SCRIPT\nrm -rf /x\n");
}

void RemoteScriptsTest::refusesTextThatEndsTheHereDocument() {
    QFETCH(QString, installer);
    try {
        RemoteScripts::removeWrapper(installer);
        QFAIL("the wrapper was built");
    } catch (const Failure& failure) {
        QVERIFY2(failure.text().startsWith(QStringLiteral("Bad state: ")), qPrintable(failure.text()));
        QVERIFY(failure.text().contains(QStringLiteral("нельзя безопасно передать")));
    }
}

QTEST_GUILESS_MAIN(RemoteScriptsTest)
#include "remote_scripts_test.moc"
