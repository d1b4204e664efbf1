// Host key pins against the bed's real sshd, on real (and deliberately small or broken) file systems:
// a key is accepted only once its whole line is on the disk, a known-hosts file that cannot be kept
// stops the connection before the password goes and tells the user which folder, and a new key always
// starts a line of its own.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "bed_controller.h"
#include "core/ssh/known_hosts.h"
#include "core/ssh/ssh_runner.h"
#include "small_disk.h"

using namespace orva;
using namespace orva::test;

namespace {

const QString factoryIp = bedString(BED_FACTORY_IP);
const QString factoryPassword = bedString(BED_FACTORY_PASSWORD);
const QString sshdLog = bedStateDir() + QStringLiteral("/ctl/factory/sshd.log");

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// ssh-keygen -F: true when the file holds a line for the host.
bool keygenFinds(const QString& path, const QString& host) {
    QProcess process;
    process.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-F"), host, QStringLiteral("-f"), path});
    process.waitForFinished(30000);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// One run of `hostname` on the factory controller with the given known-hosts file.
struct PinnedRun {
    std::optional<SshResult> result;
    QString failure;
    QString friendly;
    bool authFailure = false;
    bool sshdSawAPassword = false;
};

PinnedRun runWith(const QString& knownHosts) {
    const qsizetype logBefore = readAll(sshdLog).size();
    SshRunner runner(bedRunnerLimits(), knownHosts);
    PinnedRun out;
    auto done = std::make_shared<bool>(false);
    [](SshRunner& r, PinnedRun& o, std::shared_ptr<bool> finished) -> QCoro::Task<> {
        try {
            o.result = co_await r.run(factoryIp, 22, QStringLiteral("root"), factoryPassword,
                                      QStringLiteral("hostname"));
        } catch (const std::exception& failure) {
            o.failure = failureText(failure);
            o.friendly = friendlySshError(failure);
            o.authFailure = isAuthFailure(failure);
        }
        *finished = true;
    }(runner, out, done);
    if (!QTest::qWaitFor([&] { return *done; }, 30000)) out.failure = QStringLiteral("the run never ended");
    // sshd writes its lines a moment after the client has gone.
    QTest::qWait(300);
    out.sshdSawAPassword = readAll(sshdLog).mid(logBefore).contains("password");
    return out;
}

// The user's text for a folder that cannot keep the key.
QString cannotKeep(const QString& folder) {
    return failureText(KnownHostsFailure(folder));
}

// A comment that makes a known-hosts file end 10 bytes short of a whole page: the next line begins
// in the last free bytes of that page and goes on into a page the disk may not have.
QByteArray almostAPage() {
    QByteArray line = "# keys recorded by the installer ";
    line += QByteArray(4096 - 10 - line.size() - 1, 'x') + '\n';
    return line;
}

}  // namespace

class KeyPinsBedTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        ORVA_REQUIRE_BED();
        ORVA_REQUIRE_OWN_MOUNTS();
    }
    void aFileThatCannotBeKeptStopsBeforeThePassword_data();
    void aFileThatCannotBeKeptStopsBeforeThePassword();
    void aNewKeyStartsALineOfItsOwn();
    void theFactoryAttemptIsNoRefusedPassword();
};

void KeyPinsBedTest::aFileThatCannotBeKeptStopsBeforeThePassword_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a directory in its place") << "directory";
    QTest::newRow("its folder under a plain file") << "under a file";
    QTest::newRow("a read-only folder") << "read-only";
    QTest::newRow("a full disk") << "full";
    QTest::newRow("a nearly full disk: the line is cut") << "nearly full";
}

void KeyPinsBedTest::aFileThatCannotBeKeptStopsBeforeThePassword() {
    QFETCH(QString, kind);
    SmallDisk disk(256 * 1024);
    QVERIFY(disk.mounted());
    QString folder = disk.path();
    QString knownHosts = folder + QStringLiteral("/known_hosts");
    const QByteArray before = almostAPage();
    if (kind == QStringLiteral("directory")) {
        QVERIFY(QDir().mkpath(knownHosts));
    } else if (kind == QStringLiteral("under a file")) {
        QVERIFY(writeAll(folder + QStringLiteral("/plain"), "not a folder\n"));
        folder += QStringLiteral("/plain");
        knownHosts = folder + QStringLiteral("/known_hosts");
    } else {
        QVERIFY(writeAll(knownHosts, before));
        if (kind == QStringLiteral("read-only")) QVERIFY(disk.setReadOnly(true));
        if (kind == QStringLiteral("full") || kind == QStringLiteral("nearly full")) QVERIFY(disk.fill());
        if (kind == QStringLiteral("full")) {
            // Not even the last bytes of the file's own page are free.
            QVERIFY(writeAll(knownHosts, before + QByteArray(9, '#') + '\n'));
        }
    }
    const QByteArray held = readAll(knownHosts);

    const PinnedRun run = runWith(knownHosts);

    QVERIFY(!run.result);
    QCOMPARE(run.failure, cannotKeep(folder));
    QCOMPARE(run.friendly, cannotKeep(folder));
    QVERIFY(!run.authFailure);
    QVERIFY(!run.sshdSawAPassword);
    // Nothing half-written stays behind.
    QCOMPARE(readAll(knownHosts), held);

    if (kind == QStringLiteral("nearly full")) {
        // With room again, the key goes on a line of its own and the earlier content stays as it was.
        disk.clear();
        const PinnedRun again = runWith(knownHosts);
        QVERIFY2(again.result, qPrintable(again.failure));
        const QByteArray after = readAll(knownHosts);
        QVERIFY(after.startsWith(before));
        QVERIFY(after.mid(before.size()).startsWith(factoryIp.toUtf8() + ' '));
        QVERIFY(keygenFinds(knownHosts, factoryIp));
    }
}

void KeyPinsBedTest::aNewKeyStartsALineOfItsOwn() {
    QTemporaryDir folder;
    const QString knownHosts = folder.filePath(QStringLiteral("known_hosts"));
    // Another controller's key (the rekey controller's), on a last line without its line feed.
    const QList<QByteArray> key =
        readAll(bedStateDir() + QStringLiteral("/ctl/rekey/keys/ssh_host_ed25519_key.pub"))
            .simplified()
            .split(' ');
    QVERIFY(key.size() >= 2);
    const QByteArray other = "10.77.1.2 " + key.at(0) + ' ' + key.at(1);
    QVERIFY(writeAll(knownHosts, other));
    const PinnedRun run = runWith(knownHosts);
    QVERIFY2(run.result, qPrintable(run.failure));
    QVERIFY(keygenFinds(knownHosts, QStringLiteral("10.77.1.2")));
    QVERIFY(keygenFinds(knownHosts, factoryIp));
    const QList<QByteArray> lines = readAll(knownHosts).split('\n');
    QCOMPARE(lines.at(0), other);
    QVERIFY(lines.at(1).startsWith(factoryIp.toUtf8() + ' '));
    // The key once recorded is the one checked: a second run goes through without a new line.
    QVERIFY(runWith(knownHosts).result);
    QCOMPARE(readAll(knownHosts).count('\n'), 2);
}

void KeyPinsBedTest::theFactoryAttemptIsNoRefusedPassword() {
    // The folder's name holds "auth", a word of a refused log-in: the failure is still the folder's.
    SmallDisk disk(64 * 1024);
    QVERIFY(disk.mounted());
    const QString folder = disk.path() + QStringLiteral("/authority");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(disk.setReadOnly(true));
    InstallerSettings settings = bedSettings().knownHostsAt(folder + QStringLiteral("/known_hosts"));
    InstallerController c(settings);
    c.choose(ControllerCandidate(factoryIp, false));
    QTRY_VERIFY_WITH_TIMEOUT(!c.checking(), 20000);
    QCOMPARE(c.error(), cannotKeep(folder));
    QVERIFY(!c.factoryPasswordRejected());
    QCOMPARE(c.password(), factoryPassword);
    QCOMPARE(c.page(), InstallerPage::credentials);
    QVERIFY(!c.info());
}

QTEST_GUILESS_MAIN(KeyPinsBedTest)
#include "key_pins_bed_test.moc"
