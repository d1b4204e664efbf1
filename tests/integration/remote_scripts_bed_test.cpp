// The scripts the installer sends, run for real over SSH on the test bed's controllers: the probe and
// its reading compared with what each controller holds, the manual backup, the remove wrapper around
// the substitute official installer, and that installer's contract.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "core/model/settings.h"
#include "core/remote/probe_report.h"
#include "core/remote/remote_scripts.h"
#include "core/ssh/ssh_runner.h"
#include "test_support.h"

using namespace orva;
using namespace std::chrono_literals;

namespace {

// SSH target of one bed controller: the name the bed tool knows it by, the address the runner
// connects to on port 22, and the root password handed to SshRunner::run.
struct Controller {
    QString name, ip, password;
};

// Looks up a controller by its bed name. QMap::value gives a default-constructed Controller, with
// empty address and password, for a name not in the table, so each case must use one of the eight
// names listed here.
Controller controller(const QString& name) {
    // Built once, on the first call. Every entry except factory and other uses the factory
    // password.
    static const QMap<QString, Controller> all{
        {QStringLiteral("factory"),
         {QStringLiteral("factory"), QStringLiteral(BED_FACTORY_IP), QStringLiteral(BED_FACTORY_PASSWORD)}},
        {QStringLiteral("other"),
         {QStringLiteral("other"), QStringLiteral(BED_OTHER_IP), QStringLiteral(BED_OTHER_PASSWORD)}},
        {QStringLiteral("gateway"),
         {QStringLiteral("gateway"), QStringLiteral(BED_GATEWAY_IP), QStringLiteral(BED_FACTORY_PASSWORD)}},
        {QStringLiteral("archives"),
         {QStringLiteral("archives"), QStringLiteral(BED_ARCHIVES_IP), QStringLiteral(BED_FACTORY_PASSWORD)}},
        {QStringLiteral("stopped"),
         {QStringLiteral("stopped"), QStringLiteral(BED_STOPPED_IP), QStringLiteral(BED_FACTORY_PASSWORD)}},
        {QStringLiteral("unhealthy"),
         {QStringLiteral("unhealthy"), QStringLiteral(BED_UNHEALTHY_IP),
          QStringLiteral(BED_FACTORY_PASSWORD)}},
        {QStringLiteral("linux"),
         {QStringLiteral("linux"), QStringLiteral(BED_LINUX_IP), QStringLiteral(BED_FACTORY_PASSWORD)}},
        {QStringLiteral("oddvalues"),
         {QStringLiteral("oddvalues"), QStringLiteral(BED_ODDVALUES_IP),
          QStringLiteral(BED_FACTORY_PASSWORD)}},
    };
    return all.value(name);
}

// A shell command run inside the controller's own namespaces (what it holds, seen from the inside).
QString onController(const QString& name, const QString& command) {
    // Only standard output is returned. The exit status is never read, so callers learn success
    // from the text alone; existsOn, for example, echoes yes and compares.
    QProcess process;
    // Keeping the channels separate means the command's standard error never mixes into the
    // returned text.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // The bed tool's ctl subcommand runs `sh -c COMMAND` inside the named controller's namespaces,
    // using the state folder from bedStateDir().
    process.start(QStringLiteral(BED_TOOL),
                  {QStringLiteral("ctl"), QStringLiteral("--state"), bedStateDir(), name,
                   QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), command});
    // Waits at most 60 s. After a timeout, whatever the command printed so far is still read and
    // returned.
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The path goes inside single quotes, so blanks in it are taken literally. A failed ctl call
// prints nothing, and that reads as false.
bool existsOn(const QString& name, const QString& path) {
    return onController(name, QStringLiteral("[ -e '%1' ] && echo yes").arg(path)).trimmed() ==
           QStringLiteral("yes");
}

// A failing QCOMPARE returns from this helper only. The case continues, but QTest has already
// marked it failed, and cleanup() then resets the three controllers it covers.
void reset(const QString& name) {
    QCOMPARE(test::bed({QStringLiteral("reset"), name}), 0);
}

// Paths are relative to BED_SOURCE_DIR. An unreadable file stops the whole test program through
// qFatal, not just the current case.
QString sourceFile(const QString& relative) {
    QFile file(QStringLiteral(BED_SOURCE_DIR "/") + relative);
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(relative));
    return QString::fromUtf8(file.readAll());
}

// The installer's text, sent unchanged as a script or passed to RemoteScripts::removeWrapper,
// which wraps it.
QString installerText() {
    return sourceFile(QStringLiteral("installer/orva-install.sh"));
}

// The archives on the controller as `find` reports them: newest first, then the before-removal one.
struct Listing {
    // Same NAME|SECONDS|SIZE shape that describe() gives the probe's entries, so the two lists
    // compare directly with QCOMPARE, order included.
    QStringList lines;  // NAME|MTIME|SIZE
    // Counts every folder archive larger than 1024 bytes, even those past the twenty listed, plus
    // the before-removal archive whenever it exists and is non-empty.
    qint64 countOverOneKiB = 0;
};

// Builds the expected backup list from the controller's own view of its disk, as an independent
// check on the probe.
Listing backupsOn(const QString& name) {
    // find prints MTIME|SIZE|NAME, with MTIME in fractional seconds. The `--` line separates the
    // folder from the before-removal archive, which is listed only when `[ -s ]` finds it
    // non-empty. `2>/dev/null` keeps a missing folder from printing anything, which leaves the
    // first half empty.
    const QString text = onController(
        name, QStringLiteral(
                  "find /root/orva-backups -maxdepth 1 -name '*.tgz' -printf '%T@|%s|%f\\n' 2>/dev/null; "
                  "echo --; [ -s /root/orva-gateway-before-remove.tgz ] && "
                  "find /root/orva-gateway-before-remove.tgz -printf '%T@|%s|%f\\n'"));
    // halves.value() gives an empty string for a missing half, so the parsing below never indexes
    // past the list.
    const QStringList halves = text.split(QStringLiteral("--\n"));
    struct Row {
        double mtime;
        qint64 size;
        QString name;
    };
    // Splits on '|' and rejoins every field from the third on, so an archive name that contains
    // '|' stays whole.
    const auto rowsOf = [](const QString& part) {
        QList<Row> rows;
        for (const QString& line : part.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split(u'|');
            rows.append({f.at(0).toDouble(), f.at(1).toLongLong(), f.mid(2).join(u'|')});
        }
        return rows;
    };
    QList<Row> inFolder = rowsOf(halves.value(0));
    // Newest first, as the probe lists them. std::sort is not stable, so archives with identical
    // times may come out in either order.
    std::sort(inFolder.begin(), inFolder.end(), [](const Row& a, const Row& b) { return a.mtime > b.mtime; });
    Listing listing;
    // Example: 25 folder archives, two of them 1024 bytes or smaller, give countOverOneKiB 23 but
    // only the 20 newest as lines. The size test is strictly greater than 1024.
    for (const Row& row : inFolder) {
        if (row.size > 1024) ++listing.countOverOneKiB;
        if (listing.lines.size() < 20)
            listing.lines.append(row.name + u'|' + QString::number(qint64(std::floor(row.mtime))) + u'|' +
                                 QString::number(row.size));
    }
    // The before-removal archive comes after the folder rows and is counted whatever its size, so
    // there can be 21 lines at most. It can be first in the list only when the folder holds no
    // archives.
    for (const Row& row : rowsOf(halves.value(1))) {
        ++listing.countOverOneKiB;
        listing.lines.append(row.name + u'|' + QString::number(qint64(std::floor(row.mtime))) + u'|' +
                             QString::number(row.size));
    }
    return listing;
}

// Renders the probe's entries in the Listing shape, keeping the order in which the probe reported
// them.
QStringList describe(const QList<BackupEntry>& backups) {
    QStringList lines;
    for (const BackupEntry& entry : backups)
        lines.append(entry.name() + u'|' + QString::number(entry.modified().toSecsSinceEpoch()) + u'|' +
                     QString::number(entry.sizeBytes()));
    return lines;
}

// The message of the run's error marker; "<none>" without one.
QString errorOf(const SshResult& result) {
    return _errorFromOutput(result).value_or(QStringLiteral("<none>"));
}

// The marker lines, the installer's temporary file named by its pattern.
QStringList markerLines(const QString& output) {
    // Compiled once. The temporary file ends in six random letters or digits, and the fixed
    // placeholder lets a whole marker list be compared exactly. Only lines starting with ORVA_ are
    // kept; all other output is dropped.
    static const QRegularExpression file(
        QStringLiteral("^ORVA_INSTALLER_FILE=/tmp/orva-installer-from-app\\.[A-Za-z0-9]{6}$"));
    QStringList markers;
    for (const QString& line : output.split(u'\n')) {
        if (!line.startsWith(QStringLiteral("ORVA_"))) continue;
        markers.append(file.match(line).hasMatch() ? QStringLiteral("ORVA_INSTALLER_FILE=<temporary>")
                                                   : line);
    }
    return markers;
}

// Where the remove wrapper wrote the installer, as its log says.
QString installerFileOf(const SshResult& result) {
    // "ORVA_INSTALLER_FILE=" is 20 characters, so mid(20) is the path. The first such line wins,
    // and an empty string comes back when there is none.
    for (const QString& line : result.stdoutText().split(u'\n'))
        if (line.startsWith(QStringLiteral("ORVA_INSTALLER_FILE="))) return line.mid(20);
    return {};
}

}  // namespace

// All cases share one SshRunner, which initTestCase creates before any case runs.
class RemoteScriptsBedTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SshRunner> _runner;

    // Runs a script over SSH as the installer does; a failure of the run itself fails the test.
    std::optional<SshResult> run(const QString& name, const QString& script,
                                 const QStringList& arguments = {}) {
        // Always connects as root on port 22. A non-zero exit of the script itself is no failure
        // here: it stays in the SshResult for the case to compare.
        const Controller target = controller(name);
        auto outcome = test::finish(
            _runner->run(target.ip, 22, QStringLiteral("root"), target.password, script, arguments));
        if (outcome.failure) qWarning("run on %s failed: %s", qPrintable(name), qPrintable(*outcome.failure));
        return outcome.value;
    }

    // Parses the same output twice, once for the KEY=VALUE pairs and once for the backup items.
    // The address passed in is the one the controller was reached at.
    std::optional<ControllerInfo> probe(const QString& name) {
        const std::optional<SshResult> result = run(name, RemoteScripts::probeScript());
        if (!result) return std::nullopt;
        return ControllerInfo::fromProbe(controller(name).ip, _parseProbe(result->stdoutText()),
                                         _parseBackups(result->stdoutText()));
    }

private slots:
    // ORVA_REQUIRE_BED runs first, so without the bed no runner is created. The timeouts are 3 s
    // to connect, 10 s for the handshake, 3 s to drain and 60 s per script.
    void initTestCase() {
        ORVA_REQUIRE_BED();
        SshRunner::Limits limits;
        limits.connectTimeout = 3s;
        limits.handshakeTimeout = 10s;
        limits.drainTimeout = 3s;
        limits.defaultTimeout = 60s;
        _runner = std::make_unique<SshRunner>(limits, test::temporaryKnownHosts());
    }
    // A failed case stops before its own reset: the controllers it changed start afresh for the next.
    void cleanup() {
        // Resets only factory, gateway and linux. The other controllers are left untouched.
        if (!QTest::currentTestFailed()) return;
        for (const char* name : {"factory", "gateway", "linux"}) reset(QString::fromLatin1(name));
    }

    // Each `_data` method fills the rows that QTest runs through the method of the same name
    // without the suffix.
    void probeReadsWhatTheControllerHolds_data();
    void probeReadsWhatTheControllerHolds();
    void probeListsTheTwentyNewestAndTheRemovalArchive();
    void probeCarriesOnlyWhatItsLinesCan();
    void probeCutsTheSerialFromTheHostName_data();
    void probeCutsTheSerialFromTheHostName();
    void probeReadsHealthAsTheGatewayAnswers_data();
    void probeReadsHealthAsTheGatewayAnswers();
    void manualBackupArchivesTheGateway();
    void manualBackupWithoutGatewayEndsWith18();
    void manualBackupOnFullDiskLeavesOnlyThePartial();
    void removeWrapperKeepsArchiveAndUninstalls();
    void removeWrapperWithoutGatewayStillRemoves();
    void removeWrapperKeepsInstallerFileOnFailure();
    void removeWrapperPassesInstallerUnchanged_data();
    void removeWrapperPassesInstallerUnchanged();
    void removeWrapperIgnoresWhatOthersPutInTmp();
    void installerInstallsUpdatesRestores();
    void installerTestSwitches_data();
    void installerTestSwitches();
    void installerReplacesALinkedUnitFile();
    void installerRestoreLeavesAHealthyGateway();
};

// One row per controller. The flags column gives five booleans as '0' or '1' in the order of its
// comment. "11101" for archives, for example, means installed, active and healthy, no MQTT, and
// sprut found.
void RemoteScriptsBedTest::probeReadsWhatTheControllerHolds_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hostname");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("wbVersion");
    QTest::addColumn<QString>("flags");  // installed, active, healthy, mqtt, sprut
    QTest::addColumn<QString>("gatewayVersion");
    QTest::addColumn<QString>("revision");
    // The values go through fromUtf8 because several expected texts are Cyrillic.
    const auto row = [](const char* name, const char* hostname, const char* model, const char* serial,
                        const char* wbVersion, const char* flags, const char* gatewayVersion,
                        const char* revision) {
        QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(hostname)
                            << QString::fromUtf8(model) << QString::fromUtf8(serial)
                            << QString::fromUtf8(wbVersion) << QString::fromUtf8(flags)
                            << QString::fromUtf8(gatewayVersion) << QString::fromUtf8(revision);
    };
    // No gateway on factory, so the version is the "not installed" text and the revision is empty.
    row("factory", "wirenboard-AB12CD34", "Wiren Board 7.4", "AB12CD34", "2024.07.1", "00010",
        "Не установлена", "");
    // Its release file has CR LF line ends and quoted values.
    row("other", "wirenboard-OT77HR12", "Wiren Board 6", "OT77HR12", "2023.10.2", "00010", "Не установлена",
        "");
    row("gateway", "wirenboard-GW21HLTH", "Wiren Board 7.4", "GW21HLTH", "2024.09.2", "11111", "1.3.2",
        "rev-bed-2026.11.3");
    row("archives", "wirenboard-AR22CHIV", "Wiren Board 7.4", "AR22CHIV", "2024.11.1", "11101", "1.2.0",
        "rev-bed-2026.10.7");
    // "10010": installed but not active, so the version cannot be read and the revision is empty,
    // while MQTT runs.
    row("stopped", "wirenboard-ST23OPPD", "Wiren Board 7", "ST23OPPD", "2023.12.4", "10010", "Не определена",
        "");
    row("unhealthy", "wirenboard-UH24EALT", "Wiren Board 7", "UH24EALT", "2024.01.2", "11010", "1.3.0",
        "rev-bed-2026.08.2");
    // No release file of a controller, no default route (the address comes from hostname -I).
    row("linux", "homeserver", "Ubuntu 22.04.4 LTS", "Не определён", "22.04", "00000", "Не установлена", "");
}

// Besides the fixed columns, the case compares the probe with what the controller reports from
// inside: its host name, its archives through backupsOn and its free space through df.
void RemoteScriptsBedTest::probeReadsWhatTheControllerHolds() {
    QFETCH(QString, name);
    QFETCH(QString, hostname);
    QFETCH(QString, model);
    QFETCH(QString, serial);
    QFETCH(QString, wbVersion);
    QFETCH(QString, flags);
    QFETCH(QString, gatewayVersion);
    QFETCH(QString, revision);
    // The reset comes first, so changes that earlier cases made (the linux host name, the
    // gateway's health file) do not shift the values read.
    reset(name);
    const std::optional<ControllerInfo> info = probe(name);
    QVERIFY(info);
    const Listing backups = backupsOn(name);
    // Index i picks the i-th character of the row's flags.
    const auto flag = [&](int i) { return flags.at(i) == u'1'; };

    QCOMPARE(info->address(), controller(name).ip);
    QCOMPARE(info->hostname(), hostname);
    QCOMPARE(onController(name, QStringLiteral("hostname")).trimmed(), hostname);
    QCOMPARE(info->model(), model);
    QCOMPARE(info->serial(), serial);
    QCOMPARE(info->wbVersion(), wbVersion);
    QCOMPARE(info->gatewayInstalled(), flag(0));
    QCOMPARE(info->gatewayActive(), flag(1));
    QCOMPARE(info->gatewayHealthy(), flag(2));
    QCOMPARE(info->mqttActive(), flag(3));
    QCOMPARE(info->sprutFound(), flag(4));
    QCOMPARE(info->gatewayVersion(), gatewayVersion);
    QCOMPARE(info->gatewayRevision(), revision);
    QCOMPARE(describe(info->backups()), backups.lines);
    QCOMPARE(info->backupCount(), backups.countOverOneKiB);
    // Expected latest archive: empty when nothing is listed, or when the before-removal archive is
    // first, which happens only when the folder is empty. Otherwise it is the name field of the
    // first line.
    const QString newest = backups.lines.isEmpty() || backups.lines.first().startsWith(
                                                          QStringLiteral("orva-gateway-before-remove"))
                               ? QString()
                               : backups.lines.first().section(u'|', 0, 0);
    QCOMPARE(info->backupLatest(), newest);
    // The fourth column of the second line of `df -h /`: free space on the root file system,
    // compared as the same human-readable text.
    QCOMPARE(info->freeDisk(),
             onController(name, QStringLiteral("df -h / | awk 'NR == 2 { print $4 }'")).trimmed());
    QCOMPARE(info->lanIp(), controller(name).ip);
    // The report itself names the address (the record alone would fall back to the one it was reached at).
    const std::optional<SshResult> report = run(name, RemoteScripts::probeScript());
    QVERIFY(report);
    // value() gives an optional, and value_or turns a missing lan_ip key into an empty string that
    // fails the compare.
    QCOMPARE(_parseProbe(report->stdoutText()).value(QStringLiteral("lan_ip")).value_or(QString()),
             controller(name).ip);
}

void RemoteScriptsBedTest::probeListsTheTwentyNewestAndTheRemovalArchive() {
    // The archives controller keeps more archives than the probe lists, including tiny ones, plus
    // a before-removal archive.
    const std::optional<SshResult> result = run(QStringLiteral("archives"), RemoteScripts::probeScript());
    QVERIFY(result);
    const QStringList lines = result->stdoutText().split(u'\n');
    // The report starts on a line of its own (an empty one), then its marker.
    QCOMPARE(lines.mid(0, 2), (QStringList{QString(), QStringLiteral("ORVA_PROBE=1")}));
    // 21 lines: the twenty newest folder archives and the before-removal one.
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^backup_item="))).size(), 21);
    const QList<BackupEntry> backups = _parseBackups(result->stdoutText());
    QCOMPARE(backups.size(), 21);
    QCOMPARE(backups.first().name(), QStringLiteral("orva-gateway-manual-20261125-120000.tgz"));
    // Index 19 is the last of the twenty. The loop checks that their times strictly fall, leaving
    // out the before-removal archive, which follows its own rule.
    QCOMPARE(backups.at(19).name(), QStringLiteral("orva-gateway-manual-20261106-120000.tgz"));
    QCOMPARE(backups.last().name(), QStringLiteral("orva-gateway-before-remove.tgz"));
    for (qsizetype i = 1; i < 20; ++i) QVERIFY(backups.at(i - 1).modified() > backups.at(i).modified());
    // Two of the three tiny archives are among the 20 newest: listed, but not counted.
    QCOMPARE(int(std::count_if(backups.begin(), backups.end(),
                               [](const BackupEntry& e) { return e.sizeBytes() < 1024; })),
             2);
    // The count is not capped by the twenty listed lines, so 23 archives are counted while 21 are
    // listed.
    QCOMPARE(_parseProbe(result->stdoutText()).value(QStringLiteral("backup_count")).value_or(QString()),
             QStringLiteral("23"));
    // The sixteen KEY=VALUE lines follow the empty line, the marker and the backup lines, in their order.
    QStringList keys;
    // Index 23 follows the empty line (0), the marker (1) and the 21 backup lines (2 to 22).
    // Sixteen keys fill 23 to 38, and the run lines start at 39.
    for (const QString& line : lines.mid(23, 16)) keys.append(line.section(u'=', 0, 0));
    QCOMPARE(keys, QStringList({QStringLiteral("is_wb"), QStringLiteral("hostname"), QStringLiteral("model"),
                                QStringLiteral("serial"), QStringLiteral("wb_version"),
                                QStringLiteral("gateway_installed"), QStringLiteral("gateway_active"),
                                QStringLiteral("gateway_healthy"), QStringLiteral("gateway_version"),
                                QStringLiteral("gateway_revision"), QStringLiteral("mqtt_active"),
                                QStringLiteral("sprut_found"), QStringLiteral("backup_count"),
                                QStringLiteral("backup_latest"), QStringLiteral("free_disk"),
                                QStringLiteral("lan_ip")}));
    // Then the five lines about an operation's run: none on this controller.
    QCOMPARE(lines.mid(39, 5), QStringList({QStringLiteral("run_state=none"),
                                            QStringLiteral("run_operation="), QStringLiteral("run_elapsed="),
                                            QStringLiteral("run_status="), QStringLiteral("run_token=")}));
    // 39 + 5 = 44 lines of text. The final "\n" makes split add an empty 45th element.
    QCOMPARE(lines.size(), 45);  // and a final line ending
}

// oddvalues holds values crafted to strain the probe: an overlong release line, control characters
// and archive names that a line cannot carry.
void RemoteScriptsBedTest::probeCarriesOnlyWhatItsLinesCan() {
    const QString name = QStringLiteral("oddvalues");
    const std::optional<SshResult> result = run(name, RemoteScripts::probeScript());
    QVERIFY(result);
    // The 4 MiB line of the release file arrives as its first KiB, far inside a probe's bound.
    QVERIFY2(result->stdoutText().size() < 8 * 1024,
             qPrintable(QString::number(result->stdoutText().size())));
    const ProbeValues values = _parseProbe(result->stdoutText());
    const ControllerInfo info =
        ControllerInfo::fromProbe(controller(name).ip, values, _parseBackups(result->stdoutText()));
    // "Wiren Board " is 12 characters, so the expected model is exactly probeValueMaxLength
    // characters long.
    QCOMPARE(info.model(),
             QStringLiteral("Wiren Board ") + QString(InstallerSettings::probeValueMaxLength - 12, u'W'));
    const QString r(QChar(0xfffd));
    QCOMPARE(info.wbVersion(),
             QStringLiteral("9G") + r + QStringLiteral("<u>") + r + QStringLiteral("[31m") + r);
    // Six archives have names a backup line cannot carry; they are newer than the others, yet only the
    // two ordinary ones are listed, and none of the names adds a line of its own.
    QStringList names;
    for (const BackupEntry& backup : info.backups()) names.append(backup.name());
    QCOMPARE(names, QStringList({QStringLiteral("orva-gateway-manual-20261201-120000.tgz"),
                                 QStringLiteral("копия перед обновлением.tgz")}));
    QCOMPARE(info.backupLatest(), QStringLiteral("orva-gateway-manual-20261201-120000.tgz"));
    // The six unlisted names are only counted. Finding gateway_healthy exactly once shows that no
    // archive name put a key line of its own into the output.
    QCOMPARE(values.value(QStringLiteral("backup_skipped")).value_or(QString()), QStringLiteral("6"));
    QCOMPARE(values.value(QStringLiteral("gateway_healthy")).value_or(QString()), QStringLiteral("0"));
    QCOMPARE(result->stdoutText().count(QStringLiteral("gateway_healthy=")), 1);
    // The default route has no gateway, so the source address is not the seventh word of the route.
    QCOMPARE(onController(name, QStringLiteral("ip route show default")).trimmed(),
             QStringLiteral("default dev eth0 scope link"));
    // Both the built record and the raw lan_ip key give the real address, so neither relies on the
    // fallback to the address the controller was reached at.
    QCOMPARE(info.lanIp(), controller(name).ip);
    QCOMPARE(values.value(QStringLiteral("lan_ip")).value_or(QString()), controller(name).ip);
}

// Serial: the text after the last hyphen, and only when it is non-empty letters and digits;
// otherwise the "not determined" text. is_wb is "1" when the name contains the family name in any
// case. So "wb-abc-7XK2Q9" gives serial 7XK2Q9 with is_wb 0, and "WirenBoard-x_y" gives no serial
// but is_wb 1.
void RemoteScriptsBedTest::probeCutsTheSerialFromTheHostName_data() {
    QTest::addColumn<QString>("hostname");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("isWb");
    QTest::newRow("serial after the last hyphen")
        << QStringLiteral("wb-abc-7XK2Q9") << QStringLiteral("7XK2Q9") << QStringLiteral("0");
    QTest::newRow("ends in a hyphen")
        << QStringLiteral("media-") << QStringLiteral("Не определён") << QStringLiteral("0");
    QTest::newRow("no hyphen") << QStringLiteral("nohyphen") << QStringLiteral("Не определён")
                               << QStringLiteral("0");
    QTest::newRow("not only letters and digits")
        << QStringLiteral("WirenBoard-x_y") << QStringLiteral("Не определён") << QStringLiteral("1");
    QTest::newRow("family name in any case")
        << QStringLiteral("my-WIRENBOARD-a1") << QStringLiteral("a1") << QStringLiteral("1");
}

void RemoteScriptsBedTest::probeCutsTheSerialFromTheHostName() {
    QFETCH(QString, hostname);
    QFETCH(QString, serial);
    QFETCH(QString, isWb);
    // The host that is no Wiren Board: only its host name can make it look like one.
    const QString name = QStringLiteral("linux");
    // Through the kernel: the hostname tool refuses names such as media-.
    onController(name, QStringLiteral("printf %s '%1' >/proc/sys/kernel/hostname").arg(hostname));
    const std::optional<SshResult> result = run(name, RemoteScripts::probeScript());
    QVERIFY(result);
    const ProbeValues values = _parseProbe(result->stdoutText());
    QCOMPARE(values.value(QStringLiteral("hostname")).value_or(QString()), hostname);
    QCOMPARE(values.value(QStringLiteral("serial")).value_or(QString()), serial);
    QCOMPARE(values.value(QStringLiteral("is_wb")).value_or(QString()), isWb);
}

// Healthy only when the line has "ok": followed by zero or one space and then true. The revision
// is the last one on the line. With no file at all, the gateway is neither healthy nor has a
// revision.
void RemoteScriptsBedTest::probeReadsHealthAsTheGatewayAnswers_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("healthy");
    QTest::addColumn<QString>("revision");
    QTest::newRow("ok true") << QStringLiteral("{\"ok\": true, \"revision\": \"r1\"}") << true
                             << QStringLiteral("r1");
    QTest::newRow("ok true without space")
        << QStringLiteral("{\"ok\":true,\"revision\":\"r2\"}") << true << QStringLiteral("r2");
    QTest::newRow("two spaces are not the form")
        << QStringLiteral("{\"ok\":  true, \"revision\": \"r3\"}") << false << QStringLiteral("r3");
    QTest::newRow("ok false") << QStringLiteral("{\"ok\": false, \"revision\": \"r4\"}") << false
                              << QStringLiteral("r4");
    QTest::newRow("last revision of the line")
        << QStringLiteral("{\"revision\": \"old\", \"ok\": true, \"revision\" : \"new\"}") << true
        << QStringLiteral("new");
    QTest::newRow("no revision") << QStringLiteral("{\"ok\": true}") << true << QString();
    QTest::newRow("no answer") << QString() << false << QString();
}

void RemoteScriptsBedTest::probeReadsHealthAsTheGatewayAnswers() {
    QFETCH(QString, body);
    QFETCH(bool, healthy);
    QFETCH(QString, revision);
    const QString name = QStringLiteral("gateway");
    // The body sits inside single quotes in the printf command, and printf adds the line ending.
    // An empty body removes the file instead, for the "no answer" row.
    onController(name, body.isEmpty()
                           ? QStringLiteral("rm -f /opt/orva-gateway/health.json")
                           : QStringLiteral("printf '%s\\n' '%1' >/opt/orva-gateway/health.json").arg(body));
    const std::optional<ControllerInfo> info = probe(name);
    QVERIFY(info);
    QCOMPARE(info->gatewayHealthy(), healthy);
    QCOMPARE(info->gatewayRevision(), revision);
    // Active stays true in every row, so the health file has no bearing on whether the gateway
    // counts as active.
    QVERIFY(info->gatewayActive());
}

// linux is reset too, which undoes the host name that probeCutsTheSerialFromTheHostName left on
// it.
void RemoteScriptsBedTest::manualBackupArchivesTheGateway() {
    reset(QStringLiteral("linux"));
    const QString name = QStringLiteral("gateway");
    reset(name);
    const std::optional<SshResult> result = run(name, RemoteScripts::backupScript());
    QVERIFY(result);
    QCOMPARE(result->exitCode(), 0);
    const QStringList markers = markerLines(result->stdoutText());
    // Exactly four markers, in the order controller, backup, archive path, done.
    QCOMPARE(markers.size(), 4);
    QCOMPARE(markers.at(0), QStringLiteral("ORVA_STEP=controller"));
    QCOMPARE(markers.at(1), QStringLiteral("ORVA_STEP=backup"));
    const QRegularExpression target(
        QStringLiteral("^ORVA_BACKUP=(/root/orva-backups/orva-gateway-manual-\\d{8}-\\d{6}\\.tgz)$"));
    const QRegularExpressionMatch match = target.match(markers.at(2));
    QVERIFY2(match.hasMatch(), qPrintable(markers.at(2)));
    QCOMPARE(markers.at(3), QStringLiteral("ORVA_DONE=Копия создана и проверена."));
    const QString archive = match.captured(1);
    // The new archive must list orva-gateway/VERSION among its members.
    QVERIFY(onController(name, QStringLiteral("tar -tzf '%1'").arg(archive))
                .split(u'\n')
                .contains(QStringLiteral("orva-gateway/VERSION")));
    // No `.partial` file is left next to a finished archive.
    QVERIFY(!existsOn(name, archive + QStringLiteral(".partial")));
    // The new archive is the newest the probe lists.
    const std::optional<ControllerInfo> info = probe(name);
    QVERIFY(info);
    // section(u'/', -1) keeps only the file name, which is how the probe names archives.
    QCOMPARE(info->backupLatest(), archive.section(u'/', -1));
    QCOMPARE(info->backupCount(), backupsOn(name).countOverOneKiB);
    reset(name);
}

void RemoteScriptsBedTest::manualBackupWithoutGatewayEndsWith18() {
    const QString name = QStringLiteral("factory");
    const std::optional<SshResult> result = run(name, RemoteScripts::backupScript());
    QVERIFY(result);
    // Exit code 18 with an error marker, right after the controller step.
    QCOMPARE(result->exitCode(), 18);
    QCOMPARE(markerLines(result->stdoutText()),
             QStringList({QStringLiteral("ORVA_STEP=controller"),
                          QStringLiteral("ORVA_ERROR=Gateway не установлен, копировать нечего.")}));
    QCOMPARE(errorOf(*result), QStringLiteral("Gateway не установлен, копировать нечего."));
    // The backup folder is not created, so the check for an installed gateway comes before
    // anything is written.
    QVERIFY(!existsOn(name, QStringLiteral("/root/orva-backups")));
}

// The unhealthy controller's disk is full, so writing the archive fails partway through.
void RemoteScriptsBedTest::manualBackupOnFullDiskLeavesOnlyThePartial() {
    const QString name = QStringLiteral("unhealthy");
    reset(name);
    const std::optional<SshResult> result = run(name, RemoteScripts::backupScript());
    QVERIFY(result);
    QVERIFY(result->exitCode() != 0);
    QVERIFY2(result->stderrText().contains(QStringLiteral("No space left on device")),
             qPrintable(result->stderrText()));
    QCOMPARE(errorOf(*result), QStringLiteral("<none>"));
    const QStringList left =
        onController(name, QStringLiteral("ls /root/orva-backups")).split(u'\n', Qt::SkipEmptyParts);
    // Exactly one entry is left in the backup folder, and it is the partial file. No ORVA_BACKUP
    // marker claims an archive.
    QCOMPARE(left.size(), 1);
    QVERIFY2(left.first().endsWith(QStringLiteral(".tgz.partial")), qPrintable(left.first()));
    QVERIFY(!markerLines(result->stdoutText()).join(u'\n').contains(QStringLiteral("ORVA_BACKUP=")));
    reset(name);
}

void RemoteScriptsBedTest::removeWrapperKeepsArchiveAndUninstalls() {
    const QString name = QStringLiteral("gateway");
    reset(name);
    const std::optional<SshResult> result = run(name, RemoteScripts::removeWrapper(installerText()));
    QVERIFY(result);
    QCOMPARE(result->exitCode(), 0);
    // The backup step writes its archive outside /root/orva-backups before the remove step runs
    // the installer from a temporary file.
    QCOMPARE(
        markerLines(result->stdoutText()),
        QStringList(
            {QStringLiteral("ORVA_STEP=controller"), QStringLiteral("ORVA_STEP=backup"),
             QStringLiteral("ORVA_BACKUP=/root/orva-gateway-before-remove.tgz"),
             QStringLiteral("ORVA_STEP=remove"), QStringLiteral("ORVA_INSTALLER_FILE=<temporary>"),
             QStringLiteral("ORVA_DONE=ORVA Gateway удалён. Отдельная копия осталась на контроллере.")}));
    QVERIFY(result->stdoutText().endsWith(QStringLiteral("осталась на контроллере.\n")));
    // The temporary installer file is gone after a successful run.
    QVERIFY(!existsOn(name, installerFileOf(*result)));
    // The installer removed the gateway and the backup folder; the archive outside it is kept whole.
    QVERIFY(!existsOn(name, QStringLiteral("/opt/orva-gateway")));
    QVERIFY(!existsOn(name, QStringLiteral("/root/orva-backups")));
    QVERIFY(!existsOn(name, QStringLiteral("/root/orva-gateway-before-remove.tgz.partial")));
    const QString contents = onController(
        name, QStringLiteral("tar -xzOf /root/orva-gateway-before-remove.tgz orva-gateway/VERSION"));
    // The archive taken before removal holds the gateway as it was, version 1.3.2.
    QCOMPARE(contents.trimmed(), QStringLiteral("{\"version\": \"1.3.2\"}"));
    // The probe still lists it, and a restore can name it.
    const std::optional<ControllerInfo> info = probe(name);
    QVERIFY(info);
    QVERIFY(!info->gatewayInstalled());
    QCOMPARE(info->backups().size(), 1);
    QCOMPARE(info->backups().first().name(), QStringLiteral("orva-gateway-before-remove.tgz"));
    // The archive the probe sees outside the folder is also counted, so the count is 1 while the
    // folder itself is gone.
    QCOMPARE(info->backupCount(), 1);
    // A restore by name, through the installer itself, brings the removed gateway back healthy at
    // 1.3.2.
    const std::optional<SshResult> restored =
        run(name, installerText(), {QStringLiteral("--restore=orva-gateway-before-remove.tgz")});
    QVERIFY(restored);
    QCOMPARE(restored->exitCode(), 0);
    const std::optional<ControllerInfo> after = probe(name);
    QVERIFY(after);
    QVERIFY(after->gatewayHealthy());
    QCOMPARE(after->gatewayVersion(), QStringLiteral("1.3.2"));
    reset(name);
}

void RemoteScriptsBedTest::removeWrapperWithoutGatewayStillRemoves() {
    const QString name = QStringLiteral("factory");
    const std::optional<SshResult> result = run(name, RemoteScripts::removeWrapper(installerText()));
    QVERIFY(result);
    QCOMPARE(result->exitCode(), 0);
    // With no gateway, the backup step and its archive are skipped, yet the remove step still runs
    // and the run ends with 0.
    QCOMPARE(markerLines(result->stdoutText()),
             QStringList({QStringLiteral("ORVA_STEP=controller"), QStringLiteral("ORVA_STEP=remove"),
                          QStringLiteral("ORVA_INSTALLER_FILE=<temporary>"),
                          QStringLiteral(
                              "ORVA_DONE=ORVA Gateway удалён. Отдельная копия осталась на контроллере.")}));
    QVERIFY(!existsOn(name, QStringLiteral("/root/orva-gateway-before-remove.tgz")));
    QVERIFY(!existsOn(name, installerFileOf(*result)));
}

void RemoteScriptsBedTest::removeWrapperKeepsInstallerFileOnFailure() {
    const QString name = QStringLiteral("gateway");
    reset(name);
    // The bed's installer-fail switch makes the substitute installer fail with this text as its
    // error.
    onController(name, QStringLiteral("echo 'Служба не остановилась' >/run/orva-bed/installer-fail"));
    const std::optional<SshResult> result = run(name, RemoteScripts::removeWrapper(installerText()));
    QVERIFY(result);
    QCOMPARE(result->exitCode(), 1);
    QCOMPARE(errorOf(*result), QStringLiteral("Служба не остановилась"));
    QVERIFY(!result->stdoutText().contains(QStringLiteral("ORVA_DONE=")));
    // The file the log names stays, readable by root alone.
    const QString file = installerFileOf(*result);
    QVERIFY(file.startsWith(QStringLiteral("/tmp/orva-installer-from-app.")));
    // The file holds the installer text plus one line ending.
    QCOMPARE(onController(name, QStringLiteral("cat ") + file), installerText() + u'\n');
    QCOMPARE(onController(name, QStringLiteral("stat -c '%a %U' ") + file).trimmed(),
             QStringLiteral("600 root"));
    // On failure both the archive taken before removal and the gateway itself stay in place.
    QVERIFY(existsOn(name, QStringLiteral("/root/orva-gateway-before-remove.tgz")));
    QVERIFY(existsOn(name, QStringLiteral("/opt/orva-gateway")));
    reset(name);
}

void RemoteScriptsBedTest::removeWrapperPassesInstallerUnchanged_data() {
    QTest::addColumn<QString>("installer");
    // Each stand-in records how it was started and its own text.
    const QString record =
        QStringLiteral("printf '%s\\n' \"$0\" \"$@\" >/root/call\ncat \"$0\" >/root/text\n");
    QTest::newRow("plain") << QStringLiteral("# ORVA\n") + record;
    QTest::newRow("expansions and quotes")
        << QStringLiteral("# ORVA $HOME `id` $(id) \\ \\\\ ' \" ${x:-y}\n") + record;
    QTest::newRow("delimiter-like lines")
        << QStringLiteral(" ORVA_INSTALL_SCRIPT\nORVA_INSTALL_SCRIPT \necho ORVA_INSTALL_SCRIPT\n") + record;
    QTest::newRow("delimiter with a CR") << QStringLiteral("# ORVA\nORVA_INSTALL_SCRIPT\r\n") + record;
    // No final line ending, yet the expected text below still ends in exactly one "\n".
    QTest::newRow("no final line ending") << record + QStringLiteral("# ORVA");
    QTest::newRow("cyrillic and tabs") << QStringLiteral("# ORVA установщик\t\tтабуляции\n") + record;
}

void RemoteScriptsBedTest::removeWrapperPassesInstallerUnchanged() {
    QFETCH(QString, installer);
    const QString name = QStringLiteral("factory");
    const std::optional<SshResult> result = run(name, RemoteScripts::removeWrapper(installer));
    QVERIFY(result);
    QCOMPARE(result->exitCode(), 0);
    // $0 is the temporary path the log names, and the installer receives the single argument
    // --uninstall.
    QCOMPARE(onController(name, QStringLiteral("cat /root/call")),
             installerFileOf(*result) + QStringLiteral("\n--uninstall\n"));
    QCOMPARE(onController(name, QStringLiteral("cat /root/text")), installer + u'\n');
    QVERIFY(!existsOn(name, installerFileOf(*result)));
    // factory is not reset here, so the two record files are removed by hand.
    onController(name, QStringLiteral("rm -f /root/call /root/text"));
}

void RemoteScriptsBedTest::removeWrapperIgnoresWhatOthersPutInTmp() {
    // Another user of the controller planted a link where the installer used to be written.
    const QString name = QStringLiteral("factory");
    reset(name);
    // A symbolic link at a fixed name in /tmp points to a file that does not exist yet.
    QCOMPARE(
        onController(name, QStringLiteral("ln -s /root/planted /tmp/orva-installer-from-app.sh && echo ok"))
            .trimmed(),
        QStringLiteral("ok"));
    const std::optional<SshResult> result = run(name, RemoteScripts::removeWrapper(installerText()));
    QVERIFY(result);
    QCOMPARE(result->exitCode(), 0);
    // The wrapper writes its randomly named file, so nothing reaches /root/planted, and the link
    // itself stays as it was.
    QVERIFY(!existsOn(name, QStringLiteral("/root/planted")));
    QCOMPARE(onController(name, QStringLiteral("readlink /tmp/orva-installer-from-app.sh")).trimmed(),
             QStringLiteral("/root/planted"));
    reset(name);
}

void RemoteScriptsBedTest::installerInstallsUpdatesRestores() {
    const QString name = QStringLiteral("factory");
    const QString revision = sourceFile(QStringLiteral("installer/REVISION")).trimmed();
    // The installer text must contain the line REVISION=<contents of installer/REVISION>, which
    // the probe later reports.
    QVERIFY(installerText().contains(QStringLiteral("\nREVISION=") + revision + u'\n'));

    std::optional<SshResult> result = run(name, installerText());
    QVERIFY(result);
    QCOMPARE(result->exitCode(), 0);
    // A fresh install prints only its step marker and takes no archive.
    QCOMPARE(markerLines(result->stdoutText()), QStringList{QStringLiteral("ORVA_STEP=install")});
    std::optional<ControllerInfo> info = probe(name);
    QVERIFY(info);
    QVERIFY(info->gatewayInstalled() && info->gatewayActive() && info->gatewayHealthy());
    QCOMPARE(info->gatewayVersion(), QStringLiteral("1.4.0"));
    QCOMPARE(info->gatewayRevision(), revision);

    result = run(name, installerText(), {QStringLiteral("--update")});
    QVERIFY(result);
    QCOMPARE(result->exitCode(), 0);
    QStringList markers = markerLines(result->stdoutText());
    // An update first archives the running gateway under a before-update name, then reports its
    // step.
    QCOMPARE(markers.size(), 3);
    QCOMPARE(markers.at(0), QStringLiteral("ORVA_STEP=backup"));
    QVERIFY(markers.at(1).contains(QRegularExpression(
        QStringLiteral("^ORVA_BACKUP=/root/orva-backups/orva-gateway-before-update-\\d{8}-\\d{6}\\.tgz$"))));
    QCOMPARE(markers.at(2), QStringLiteral("ORVA_STEP=update"));

    // A restore to a named archive whose name has a blank, then one without a name (the newest).
    onController(name, QStringLiteral("cd /opt && sed -i 's/1.4.0/0.9.9/' orva-gateway/VERSION && tar -czf "
                                      "'/root/orva-backups/my copy.tgz' orva-gateway"
                                      " && touch -d @1700000000 '/root/orva-backups/my copy.tgz' && sed -i "
                                      "'s/0.9.9/1.4.0/' orva-gateway/VERSION"));
    result = run(name, installerText(), {QStringLiteral("--restore=my copy.tgz")});
    QVERIFY(result);
    QCOMPARE(result->exitCode(), 0);
    markers = markerLines(result->stdoutText());
    QCOMPARE(markers.first(), QStringLiteral("ORVA_STEP=backup"));
    QVERIFY(markers.at(1).contains(QStringLiteral("-before-restore-")));
    QCOMPARE(markers.last(), QStringLiteral("ORVA_STEP=restore"));
    info = probe(name);
    QVERIFY(info);
    QVERIFY(info->gatewayHealthy());
    QCOMPARE(info->gatewayVersion(), QStringLiteral("0.9.9"));
    // The newest archive is now the before-restore one, which holds the 1.4.0 that was running.
    QCOMPARE(info->backups().first().reason(), QStringLiteral("перед восстановлением"));

    result = run(name, installerText(), {QStringLiteral("--restore")});
    QVERIFY(result);
    QCOMPARE(result->exitCode(), 0);
    info = probe(name);
    QVERIFY(info);
    // A restore with no name takes the newest archive, which brings 1.4.0 back.
    QCOMPARE(info->gatewayVersion(),
             QStringLiteral("1.4.0"));  // the newest archive: the one before the last restore

    result = run(name, installerText(), {QStringLiteral("--restore=missing.tgz")});
    QVERIFY(result);
    QCOMPARE(result->exitCode(), 1);
    // A name that matches no archive gives exit 1 and this error.
    QCOMPARE(errorOf(*result), QStringLiteral("Резервная копия «missing.tgz» не найдена."));
    reset(name);
}

// Each row writes one switch file under /run/orva-bed. "-" means no ORVA_ERROR line at all, while
// an empty string means a marker with an empty message. Surrounding blanks in the fail text are
// trimmed.
void RemoteScriptsBedTest::installerTestSwitches_data() {
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<qint64>("exitCode");
    QTest::addColumn<QString>("error");  // "-" for no ORVA_ERROR line
    QTest::addColumn<bool>("healthy");
    QTest::newRow("fail") << QStringLiteral("echo '  Нет связи  ' >/run/orva-bed/installer-fail") << qint64(1)
                          << QStringLiteral("Нет связи") << false;
    QTest::newRow("fail with empty message")
        << QStringLiteral(": >/run/orva-bed/installer-fail") << qint64(1) << QString() << false;
    QTest::newRow("exit without marker") << QStringLiteral("echo 7 >/run/orva-bed/installer-exit")
                                         << qint64(7) << QStringLiteral("-") << false;
    QTest::newRow("unhealthy") << QStringLiteral("touch /run/orva-bed/installer-unhealthy") << qint64(0)
                               << QStringLiteral("-") << false;
    QTest::newRow("sleep") << QStringLiteral("echo 1 >/run/orva-bed/installer-sleep") << qint64(0)
                           << QStringLiteral("-") << true;
}

void RemoteScriptsBedTest::installerTestSwitches() {
    QFETCH(QString, setUp);
    QFETCH(qint64, exitCode);
    QFETCH(QString, error);
    QFETCH(bool, healthy);
    const QString name = QStringLiteral("factory");
    onController(name, setUp);
    const std::optional<SshResult> result = run(name, installerText());
    QVERIFY(result);
    QCOMPARE(result->exitCode(), exitCode);
    // The install step marker comes out in every row, even when the installer then fails.
    QVERIFY(result->stdoutText().contains(QStringLiteral("ORVA_STEP=install\n")));
    if (error == QStringLiteral("-"))
        QCOMPARE(errorOf(*result), QStringLiteral("<none>"));
    else
        QCOMPARE(errorOf(*result), error);
    const std::optional<ControllerInfo> info = probe(name);
    QVERIFY(info);
    // Health is read with a fresh probe after each run: a run with exit 0 (the "unhealthy" row)
    // can still leave the gateway unhealthy.
    QCOMPARE(info->gatewayHealthy(), healthy);
    reset(name);
}

void RemoteScriptsBedTest::installerReplacesALinkedUnitFile() {
    // A controller's /etc is a copy of the machine's, whose links may lead out of it: the unit file the
    // installer writes replaces such a link instead of writing through it.
    const QString name = QStringLiteral("factory");
    const QString unit = QStringLiteral("/etc/systemd/system/orva-gateway.service");
    onController(
        name,
        QStringLiteral("echo outside >/run/orva-bed/outside && ln -sfn /run/orva-bed/outside %1").arg(unit));
    const std::optional<SshResult> result = run(name, installerText());
    QVERIFY(result);
    QCOMPARE(result->exitCode(), 0);
    // The file the link led to is unchanged, and the unit path is now a regular file, not a link.
    QCOMPARE(onController(name, QStringLiteral("cat /run/orva-bed/outside")), QStringLiteral("outside\n"));
    QCOMPARE(onController(name, QStringLiteral("[ -f %1 ] && [ ! -L %1 ] && echo file").arg(unit)),
             QStringLiteral("file\n"));
    reset(name);
}

void RemoteScriptsBedTest::installerRestoreLeavesAHealthyGateway() {
    // An archive taken while the gateway was not healthy: after a successful restore the gateway is
    // healthy again and reports the revision kept in the archive.
    const QString name = QStringLiteral("factory");
    std::optional<SshResult> result = run(name, installerText());
    QVERIFY(result);
    QCOMPARE(result->exitCode(), 0);
    // The archive records ok false with revision rev-sick.
    onController(name, QStringLiteral(
                           "mkdir -p /root/orva-backups && cd /opt && "
                           "echo '{\"ok\": false, \"revision\": \"rev-sick\"}' >orva-gateway/health.json && "
                           "tar -czf /root/orva-backups/sick.tgz orva-gateway"));
    result = run(name, installerText(), {QStringLiteral("--restore=sick.tgz")});
    QVERIFY(result);
    QCOMPARE(result->exitCode(), 0);
    const std::optional<ControllerInfo> info = probe(name);
    QVERIFY(info);
    QVERIFY(info->gatewayHealthy());
    // After the restore the gateway is healthy even though its archive recorded it as unhealthy,
    // and the revision comes from the archive.
    QCOMPARE(info->gatewayRevision(), QStringLiteral("rev-sick"));
    reset(name);
}

// Runs the cases under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(RemoteScriptsBedTest)
#include "remote_scripts_bed_test.moc"
