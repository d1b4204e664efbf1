// The real orva_installer, started on the offscreen platform with the window probe loaded: it opens
// its one window at the host's own frame, shows the discovery screen in it, and ends with status 0
// when the window is closed. The probe never presses a button, so no scan starts.
//
// ORVA_TEST_PROGRAM names another orva_installer to run (the one unpacked from the .deb).

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QMap<QString, QString> probe;  // the probe's report
    QString errors;                // the program's standard error
};

QString program() {
    const QString chosen = qEnvironmentVariable("ORVA_TEST_PROGRAM");
    return chosen.isEmpty() ? QStringLiteral(ORVA_INSTALLER_PROGRAM) : chosen;
}

}  // namespace

class OrvaInstallerTest : public QObject {
    Q_OBJECT

private slots:
    void opensTheDiscoveryScreenAndEndsWhenItsWindowCloses_data();
    void opensTheDiscoveryScreenAndEndsWhenItsWindowCloses();

private:
    Run runOnScreen(const QRect& screen);
    QTemporaryDir home;
};

// Starts the program on one offscreen screen of the given geometry and waits for it to end.
Run OrvaInstallerTest::runOnScreen(const QRect& screen) {
    const QJsonObject screenObject{{QStringLiteral("name"), QStringLiteral("test")},
                                   {QStringLiteral("x"), screen.x()},
                                   {QStringLiteral("y"), screen.y()},
                                   {QStringLiteral("width"), screen.width()},
                                   {QStringLiteral("height"), screen.height()}};
    const QString configPath = home.filePath(QStringLiteral("screens.json"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(configPath));
    // No window frame: the window's geometry is then exactly where the host put it.
    config.write(QJsonDocument(QJsonObject{{QStringLiteral("screens"), QJsonArray{screenObject}},
                                           {QStringLiteral("windowFrameMargins"), false}})
                     .toJson());
    config.close();

    // A home of its own: the program's folders are made there, not in the tester's home.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "LD_LIBRARY_PATH"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       QStringLiteral("offscreen:configfile=") + configPath);
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ORVA_WINDOW_PROBE));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program(), {});
    Run run;
    if (!process.waitForStarted(10000) || !process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        run.errors = QString::fromUtf8(process.readAllStandardError());
        return run;
    }
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    run.errors = QString::fromUtf8(process.readAllStandardError());
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n')) {
        if (!line.startsWith(QStringLiteral("probe "))) continue;
        const qsizetype equals = line.indexOf(u'=');
        run.probe.insert(line.mid(6, equals - 6), line.mid(equals + 1));
    }
    return run;
}

void OrvaInstallerTest::opensTheDiscoveryScreenAndEndsWhenItsWindowCloses_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QString>("geometry");
    QTest::newRow("large screen") << QRect(0, 0, 1920, 1080) << QStringLiteral("460,150,1000,780");
    QTest::newRow("screen away from the origin")
        << QRect(1920, 0, 2560, 1440) << QStringLiteral("2700,330,1000,780");
    QTest::newRow("screen smaller than the window") << QRect(0, 0, 800, 600) << QStringLiteral("0,0,800,600");
}

void OrvaInstallerTest::opensTheDiscoveryScreenAndEndsWhenItsWindowCloses() {
    QFETCH(QRect, screen);
    QFETCH(QString, geometry);
    QVERIFY(home.isValid());

    const Run run = runOnScreen(screen);

    QVERIFY2(run.probe.contains(QStringLiteral("done")), qPrintable(run.errors));
    QCOMPARE(run.probe.value(QStringLiteral("windows")), QStringLiteral("1"));
    QCOMPARE(run.probe.value(QStringLiteral("title")), QStringLiteral("ORVA Installer"));
    QCOMPARE(run.probe.value(QStringLiteral("icon")), QStringLiteral("drawn"));
    // The host's frame, whatever size the content asks for.
    QCOMPARE(run.probe.value(QStringLiteral("geometry")), geometry);
    QCOMPARE(run.probe.value(QStringLiteral("header")), QStringLiteral("shown"));
    QCOMPARE(run.probe.value(QStringLiteral("scan_button")), QStringLiteral("enabled"));
    // The known-hosts store lives in this folder.
    QCOMPARE(run.probe.value(QStringLiteral("app_data")),
             home.filePath(QStringLiteral(".local/share/ORVA/ORVA Installer")));
    // Both platform services were registered.
    QVERIFY2(!run.errors.contains(QStringLiteral("is not available")), qPrintable(run.errors));
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
}

QTEST_GUILESS_MAIN(OrvaInstallerTest)
#include "orva_installer_test.moc"
