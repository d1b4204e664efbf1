// The real orva_installer, started on the offscreen platform with the window probe loaded: it opens
// its one window at the host's own frame, shows the discovery screen in it, and ends with status 0
// when the window is closed. The probe never presses a button, so no scan starts. Before any window,
// it answers its command line, and without a display it says so and ends.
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
    QString output;                // the program's standard output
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
    void answersItsCommandLineAndAMissingDisplay_data();
    void answersItsCommandLineAndAMissingDisplay();

private:
    Run runOnScreen(const QRect& screen);
    Run run(const QStringList& arguments, const QStringList& assignments);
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

    return run({}, {QStringLiteral("QT_QPA_PLATFORM=offscreen:configfile=") + configPath});
}

// Starts the program with the arguments and waits for it to end. Its environment has no display and no
// platform but for the assignments (NAME=VALUE) given.
Run OrvaInstallerTest::run(const QStringList& arguments, const QStringList& assignments) {
    // A home of its own: the program's folders are made there, not in the tester's home.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "LD_LIBRARY_PATH",
                             "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ORVA_WINDOW_PROBE));
    for (const QString& assignment : assignments) {
        const qsizetype equals = assignment.indexOf(u'=');
        environment.insert(assignment.left(equals), assignment.mid(equals + 1));
    }

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program(), arguments);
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
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    for (const QString& line : run.output.split(u'\n')) {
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

void OrvaInstallerTest::answersItsCommandLineAndAMissingDisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("assignments");  // over an environment without display and platform
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("output");  // texts the standard output has
    QTest::addColumn<QStringList>("errors");  // texts the standard error has
    const QString version = QStringLiteral("ORVA Installer " ORVA_VERSION "\n");
    // The usage names the program as it was started.
    const QStringList usage{QStringLiteral("Usage: ") + program() + QStringLiteral(" [options]"),
                            QStringLiteral("-h, --help"), QStringLiteral("-v, --version")};
    const QStringList offscreen{QStringLiteral("QT_QPA_PLATFORM=offscreen")};
    const QStringList noSession{
        QStringLiteral("ORVA Installer нужен графический сеанс: запустите программу на рабочем столе.\n"),
        QStringLiteral("ORVA Installer needs a graphical session: start it on a desktop.\n")};

    QTest::newRow("--help with a display")
        << QStringList{QStringLiteral("--help")} << offscreen << 0 << usage << QStringList();
    QTest::newRow("--help without a display")
        << QStringList{QStringLiteral("--help")} << QStringList() << 0 << usage << QStringList();
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << QStringList() << 0 << usage << QStringList();
    QTest::newRow("--version with a display") << QStringList{QStringLiteral("--version")} << offscreen << 0
                                              << QStringList{version} << QStringList();
    QTest::newRow("--version without a display") << QStringList{QStringLiteral("--version")} << QStringList()
                                                 << 0 << QStringList{version} << QStringList();
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--scan-now")} << offscreen << 2
                                    << QStringList()
                                    << (QStringList{QStringLiteral("Unknown option 'scan-now'.")} + usage);
    QTest::newRow("unknown option without a display")
        << QStringList{QStringLiteral("-x")} << QStringList() << 2 << QStringList()
        << (QStringList{QStringLiteral("Unknown option 'x'.")} + usage);
    QTest::newRow("stray argument") << QStringList{QStringLiteral("10.0.0.1")} << offscreen << 2
                                    << QStringList() << (QStringList{QStringLiteral("'10.0.0.1'")} + usage);
    QTest::newRow("no display") << QStringList() << QStringList() << 1 << QStringList() << noSession;
    QTest::newRow("display variables empty")
        << QStringList()
        << QStringList{QStringLiteral("DISPLAY="), QStringLiteral("WAYLAND_DISPLAY="),
                       QStringLiteral("QT_QPA_PLATFORM=")}
        << 1 << QStringList() << noSession;
    // Qt's own options reach the application object: the platform named here opens the window, and a
    // session manager's restart with -session is taken.
    QTest::newRow("Qt's own options")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-session"),
                       QStringLiteral("restored-1")}
        << QStringList() << 0 << QStringList{QStringLiteral("probe done")} << QStringList();
}

void OrvaInstallerTest::answersItsCommandLineAndAMissingDisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, assignments);
    QFETCH(int, status);
    QFETCH(QStringList, output);
    QFETCH(QStringList, errors);
    QVERIFY(home.isValid());

    const Run run = this->run(arguments, assignments);

    // Ended by itself, not by a signal (Qt's abort without a display would be one, with a core dump).
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, status);
    for (const QString& text : output) QVERIFY2(run.output.contains(text), qPrintable(run.output));
    for (const QString& text : errors) QVERIFY2(run.errors.contains(text), qPrintable(run.errors));
    // No window for an answer or a refusal, and an error goes to standard error only.
    if (!output.contains(QStringLiteral("probe done"))) QVERIFY(!run.probe.contains(QStringLiteral("done")));
    if (status == 2) QVERIFY2(run.output.isEmpty(), qPrintable(run.output));
}

QTEST_GUILESS_MAIN(OrvaInstallerTest)
#include "orva_installer_test.moc"
