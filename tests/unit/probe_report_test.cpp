// The readers of what the scripts print: the probe report, the backup lines, the error marker and the
// live markers, against the edge cases of real output (line endings, blanks, broken lines).
#include <QtTest>

#include "core/remote/probe_report.h"
#include "core/text/line_reading.h"

using namespace orva;

namespace {

using Pairs = QList<QPair<QString, QString>>;

Pairs pairsOf(const ProbeValues& values) {
    Pairs pairs;
    for (const QString& key : values.keys())
        pairs.append({key, values.value(key).value_or(QStringLiteral("<none>"))});
    return pairs;
}

// Flattens each entry to "name|seconds since epoch|size" and joins them with ';'. For example,
// a.tgz modified at 86400 with 2048 bytes reads "a.tgz|86400|2048". No entries give an empty
// string, which is how the rows expect a line to be rejected.
QString describe(const QList<BackupEntry>& backups) {
    QStringList parts;
    for (const BackupEntry& entry : backups)
        parts.append(entry.name() + u'|' + QString::number(entry.modified().toSecsSinceEpoch()) + u'|' +
                     QString::number(entry.sizeBytes()));
    return parts.join(u';');
}

}  // namespace

// QtTest runs every private slot as a test, and a slot named X_data fills the rows that X then
// reads one by one through QFETCH.
class ProbeReportTest : public QObject {
    Q_OBJECT

private slots:
    void splitsLines_data();
    void splitsLines();
    void readsIntegers_data();
    void readsIntegers();
    void parsesProbe_data();
    void parsesProbe();
    void parsesBackups_data();
    void parsesBackups();
    void backupTimesAreLocal();
    void markerOnlyReportGivesPlaceholders();
    void buildsInfo_data();
    void buildsInfo();
    void readsTheRun_data();
    void readsTheRun();
    void readsWhenTheRunEnded();
    void readsALookAtTheRun_data();
    void readsALookAtTheRun();
    void readsErrorMarker_data();
    void readsErrorMarker();
    void readsLiveMarkers_data();
    void readsLiveMarkers();
};

// A lone LF, a lone CR and CR LF each end one line. An ending at the end of the text adds no empty
// line.
void ProbeReportTest::splitsLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // An empty text gives no lines at all, not one empty line.
    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("one line without ending") << QStringLiteral("a") << QStringList{QStringLiteral("a")};
    QTest::newRow("final LF adds no empty line")
        << QStringLiteral("a\nb\n") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("CR LF is one ending")
        << QStringLiteral("a\r\nb\r\n") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("lone CR") << QStringLiteral("a\rb")
                             << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    // LF followed by CR is not merged the way CR LF is, so the empty line between them is kept.
    QTest::newRow("LF CR is two endings")
        << QStringLiteral("a\n\rb") << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
    QTest::newRow("empty lines kept")
        << QStringLiteral("\n\na") << QStringList{QString(), QString(), QStringLiteral("a")};
    // A trailing CR is an ending like a trailing LF, so it leaves no empty last line.
    QTest::newRow("CR at the very end") << QStringLiteral("a\r") << QStringList{QStringLiteral("a")};
}

void ProbeReportTest::splitsLines() {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(splitLines(text), lines);
}

// The value column is read only for valid rows, so its 0 on rejected rows is a filler.
void ProbeReportTest::readsIntegers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << QStringLiteral("86400") << qint64(86400) << true;
    // Blanks are trimmed only around the number; a blank between the sign and the digits rejects
    // the text.
    QTest::newRow("blanks around") << QStringLiteral(" \t12 \n") << qint64(12) << true;
    QTest::newRow("plus sign") << QStringLiteral("+5") << qint64(5) << true;
    QTest::newRow("minus sign") << QStringLiteral("-7") << qint64(-7) << true;
    // U+00A0 and U+3000 count as blanks to trim, the same as space and tab.
    QTest::newRow("no-break space around") << QStringLiteral("\u00a03\u3000") << qint64(3) << true;
    QTest::newRow("sign alone") << QStringLiteral("-") << qint64(0) << false;
    QTest::newRow("blank between sign and digits") << QStringLiteral("- 5") << qint64(0) << false;
    QTest::newRow("empty") << QString() << qint64(0) << false;
    QTest::newRow("letters") << QStringLiteral("x") << qint64(0) << false;
    QTest::newRow("trailing letters") << QStringLiteral("12k") << qint64(0) << false;
    QTest::newRow("fraction") << QStringLiteral("1.5") << qint64(0) << false;
    QTest::newRow("hex") << QStringLiteral("0x10") << qint64(0) << false;
    // Digits outside ASCII are rejected even though Unicode counts them as digits.
    QTest::newRow("arabic-indic digits") << QStringLiteral("\u0661\u0662") << qint64(0) << false;
    // Twenty nines exceed the largest qint64, about 9.22e18, so overflow gives no value rather
    // than a wrapped one.
    QTest::newRow("too large") << QStringLiteral("99999999999999999999") << qint64(0) << false;
}

void ProbeReportTest::readsIntegers() {
    QFETCH(QString, text);
    QFETCH(qint64, value);
    QFETCH(bool, valid);
    // has_value() tells a real zero apart from unreadable text, which the plain qint64 column
    // alone could not.
    const std::optional<qint64> read = readInteger(text);
    QCOMPARE(read.has_value(), valid);
    if (valid) QCOMPARE(*read, value);
}

// Each line is cut at its first '=' and both sides are trimmed of Unicode white space. Lines
// without '=' or with an empty key are skipped. When the probe marker line is present, what came
// before it is dropped.
void ProbeReportTest::parsesProbe_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<Pairs>("pairs");
    // Builds a pair from UTF-16 literals so Cyrillic and special spaces reach the expected pairs
    // as written.
    const auto p = [](const char16_t* key, const char16_t* value) {
        return QPair<QString, QString>(QString::fromUtf16(key), QString::fromUtf16(value));
    };
    QTest::newRow("marker only") << QStringLiteral("ORVA_PROBE=1\n") << Pairs{p(u"ORVA_PROBE", u"1")};
    QTest::newRow("key without value") << QStringLiteral("lan_ip=\n") << Pairs{p(u"lan_ip", u"")};
    // Without the marker line nothing is dropped for coming first, so k=v is still read.
    QTest::newRow("=x and no equals skipped")
        << QStringLiteral("=x\nnothing here\nk=v") << Pairs{p(u"k", u"v")};
    QTest::newRow("blanks around key and value")
        << QStringLiteral("key = value \t\n") << Pairs{p(u"key", u"value")};
    QTest::newRow("leading space before key") << QStringLiteral("  key=v\n") << Pairs{p(u"key", u"v")};
    // Only the first '=' splits the line, so the value keeps any later '='.
    QTest::newRow("a=b=c") << QStringLiteral("a=b=c\n") << Pairs{p(u"a", u"b=c")};
    // A repeated key takes the later value but keeps the place of its first line.
    QTest::newRow("second value wins, first place kept")
        << QStringLiteral("a=1\nb=2\na=3\n") << Pairs{p(u"a", u"3"), p(u"b", u"2")};
    QTest::newRow("keys are case-sensitive")
        << QStringLiteral("Key=1\nkey=2\n") << Pairs{p(u"Key", u"1"), p(u"key", u"2")};
    QTest::newRow("CR LF") << QStringLiteral("a=1\r\nb=2\r\n") << Pairs{p(u"a", u"1"), p(u"b", u"2")};
    QTest::newRow("lone CR") << QStringLiteral("a=1\rb=2\r") << Pairs{p(u"a", u"1"), p(u"b", u"2")};
    QTest::newRow("value with inner spaces") << QStringLiteral("model=Wiren Board 7 rev. 7.4.2\n")
                                             << Pairs{p(u"model", u"Wiren Board 7 rev. 7.4.2")};
    QTest::newRow("unicode white space trimmed")
        << QStringLiteral("serial=\u00a0\u2003AB12\u3000\n") << Pairs{p(u"serial", u"AB12")};
    // NEL, ogham space, the line and paragraph separators, the narrow no-break space and the
    // medium mathematical space are all trimmed as white space.
    QTest::newRow("line and paragraph separators, NEL and narrow spaces trimmed")
        << QStringLiteral("k=\u0085\u1680\u2028v\u2029\u202f\u205f\n") << Pairs{p(u"k", u"v")};
    // U+200B is not Unicode white space, so it stays at the start of the value.
    QTest::newRow("zero-width space is no white space")
        << QStringLiteral("k=\u200bv\n") << Pairs{p(u"k", u"\u200bv")};
    QTest::newRow("cyrillic value") << QStringLiteral("serial=Не определён\n")
                                    << Pairs{p(u"serial", u"Не определён")};
    // What the shell's start files printed before the report is no part of it.
    QTest::newRow("a terminal title on a line before the marker")
        << QStringLiteral("\x1b]0;root@wb: /root=\x07\nORVA_PROBE=1\nk=v\n")
        << Pairs{p(u"ORVA_PROBE", u"1"), p(u"k", u"v")};
    // hostname=router comes before the marker, so only hostname=wb survives, and TERM is dropped
    // the same way.
    QTest::newRow("greeting lines with values before the marker")
        << QStringLiteral("TERM=xterm\nhostname=router\nORVA_PROBE=1\nhostname=wb\n")
        << Pairs{p(u"ORVA_PROBE", u"1"), p(u"hostname", u"wb")};
    // This map holds one value per key, so only the last backup line is left here; the full list
    // comes from _parseBackups.
    QTest::newRow("backup lines leave one entry")
        << QStringLiteral("backup_item=a.tgz|1|2\nbackup_item=b.tgz|3|4\n")
        << Pairs{p(u"backup_item", u"b.tgz|3|4")};
}

void ProbeReportTest::parsesProbe() {
    QFETCH(QString, output);
    QFETCH(Pairs, pairs);
    QCOMPARE(pairsOf(_parseProbe(output)), pairs);
}

// Only lines that begin exactly with "backup_item=" count. The value is split on '|' and needs at
// least three fields and a non-empty name. A date or size that cannot be read becomes 0 instead of
// dropping the entry.
void ProbeReportTest::parsesBackups_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("entries");
    QTest::newRow("one archive") << QStringLiteral("backup_item=a.tgz|86400|2048")
                                 << QStringLiteral("a.tgz|86400|2048");
    QTest::newRow("bad numbers give zeros")
        << QStringLiteral("backup_item=a.tgz|x|y") << QStringLiteral("a.tgz|0|0");
    QTest::newRow("blanks around numbers")
        << QStringLiteral("backup_item=a.tgz| 5 |\t7") << QStringLiteral("a.tgz|5|7");
    QTest::newRow("too few fields") << QStringLiteral("backup_item=a.tgz|5") << QString();
    QTest::newRow("empty name") << QStringLiteral("backup_item=|1|2") << QString();
    QTest::newRow("fourth field ignored")
        << QStringLiteral("backup_item=a.tgz|1|2|extra") << QStringLiteral("a.tgz|1|2");
    // Unlike the probe keys, the prefix is matched before any trimming, so a leading space, a
    // capital letter or a blank before '=' each reject the line.
    QTest::newRow("leading space") << QStringLiteral(" backup_item=a.tgz|1|2") << QString();
    QTest::newRow("prefix is case-sensitive") << QStringLiteral("Backup_item=a.tgz|1|2") << QString();
    QTest::newRow("blank before =") << QStringLiteral("backup_item =a.tgz|1|2") << QString();
    // The numbers are trimmed, but the name keeps its blanks as sent.
    QTest::newRow("name is not trimmed")
        << QStringLiteral("backup_item= my copy.tgz |1|2") << QStringLiteral(" my copy.tgz |1|2");
    // Entries keep report order, not date order, and the short line "bad|1" drops out without
    // stopping the lines after it.
    QTest::newRow("report order, other lines ignored")
        << QStringLiteral(
               "ORVA_PROBE=1\r\nbackup_item=new.tgz|300|3\r\nbackup_item=bad|1\r\n"
               "backup_item=old.tgz|100|1\r\nbackup_count=2\r\n")
        << QStringLiteral("new.tgz|300|3;old.tgz|100|1");
}

void ProbeReportTest::parsesBackups() {
    QFETCH(QString, output);
    QFETCH(QString, entries);
    QCOMPARE(describe(_parseBackups(output)), entries);
}

// 86400 seconds after the epoch is 1970-01-02 00:00 UTC. QDateTime equality compares instants, so
// the entry can hold local time and still equal that UTC moment.
void ProbeReportTest::backupTimesAreLocal() {
    const QList<BackupEntry> backups = _parseBackups(QStringLiteral("backup_item=a.tgz|86400|2048\n"));
    QCOMPARE(backups.size(), 1);
    QCOMPARE(backups.at(0).modified().timeSpec(), Qt::LocalTime);
    QCOMPARE(backups.at(0).modified(), QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::UTC));
}

// Runs the same output through both parsers, as the real probe does. Missing fields then get
// placeholder texts, and the LAN address falls back to the address that was probed.
void ProbeReportTest::markerOnlyReportGivesPlaceholders() {
    const QString output = QStringLiteral("ORVA_PROBE=1\n");
    const ControllerInfo info =
        ControllerInfo::fromProbe(QStringLiteral("10.0.0.5"), _parseProbe(output), _parseBackups(output));
    QCOMPARE(info.address(), QStringLiteral("10.0.0.5"));
    QCOMPARE(info.hostname(), QStringLiteral("Wiren Board"));
    QCOMPARE(info.model(), QStringLiteral("Wiren Board"));
    QCOMPARE(info.serial(), QStringLiteral("Не определён"));
    QCOMPARE(info.wbVersion(), QStringLiteral("Не определена"));
    QCOMPARE(info.gatewayVersion(), QStringLiteral("Не установлена"));
    // Revision and latest backup have no placeholder; they stay empty.
    QCOMPARE(info.gatewayRevision(), QString());
    QCOMPARE(info.freeDisk(), QStringLiteral("Не определено"));
    QCOMPARE(info.lanIp(), QStringLiteral("10.0.0.5"));
    QCOMPARE(info.backupLatest(), QString());
    QCOMPARE(info.backupCount(), 0);
    QVERIFY(info.backups().isEmpty());
    QVERIFY(!info.gatewayInstalled() && !info.gatewayActive() && !info.gatewayHealthy());
    QVERIFY(!info.mqttActive() && !info.sprutFound());
}

// The field column names an entry of the map that buildsInfo builds, and the expected column holds
// its value as text.
void ProbeReportTest::buildsInfo_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("hostname trimmed")
        << QStringLiteral("hostname=  wb-1 \n") << QStringLiteral("hostname") << QStringLiteral("wb-1");
    QTest::newRow("blank hostname") << QStringLiteral("hostname=\t\n") << QStringLiteral("hostname")
                                    << QStringLiteral("Wiren Board");
    QTest::newRow("model") << QStringLiteral("model=Wiren Board 8\n") << QStringLiteral("model")
                           << QStringLiteral("Wiren Board 8");
    QTest::newRow("serial") << QStringLiteral("serial=7XK2Q9\n") << QStringLiteral("serial")
                            << QStringLiteral("7XK2Q9");
    QTest::newRow("empty version") << QStringLiteral("wb_version=\n") << QStringLiteral("wbVersion")
                                   << QStringLiteral("Не определена");
    QTest::newRow("gateway version") << QStringLiteral("gateway_version=1.3.2\n")
                                     << QStringLiteral("gatewayVersion") << QStringLiteral("1.3.2");
    QTest::newRow("revision") << QStringLiteral("gateway_revision= r7 \n")
                              << QStringLiteral("gatewayRevision") << QStringLiteral("r7");
    // A flag is true only for "1" after trimming; "true" and "01" read as false.
    QTest::newRow("flag 1 with blanks") << QStringLiteral("gateway_active=1   \n")
                                        << QStringLiteral("gatewayActive") << QStringLiteral("true");
    QTest::newRow("flag true") << QStringLiteral("gateway_active=true\n") << QStringLiteral("gatewayActive")
                               << QStringLiteral("false");
    QTest::newRow("flag 01") << QStringLiteral("gateway_active=01\n") << QStringLiteral("gatewayActive")
                             << QStringLiteral("false");
    QTest::newRow("installed") << QStringLiteral("gateway_installed=1\n")
                               << QStringLiteral("gatewayInstalled") << QStringLiteral("true");
    QTest::newRow("healthy") << QStringLiteral("gateway_healthy=1\n") << QStringLiteral("gatewayHealthy")
                             << QStringLiteral("true");
    QTest::newRow("mqtt") << QStringLiteral("mqtt_active=1\n") << QStringLiteral("mqttActive")
                          << QStringLiteral("true");
    QTest::newRow("sprut") << QStringLiteral("sprut_found=1\n") << QStringLiteral("sprutFound")
                           << QStringLiteral("true");
    QTest::newRow("count") << QStringLiteral("backup_count= 22\n") << QStringLiteral("backupCount")
                           << QStringLiteral("22");
    // An unreadable count gives 0, the same as a missing one.
    QTest::newRow("count not a number")
        << QStringLiteral("backup_count=2x\n") << QStringLiteral("backupCount") << QStringLiteral("0");
    QTest::newRow("latest") << QStringLiteral("backup_latest=a b.tgz\n") << QStringLiteral("backupLatest")
                            << QStringLiteral("a b.tgz");
    QTest::newRow("free disk") << QStringLiteral("free_disk=1.2G\n") << QStringLiteral("freeDisk")
                               << QStringLiteral("1.2G");
    QTest::newRow("empty lan ip gives address")
        << QStringLiteral("lan_ip=\n") << QStringLiteral("lanIp") << QStringLiteral("10.0.0.5");
    QTest::newRow("lan ip") << QStringLiteral("lan_ip=192.168.1.20\n") << QStringLiteral("lanIp")
                            << QStringLiteral("192.168.1.20");
    QTest::newRow("a Wiren Board") << QStringLiteral("is_wb=1\n") << QStringLiteral("isWb")
                                   << QStringLiteral("true");
    QTest::newRow("not a Wiren Board")
        << QStringLiteral("is_wb= 0 \n") << QStringLiteral("isWb") << QStringLiteral("false");
    // isWb is true unless the report says otherwise, so a report without is_wb still counts.
    QTest::newRow("no word on it is no claim")
        << QStringLiteral("hostname=x\n") << QStringLiteral("isWb") << QStringLiteral("true");
}

void ProbeReportTest::buildsInfo() {
    QFETCH(QString, output);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    // Backups are passed empty, so backupCount and backupLatest come only from their probe lines.
    const ControllerInfo info =
        ControllerInfo::fromProbe(QStringLiteral("10.0.0.5"), _parseProbe(output), {});
    // Flags become "true"/"false" so that text, numbers and flags can all be compared through one
    // string column.
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    const QMap<QString, QString> fields{
        {QStringLiteral("hostname"), info.hostname()},
        {QStringLiteral("model"), info.model()},
        {QStringLiteral("serial"), info.serial()},
        {QStringLiteral("wbVersion"), info.wbVersion()},
        {QStringLiteral("gatewayInstalled"), flag(info.gatewayInstalled())},
        {QStringLiteral("gatewayActive"), flag(info.gatewayActive())},
        {QStringLiteral("gatewayHealthy"), flag(info.gatewayHealthy())},
        {QStringLiteral("gatewayVersion"), info.gatewayVersion()},
        {QStringLiteral("gatewayRevision"), info.gatewayRevision()},
        {QStringLiteral("mqttActive"), flag(info.mqttActive())},
        {QStringLiteral("sprutFound"), flag(info.sprutFound())},
        {QStringLiteral("backupCount"), QString::number(info.backupCount())},
        {QStringLiteral("backupLatest"), info.backupLatest()},
        {QStringLiteral("freeDisk"), info.freeDisk()},
        {QStringLiteral("lanIp"), info.lanIp()},
        {QStringLiteral("isWb"), flag(info.isWb())},
    };
    // A row naming an unknown field fails here with that name, instead of being compared with the
    // empty default of value().
    QVERIFY2(fields.contains(field), qPrintable(field));
    QCOMPARE(fields.value(field), expected);
}

// The expected column reads "operation finished exit elapsed", plus the archive name for a
// restore. From these rows the operation values are install 0, update 1, restore 2, backup 3 and
// remove 4.
void ProbeReportTest::readsTheRun_data() {
    QTest::addColumn<QString>("lines");
    // operation finished exit elapsed and the restore's archive, or empty for none
    QTest::addColumn<QString>("expected");
    const QString token = QStringLiteral("0123456789abcdef0123456789abcdef");
    // Builds the five run lines. A row gives an empty status for "not written", and an empty token
    // for none.
    const auto lines = [&token](const char* state, const char* operation, const char* elapsed,
                                const char* status, const QString& withToken) {
        return QStringLiteral("run_state=%1\nrun_operation=%2\nrun_elapsed=%3\nrun_status=%4\nrun_token=%5\n")
            .arg(QLatin1String(state), QLatin1String(operation), QLatin1String(elapsed),
                 QLatin1String(status), withToken);
    };
    // A running update has no exit code yet, so exit reads -1: "1 0 -1 75".
    QTest::newRow("running") << lines("running", "update", "75", "", token) << QStringLiteral("1 0 -1 75");
    QTest::newRow("finished with a status")
        << lines("finished", "install", "300", "3", token) << QStringLiteral("0 1 3 300");
    // A status of -1 and an empty status both leave the exit code at -1.
    QTest::newRow("finished without one")
        << lines("finished", "remove", "9", "-1", token) << QStringLiteral("4 1 -1 9");
    QTest::newRow("finished, status unreadable")
        << lines("finished", "backup", "9", "", token) << QStringLiteral("3 1 -1 9");
    QTest::newRow("a restore with its archive")
        << lines("running", "restore", "12", "", token) + QStringLiteral("run_backup=my copy.tgz\n")
        << QStringLiteral("2 0 -1 12 my copy.tgz");
    // A run_state of none gives no run at all, even though the run lines are present.
    QTest::newRow("none") << lines("none", "", "", "", QString()) << QString();
    QTest::newRow("no run lines at all") << QStringLiteral("lan_ip=10.0.0.5\n") << QString();
    // Each of these rows leaves info.run() empty. The cases are an unknown operation, a token
    // upper-cased, one cut to 31 characters, one ending in a quote, and an elapsed time that is
    // not a plain integer.
    QTest::newRow("an operation this program does not know")
        << lines("running", "unknown", "5", "", token) << QString();
    QTest::newRow("a token in capitals") << lines("running", "update", "5", "", token.toUpper()) << QString();
    QTest::newRow("a token too short") << lines("running", "update", "5", "", token.left(31)) << QString();
    QTest::newRow("a token that would quote its way out")
        << lines("running", "update", "5", "", token.left(31) + u'\'') << QString();
    QTest::newRow("elapsed not a number") << lines("running", "update", "5s", "", token) << QString();
}

void ProbeReportTest::readsTheRun() {
    QFETCH(QString, lines);
    QFETCH(QString, expected);
    // Taken before fromProbe, so the start it works out, probe time minus elapsed, must fall
    // within a second of before minus elapsed. For example, 75 s gives a start about 75 s before
    // `before`.
    const QDateTime before = QDateTime::currentDateTime();
    const ControllerInfo info = ControllerInfo::fromProbe(QStringLiteral("10.0.0.5"), _parseProbe(lines), {});
    QCOMPARE(info.run().has_value(), !expected.isEmpty());
    if (!info.run()) return;
    const ControllerRun& run = *info.run();
    QCOMPARE(QStringLiteral("%1 %2 %3 %4")
                     .arg(int(run.operation()))
                     .arg(run.finished() ? 1 : 0)
                     .arg(run.exitCode())
                     .arg(run.elapsedSeconds()) +
                 (run.backupName() ? u' ' + *run.backupName() : QString()),
             expected);
    // Every accepted row uses the lower-case token unchanged, so it is compared as a literal.
    QCOMPARE(run.token(), QStringLiteral("0123456789abcdef0123456789abcdef"));
    // Started that long before the probe, by this computer's clock.
    QVERIFY(qAbs(run.started().secsTo(before.addSecs(-run.elapsedSeconds()))) <= 1);
}

// run_ended gives the seconds since the run ended, counted back from the probe time as run_elapsed
// is.
void ProbeReportTest::readsWhenTheRunEnded() {
    const QString token = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString lines = QStringLiteral(
                              "run_state=finished\nrun_operation=update\nrun_elapsed=300\n"
                              "run_status=0\nrun_token=%1\nrun_ended=240\n")
                              .arg(token);
    const QDateTime before = QDateTime::currentDateTime();
    const ControllerInfo info = ControllerInfo::fromProbe(QStringLiteral("10.0.0.5"), _parseProbe(lines), {});
    QVERIFY(info.run() && info.run()->ended());
    // It ended 240 s before the probe, 60 s after it started.
    QVERIFY(qAbs(info.run()->ended()->secsTo(before.addSecs(-240))) <= 1);
    // An elapsed time of 300 and an end 240 s ago make exactly 60 s. The exact comparison holds
    // only if start and end come from the same current time.
    QCOMPARE(info.run()->started().secsTo(*info.run()->ended()), 60);
    // A run going on has not ended, whatever the line says.
    QString going = lines;
    going.replace(QStringLiteral("run_state=finished"), QStringLiteral("run_state=running"));
    // Only the state line is changed here. run() is dereferenced without a check because a running
    // update with a valid token gives a run.
    QVERIFY(!ControllerInfo::fromProbe(QStringLiteral("10.0.0.5"), _parseProbe(going), {}).run()->ended());
}

// The look prints only state, elapsed, status and ended. Its result is checked as "finished exit
// elapsed ended-ago", with "gone" for no run and "same" for the known run left as it was.
void ProbeReportTest::readsALookAtTheRun_data() {
    QTest::addColumn<QString>("output");
    // finished exit elapsed ended-ago, "gone" for no run, "same" for the run as it was
    QTest::addColumn<QString>("expected");
    QTest::newRow("still going on") << "run_state=running\nrun_elapsed=95\n"
                                    << "0 -1 95 -";
    QTest::newRow("ended well") << "run_state=finished\nrun_elapsed=130\nrun_status=0\nrun_ended=20\n"
                                << "1 0 130 20";
    QTest::newRow("ended with an error") << "run_state=finished\nrun_elapsed=130\nrun_status=3\nrun_ended=5\n"
                                         << "1 3 130 5";
    QTest::newRow("ended without a status") << "run_state=finished\nrun_elapsed=130\nrun_status=-1\n"
                                            << "1 -1 130 -";
    QTest::newRow("collected or the controller restarted") << "run_state=gone\n"
                                                           << "gone";
    // Output with no run lines at all returns the known run unchanged rather than an empty one.
    QTest::newRow("nothing usable") << "sh: 1: stat: not found\n"
                                    << "same";
    // A running state whose elapsed time cannot be read is also left as known, and does not become
    // a new run with 0 elapsed.
    QTest::newRow("age not a number") << "run_state=running\nrun_elapsed=soon\n"
                                      << "same";
}

void ProbeReportTest::readsALookAtTheRun() {
    QFETCH(QString, output);
    QFETCH(QString, expected);
    // The run as the probe last saw it: a restore that has not finished, with no exit code, begun
    // 60 s ago, with its token and archive a.tgz.
    const ControllerRun known(InstallerOperation::restore, false, -1, 60,
                              QDateTime::currentDateTime().addSecs(-60),
                              QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("a.tgz"));
    const QDateTime before = QDateTime::currentDateTime();
    const std::optional<ControllerRun> run = parseRunLook(output, known);
    // Only "gone" ends the run; every other row keeps one.
    QCOMPARE(run.has_value(), expected != QStringLiteral("gone"));
    if (!run) return;
    // What the look does not read stays as the probe found it.
    QCOMPARE(run->operation(), InstallerOperation::restore);
    QCOMPARE(run->token(), known.token());
    QCOMPARE(run->backupName(), known.backupName());
    if (expected == QStringLiteral("same")) {
        // The known run had 60 s elapsed, which shows the output was not read into it.
        QCOMPARE(run->elapsedSeconds(), qint64(60));
        return;
    }
    // Milliseconds are rounded to whole seconds, so an end 20 s before `before` reads 20 even
    // though a fraction of a second has passed since.
    const qint64 endedAgo = run->ended() ? qRound64(run->ended()->msecsTo(before) / 1000.0) : -1;
    QCOMPARE(QStringLiteral("%1 %2 %3 %4")
                 .arg(run->finished() ? 1 : 0)
                 .arg(run->exitCode())
                 .arg(run->elapsedSeconds())
                 .arg(run->ended() ? QString::number(endedAgo) : QStringLiteral("-")),
             expected);
}

// Rows give stdout and stderr, the expected message, and whether a marker was found at all.
void ProbeReportTest::readsErrorMarker_data() {
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("found");
    QTest::newRow("stderr, blanks trimmed") << QString() << QStringLiteral("x\nORVA_ERROR=  Нет места  \n")
                                            << QStringLiteral("Нет места") << true;
    // Stdout is searched first; the marker on stderr counts only when stdout has none.
    QTest::newRow("stdout wins over stderr")
        << QStringLiteral("ORVA_ERROR=from out\n") << QStringLiteral("ORVA_ERROR=from err\n")
        << QStringLiteral("from out") << true;
    QTest::newRow("first line wins") << QStringLiteral("ORVA_ERROR=one\nORVA_ERROR=two\n") << QString()
                                     << QStringLiteral("one") << true;
    // The marker must begin the line; a space before it makes the line plain output.
    QTest::newRow("space before marker is no marker")
        << QStringLiteral("  ORVA_ERROR=x\n") << QString() << QString() << false;
    // An empty message is still a found marker, which differs from no marker at all.
    QTest::newRow("empty message") << QStringLiteral("ORVA_ERROR=\n") << QString() << QString() << true;
    QTest::newRow("no marker") << QStringLiteral("ORVA_STEP=backup\n") << QStringLiteral("tar: error\n")
                               << QString() << false;
    QTest::newRow("stdout without final line ending")
        << QStringLiteral("partial") << QStringLiteral("ORVA_ERROR=e") << QStringLiteral("e") << true;
    QTest::newRow("CR LF") << QStringLiteral("ORVA_ERROR=crlf\r\n") << QString() << QStringLiteral("crlf")
                           << true;
    // Lines are cut as in splitsLines, so the marker after a lone CR starts a line of its own.
    QTest::newRow("lone CR separates")
        << QStringLiteral("progress 50%\rORVA_ERROR=cr\r") << QString() << QStringLiteral("cr") << true;
    QTest::newRow("marker is case-sensitive")
        << QStringLiteral("orva_error=x\n") << QString() << QString() << false;
}

void ProbeReportTest::readsErrorMarker() {
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QString, message);
    QFETCH(bool, found);
    // Exit code 1 with the two streams; the rows vary only stdout and stderr.
    const std::optional<QString> read = _errorFromOutput(SshResult(1, out, err));
    QCOMPARE(read.has_value(), found);
    if (found) QCOMPARE(*read, message);
}

// A backup step sets backupRunning. Install, update, restore and remove set
// backupDoneApplyRunning, and the controller step sets neither.
void ProbeReportTest::readsLiveMarkers_data() {
    QTest::addColumn<QString>("chunk");
    QTest::addColumn<bool>("backupRunning");
    QTest::addColumn<bool>("applyRunning");
    QTest::newRow("backup") << QStringLiteral("ORVA_STEP=backup\n") << true << false;
    QTest::newRow("install") << QStringLiteral("ORVA_STEP=install\n") << false << true;
    QTest::newRow("update") << QStringLiteral("ORVA_STEP=update\n") << false << true;
    QTest::newRow("restore") << QStringLiteral("ORVA_STEP=restore\n") << false << true;
    QTest::newRow("remove") << QStringLiteral("ORVA_STEP=remove\n") << false << true;
    // One chunk can set both effects, so a chunk holding the backup step and the next step is not
    // lost.
    QTest::newRow("both in one chunk")
        << QStringLiteral("ORVA_STEP=backup\nsaving\nORVA_STEP=restore\n") << true << true;
    // The marker is found anywhere in the chunk, and a blank ends the step word.
    QTest::newRow("anywhere in a line") << QStringLiteral("log: ORVA_STEP=update now") << false << true;
    QTest::newRow("controller ignored") << QStringLiteral("ORVA_STEP=controller\n") << false << false;
    // Each chunk is read by itself, so a marker split between two chunks is seen in neither half.
    QTest::newRow("half a marker") << QStringLiteral("ORVA_STEP=upd") << false << false;
    QTest::newRow("other half") << QStringLiteral("ate\n") << false << false;
    // Both the key and the step word must match exactly, so "Update" is not update.
    QTest::newRow("case-sensitive") << QStringLiteral("orva_step=backup ORVA_STEP=Update") << false << false;
}

void ProbeReportTest::readsLiveMarkers() {
    QFETCH(QString, chunk);
    QFETCH(bool, backupRunning);
    QFETCH(bool, applyRunning);
    const MarkerEffect effect = markersOf(chunk);
    QCOMPARE(effect.backupRunning, backupRunning);
    QCOMPARE(effect.backupDoneApplyRunning, applyRunning);
}

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(ProbeReportTest)
#include "probe_report_test.moc"
