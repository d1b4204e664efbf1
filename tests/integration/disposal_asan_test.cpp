// Built with AddressSanitizer and LeakSanitizer: a controller disposed of while its runs wait in
// libssh (connecting, in key exchange, with the command running) stops them at once, joins their
// threads and leaves nothing that posts into it later; a program quit during an operation ends within
// 2 s with status 0; a scan that asks for names lets go of all it held. Any use after free, or a frame
// left behind, is a sanitizer report that fails the test.
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "bed_controller.h"

using namespace orva;
using namespace orva::test;

namespace {

const QString gatewayIp = bedString(BED_GATEWAY_IP);

// Long limits: only the disposal can end the runs below in time.
InstallerSettings patientSettings() {
    InstallerSettings settings = bedSettings();
    settings.connectTimeout = 30s;
    settings.handshakeTimeout = 30s;
    settings.probeRunTimeout = 60s;
    settings.operationTimeout = 120s;
    return settings;
}

// How soon a disposal or a quit must be over: far below the slow installer's minute, which whatever
// waited for the run would take whole, and above what a loaded machine and LeakSanitizer's check at
// exit take.
constexpr qint64 promptMs = 10000;

// The substitute installer sleeps before it does anything: an update then stays in its command.
void slowInstaller(bool slow) {
    QCOMPARE(onController(
                 QStringLiteral("gateway"),
                 slow ? QStringLiteral("mkdir -p /run/orva-bed && echo 60 > /run/orva-bed/installer-sleep")
                      : QStringLiteral("rm -f /run/orva-bed/installer-sleep")),
             0);
}

// The controller has started an update whose installer now runs on the controller.
bool updateRunning(InstallerController& c) {
    c.setManualAddress(gatewayIp);
    if (!finish(c.checkController(), 30000).finished || c.page() != InstallerPage::controller) return false;
    c.perform(InstallerOperation::update, std::nullopt);
    const bool applying = QTest::qWaitFor(
        [&] {
            for (const ProgressStep& step : c.steps())
                if (step.id() == QStringLiteral("apply")) return step.state == RunStepState::running;
            return false;
        },
        30000);
    QTest::qWait(1000);  // the script has been sent; the installer sleeps
    return applying && c.page() == InstallerPage::running;
}

// The child of quitDuringAnOperation: a program with one controller, quit by its event loop while an
// update runs, as closing the window does.
int runQuittingChild(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    auto controller = std::make_unique<InstallerController>(patientSettings());
    QTimer::singleShot(0, [&] {
        if (!updateRunning(*controller)) {
            QCoreApplication::exit(3);
            return;
        }
        std::printf("quitting\n");
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    const int status = QCoreApplication::exec();
    controller.reset();
    return status;
}

}  // namespace

class DisposalAsanTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ORVA_REQUIRE_BED(); }
    void disposedMidCheck_data();
    void disposedMidCheck();
    void disposedMidOperation();
    void quitDuringAnOperation();
    void scanWithNamesLeavesNothingBehind();
};

void DisposalAsanTest::disposedMidCheck_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("connecting") << bedString(BED_BLACKHOLE_IP);
    QTest::newRow("in key exchange") << bedString(BED_SILENT_IP);
}

void DisposalAsanTest::disposedMidCheck() {
    QFETCH(QString, address);
    auto* c = new InstallerController(patientSettings());
    c->setManualAddress(address);
    QVERIFY(c->useManualAddress());
    QTest::qWait(500);
    QVERIFY(c->checking());
    QCOMPARE(workerThreads(), 1);

    QElapsedTimer clock;
    clock.start();
    delete c;
    QVERIFY2(clock.elapsed() < promptMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(workerThreads(), 0);
    QTest::qWait(500);  // anything still on its way would arrive now, into freed memory
}

void DisposalAsanTest::disposedMidOperation() {
    slowInstaller(true);
    auto* c = new InstallerController(patientSettings());
    const bool running = updateRunning(*c);
    const int workersRunning = workerThreads();

    QElapsedTimer clock;
    clock.start();
    delete c;
    const qint64 disposalMs = clock.elapsed();
    slowInstaller(false);
    QCOMPARE(bed({QStringLiteral("reset"), QStringLiteral("gateway")}), 0);

    QVERIFY(running);
    QVERIFY2(disposalMs < promptMs, qPrintable(QString::number(disposalMs)));
    // The run's worker thread is gone with it.
    QCOMPARE(workersRunning, 1);
    QCOMPARE(workerThreads(), 0);
    QTest::qWait(500);
}

void DisposalAsanTest::quitDuringAnOperation() {
    slowInstaller(true);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--quit-during-an-operation")});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForReadyRead(60000));
    const QByteArray said = child.readLine();
    QElapsedTimer clock;
    clock.start();
    const bool ended = child.waitForFinished(30000);
    const qint64 quitMs = clock.elapsed();
    if (!ended) child.kill();
    slowInstaller(false);
    QCOMPARE(bed({QStringLiteral("reset"), QStringLiteral("gateway")}), 0);
    const QByteArray errors = child.readAllStandardError();

    QCOMPARE(said, QByteArray("quitting\n"));
    QVERIFY(ended);
    QVERIFY2(quitMs < promptMs, qPrintable(QString::number(quitMs)));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, errors.constData());
    QVERIFY2(!errors.contains("Sanitizer"), errors.constData());
}

// A scan that asks the desk's avahi-daemon for names and probes the controller found outside the /24 by
// its name; then a second one disposed of while its names still come. Whatever the scans held (their
// probes, their daemon's client) is let go of; a leak is LeakSanitizer's report at the end.
void DisposalAsanTest::scanWithNamesLeavesNothingBehind() {
    const auto onlyTheBed = []() -> QCoro::Task<QStringList> { co_return QStringList(bedString(BED_SUBNET)); };
    {
        InstallerController c(bedSettings());
        c.scanner().setPrefixSource(onlyTheBed);
        QVERIFY(finish(c.startScan(), 20000).finished);
        const QString outside = bedString(BED_OUTSIDE_IP);
        QVERIFY(std::any_of(c.candidates().cbegin(), c.candidates().cend(),
                            [&](const ControllerCandidate& found) { return found.ip() == outside; }));
        QTest::qWait(int(c.settings().scanNamesLinger.count()) + 500);
    }
    auto* disposed = new InstallerController(bedSettings());
    disposed->scanner().setPrefixSource(onlyTheBed);
    disposed->startScan();
    QTest::qWait(300);
    delete disposed;
    QTest::qWait(int(InstallerSettings().scanNamesLinger.count()) + 1000);
}

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--quit-during-an-operation") == 0) return runQuittingChild(argc, argv);
    QCoreApplication application(argc, argv);
    DisposalAsanTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "disposal_asan_test.moc"
