// The platform services the App library registers: each is set up on its own, one that is not
// available is named on the console with the reason, and the documents folder is there when used.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/platform_services.h"

class PlatformServicesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void urlOpenerWithoutGuiIsReportedAndTheFolderStillServes();
    void documentsFolder_data();
    void documentsFolder();

private:
    QTemporaryDir scratch;
    orva::PlatformServices services;
};

void PlatformServicesTest::initTestCase() {
    QVERIFY(scratch.isValid());
    qunsetenv("XDG_CONFIG_HOME");
    // This test runs without a GUI application, so the URL opener cannot be had.
    QTest::ignoreMessage(QtWarningMsg,
                         "ORVA Installer: the URL opener is not available: no GUI application is running");
    services = orva::platformServices();
}

void PlatformServicesTest::urlOpenerWithoutGuiIsReportedAndTheFolderStillServes() {
    QVERIFY(!services.openUrl);
    QVERIFY(services.documentsFolder);
}

void PlatformServicesTest::documentsFolder_data() {
    QTest::addColumn<QString>("home");
    QTest::addColumn<bool>("documentsExist");
    QTest::addColumn<bool>("served");
    QTest::newRow("fresh account without the folder") << QStringLiteral("fresh") << false << true;
    QTest::newRow("folder in place") << QStringLiteral("used") << true << true;
    QTest::newRow("folder cannot be made") << QStringLiteral("a-file/home") << false << false;
}

void PlatformServicesTest::documentsFolder() {
    QFETCH(QString, home);
    QFETCH(bool, documentsExist);
    QFETCH(bool, served);
    // "a-file" is a regular file, so nothing can be made below it (not even by root).
    QFile blocker(scratch.filePath(QStringLiteral("a-file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString homePath = scratch.filePath(home);
    const QString documents = homePath + QStringLiteral("/Documents");
    if (documentsExist) QVERIFY(QDir().mkpath(documents));
    qputenv("HOME", QFile::encodeName(homePath));

    const std::optional<QString> folder = services.documentsFolder();

    QCOMPARE(folder.has_value(), served);
    if (served) {
        QCOMPARE(*folder, documents);
        QVERIFY(QFileInfo(documents).isDir());
    }
}

QTEST_GUILESS_MAIN(PlatformServicesTest)
#include "platform_services_test.moc"
