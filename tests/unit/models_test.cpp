// The derived values of the model's records, as tables.
#include <QTest>
#include <limits>

#include "core/model/models.h"

using namespace orva;

namespace {

// Builds a ControllerInfo with fixed values for every argument except the ones a test varies:
// backup count and latest name, gateway revision, LAN address and gateway version, which defaults
// to 1.4.0.
ControllerInfo infoWith(qint64 backupCount, const QString& backupLatest, const QString& gatewayRevision,
                        const QString& lanIp, const QString& gatewayVersion = QStringLiteral("1.4.0")) {
    return ControllerInfo(QStringLiteral("10.0.0.5"), QStringLiteral("wb"), QStringLiteral("Wiren Board"),
                          QStringLiteral("AB12"), QStringLiteral("1.0"), true, true, true, gatewayVersion,
                          gatewayRevision, true, false, backupCount, backupLatest, {}, QStringLiteral("1.2G"),
                          lanIp);
}

}  // namespace

class ModelsTest : public QObject {
    Q_OBJECT
private slots:
    // A name with the prefix of the first row, in any letter case, yields the rest as the serial
    // with its case kept. The serial is empty when the prefix is missing, when nothing follows it,
    // or when the rest holds a hyphen or a blank, so AB12CD34-2 gives nothing.
    void candidateSerial_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("serial");
        QTest::newRow("a Wiren Board") << QStringLiteral("wirenboard-AB12CD34") << QStringLiteral("AB12CD34");
        QTest::newRow("letter case of the name") << QStringLiteral("WirenBoard-ab12") << QStringLiteral("ab12");
        QTest::newRow("another host") << QStringLiteral("homeserver") << QString();
        QTest::newRow("another host with a hyphen") << QStringLiteral("nas-01") << QString();
        QTest::newRow("renamed after a conflict") << QStringLiteral("wirenboard-AB12CD34-2") << QString();
        QTest::newRow("no serial") << QStringLiteral("wirenboard-") << QString();
        QTest::newRow("a serial with a blank") << QStringLiteral("wirenboard-AB 12") << QString();
        QTest::newRow("no name") << QString() << QString();
    }
    void candidateSerial() {
        QFETCH(QString, name);
        QFETCH(QString, serial);
        QCOMPARE(ControllerCandidate(QStringLiteral("10.0.0.5"), false, name).serial(), serial);
    }

    // A count of zero or below gives the no-copies text and ignores any latest name. A positive
    // count stands alone when there is no latest name; otherwise the latest name follows it, so 3
    // and N give "3, свежая: N".
    void backupSummary_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none, a latest name is ignored")
            << qint64(0) << QStringLiteral("b.tgz") << QStringLiteral("копий нет");
        QTest::newRow("negative count") << qint64(-1) << QString() << QStringLiteral("копий нет");
        QTest::newRow("one without a latest name") << qint64(1) << QString() << QStringLiteral("1");
        QTest::newRow("three with the latest")
            << qint64(3) << QStringLiteral("N") << QStringLiteral("3, свежая: N");
        QTest::newRow("many") << qint64(12) << QStringLiteral("orva-2024.tgz")
                              << QStringLiteral("12, свежая: orva-2024.tgz");
    }
    void backupSummary() {
        QFETCH(qint64, count);
        QFETCH(QString, latest);
        QFETCH(QString, expected);
        QCOMPARE(infoWith(count, latest, {}, {}).backupSummary(), expected);
    }

    // An absent or empty cloud revision never offers an update. An empty or lowercase unknown
    // installed revision offers one whenever the cloud has a revision. Otherwise revisions are
    // compared with letter case, so R1 against r1 differs and Unknown against Unknown is equal.
    void updateAvailable_data() {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<std::optional<QString>>("cloud");
        QTest::addColumn<bool>("expected");
        const std::optional<QString> absent;
        QTest::newRow("no cloud revision") << QString() << absent << false;
        QTest::newRow("empty cloud revision, nothing installed")
            << QString() << std::optional(QString()) << false;
        QTest::newRow("empty cloud revision, a revision installed")
            << QStringLiteral("r1") << std::optional(QString()) << false;
        QTest::newRow("unknown installed, absent cloud") << QStringLiteral("unknown") << absent << false;
        QTest::newRow("unknown installed")
            << QStringLiteral("unknown") << std::optional(QStringLiteral("r1")) << true;
        QTest::newRow("nothing installed") << QString() << std::optional(QStringLiteral("r1")) << true;
        QTest::newRow("equal revisions")
            << QStringLiteral("r1") << std::optional(QStringLiteral("r1")) << false;
        QTest::newRow("differ in letter case only")
            << QStringLiteral("R1") << std::optional(QStringLiteral("r1")) << true;
        QTest::newRow("different revisions")
            << QStringLiteral("r1") << std::optional(QStringLiteral("r2")) << true;
        QTest::newRow("Unknown is a revision of its own")
            << QStringLiteral("Unknown") << std::optional(QStringLiteral("Unknown")) << false;
    }
    // Without versions to compare (the installed one could not be read), the revisions alone decide.
    void updateAvailable() {
        QFETCH(QString, installed);
        QFETCH(std::optional<QString>, cloud);
        QFETCH(bool, expected);
        // The installed version is the unreadable text from the version table, so the 1.5.0 passed
        // as the cloud version cannot be compared against it.
        const ControllerInfo info = infoWith(0, {}, installed, {}, QStringLiteral("Не определена"));
        QCOMPARE(info.updateAvailable(QStringLiteral("1.5.0"), cloud), expected);
    }

    void compareVersions_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        // value_or writes a missing order as 2. Parts compare as numbers, so 10 beats 9; missing
        // parts count as 0 and leading zeros vanish; a leading v, a suffix after a hyphen and
        // surrounding blanks are ignored. Non-version text, an empty string, an empty part,
        // letters in a part and an over-long number give no order.
        QTest::addColumn<int>("expected");  // -1, 0, 1; 2: not comparable
        QTest::newRow("equal") << "1.8.3"
                               << "1.8.3" << 0;
        QTest::newRow("patch") << "1.8.3"
                               << "1.8.4" << -1;
        QTest::newRow("numbers, not letters") << "1.10.0"
                                              << "1.9.0" << 1;
        QTest::newRow("major") << "1.9.0"
                               << "1.8.3" << 1;
        QTest::newRow("older release") << "1.2.0"
                                       << "1.8.3" << -1;
        QTest::newRow("missing parts are 0") << "1.9"
                                             << "1.9.0" << 0;
        QTest::newRow("longer and higher") << "1.9.0.1"
                                           << "1.9" << 1;
        QTest::newRow("leading zeros") << "1.09.0"
                                       << "1.9.0" << 0;
        QTest::newRow("a v in front") << "v2.0.0"
                                      << "1.9.9" << 1;
        QTest::newRow("build suffix ignored") << "1.9.0-rc1"
                                              << "1.9.0" << 0;
        QTest::newRow("blanks around") << " 1.9.0 "
                                       << "1.9.0" << 0;
        QTest::newRow("not read") << "Не определена"
                                  << "1.9.0" << 2;
        QTest::newRow("empty") << ""
                               << "1.9.0" << 2;
        QTest::newRow("empty part") << "1..9"
                                    << "1.9" << 2;
        QTest::newRow("letters inside") << "1.x.0"
                                        << "1.0.0" << 2;
        QTest::newRow("a number too long for any release") << "1.99999999999999999999"
                                                           << "1.0" << 2;
    }
    void compareVersions() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        const std::optional<int> order = orva::compareVersions(a, b);
        QCOMPARE(order.value_or(2), expected);
        // Whenever an order exists, swapping the arguments must negate it, so every comparable row
        // is checked in both directions.
        if (order) QCOMPARE(orva::compareVersions(b, a), -*order);
    }

    // No cloud document gives unknown. With both versions readable, their order decides newer or
    // older. Equal versions fall to the revisions: same when they match, when the installed one is
    // empty or unknown, or when the cloud one is empty, and otherBuild otherwise. An unreadable
    // cloud version without a revision gives unknown.
    void cloudRelease_data() {
        QTest::addColumn<QString>("installedVersion");
        QTest::addColumn<QString>("installedRevision");
        QTest::addColumn<std::optional<QString>>("cloudVersion");
        QTest::addColumn<std::optional<QString>>("cloudRevision");
        QTest::addColumn<int>("expected");
        using R = CloudRelease;
        // Wraps text in an engaged optional, so text("") is a present but empty value, unlike
        // none.
        const auto text = [](const char* t) { return std::optional<QString>(QString::fromUtf8(t)); };
        const std::optional<QString> none;
        QTest::newRow("no cloud document") << "1.8.3"
                                           << "aaaa" << none << none << int(R::unknown);
        QTest::newRow("newer version") << "1.8.3"
                                       << "aaaa" << text("1.9.0") << text("bbbb") << int(R::newer);
        // Installed 1.9.0 with 1.8.3 in the cloud, or 1.8.3 with 1.2.0: nothing to update to.
        QTest::newRow("older in the cloud") << "1.9.0"
                                            << "aaaa" << text("1.8.3") << text("bbbb") << int(R::older);
        QTest::newRow("much older") << "1.8.3"
                                    << "aaaa" << text("1.2.0") << text("bbbb") << int(R::older);
        QTest::newRow("same build") << "1.8.3"
                                    << "aaaa" << text("1.8.3") << text("aaaa") << int(R::same);
        QTest::newRow("same version, another build")
            << "1.8.3"
            << "aaaa" << text("1.8.3") << text("bbbb") << int(R::otherBuild);
        QTest::newRow("same version, installed revision not told")
            << "1.8.3"
            << "" << text("1.8.3") << text("bbbb") << int(R::same);
        QTest::newRow("same version, revision unknown")
            << "1.8.3"
            << "unknown" << text("1.8.3") << text("bbbb") << int(R::same);
        QTest::newRow("same version, empty cloud revision")
            << "1.8.3"
            << "aaaa" << text("1.8.3") << text("") << int(R::same);
        QTest::newRow("newer, installed revision not told")
            << "1.8.3"
            << "" << text("1.9.0") << text("bbbb") << int(R::newer);
        QTest::newRow("newer, no cloud revision") << "1.8.3"
                                                  << "aaaa" << text("1.9.0") << none << int(R::newer);
        // The installed version could not be read: the revisions decide, as before.
        QTest::newRow("installed version unread, revisions differ")
            << "Не определена"
            << "aaaa" << text("1.9.0") << text("bbbb") << int(R::newer);
        QTest::newRow("installed version unread, same revision")
            << "Не определена"
            << "aaaa" << text("1.9.0") << text("aaaa") << int(R::same);
        QTest::newRow("cloud version unread, no revision")
            << "1.8.3"
            << "aaaa" << text("latest") << none << int(R::unknown);
    }
    void cloudRelease() {
        QFETCH(QString, installedVersion);
        QFETCH(QString, installedRevision);
        QFETCH(std::optional<QString>, cloudVersion);
        QFETCH(std::optional<QString>, cloudRevision);
        QFETCH(int, expected);
        const ControllerInfo info = infoWith(0, {}, installedRevision, {}, installedVersion);
        // Results travel as int because the data column is int, and CloudRelease(expected) turns
        // the number back for the second check.
        QCOMPARE(int(info.cloudRelease(cloudVersion, cloudRevision)), expected);
        // Ties updateAvailable to cloudRelease, so it must be true in the newer rows and false in
        // all the others.
        QCOMPARE(info.updateAvailable(cloudVersion, cloudRevision),
                 CloudRelease(expected) == CloudRelease::newer);
    }

    // A LAN address becomes an http URL on port 8088 with a trailing slash, and an empty address
    // gives an empty string rather than a URL.
    void localUrl_data() {
        QTest::addColumn<QString>("lanIp");
        QTest::addColumn<QString>("expected");
        QTest::newRow("address") << QStringLiteral("192.168.1.50")
                                 << QStringLiteral("http://192.168.1.50:8088/");
        QTest::newRow("empty") << QString() << QString();
    }
    void localUrl() {
        QFETCH(QString, lanIp);
        QFETCH(QString, expected);
        QCOMPARE(infoWith(0, {}, {}, lanIp).localUrl(), expected);
    }

    // Below 104858 bytes the label is bytes / 1024 with one decimal in КБ; from there it is bytes
    // / 1048576 in МБ. 104857 / 1048576 is 0.099999, under 0.1, so it shows as 102.4 КБ. Halves
    // round up: 1280 / 1024 = 1.25 gives 1.3, and 262144 / 1048576 = 0.25 gives 0.3.
    void sizeLabel_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0.0 КБ");
        QTest::newRow("a broken 200-byte archive") << qint64(200) << QStringLiteral("0.2 КБ");
        QTest::newRow("one kibibyte") << qint64(1024) << QStringLiteral("1.0 КБ");
        QTest::newRow("exactly 1.25 KB goes up") << qint64(1280) << QStringLiteral("1.3 КБ");
        QTest::newRow("just under 0.05 MB") << qint64(52428) << QStringLiteral("51.2 КБ");
        QTest::newRow("just under 0.1 MB") << qint64(104857) << QStringLiteral("102.4 КБ");
        QTest::newRow("0.1 MB") << qint64(104858) << QStringLiteral("0.1 МБ");
        QTest::newRow("one mebibyte") << qint64(1048576) << QStringLiteral("1.0 МБ");
        QTest::newRow("exactly 0.25 goes up") << qint64(262144) << QStringLiteral("0.3 МБ");
        QTest::newRow("exactly 0.75 goes up") << qint64(786432) << QStringLiteral("0.8 МБ");
        QTest::newRow("exactly 1.25 goes up") << qint64(1310720) << QStringLiteral("1.3 МБ");
        // 10737418240 / 1048576 is exactly 10240, still in МБ with no larger unit. Likewise (2^63
        // - 1) / 1048576 = 8796093022207.99999... rounds to 8796093022208.0.
        QTest::newRow("ten gibibytes") << qint64(10737418240) << QStringLiteral("10240.0 МБ");
        // The largest size a controller can tell: no overflow on the way to the label.
        QTest::newRow("the largest size") << std::numeric_limits<qint64>::max()
                                          << QStringLiteral("8796093022208.0 МБ");
    }
    void sizeLabel() {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        // Name and date are fixed, so only the size reaches the label.
        QCOMPARE(BackupEntry(QStringLiteral("b.tgz"), QDateTime::fromSecsSinceEpoch(0), bytes).sizeLabel(),
                 expected);
    }

    // All six entries share the epoch date, so the expected names show the input order kept among
    // equals.
    void restoreOrder() {
        const auto entry = [](const char* name, qint64 bytes) {
            return BackupEntry(QString::fromLatin1(name), QDateTime::fromSecsSinceEpoch(0), bytes);
        };
        // The report's order, newest first and the before-removal archive last; 1 KiB or less is
        // damaged or empty and goes after all of them, keeping its own order.
        const QList<BackupEntry> ordered = orva::restoreOrder(
            {entry("new.tgz", 4096), entry("broken.tgz", 200), entry("old.tgz", 1025), entry("empty.tgz", 0),
             entry("one-kib.tgz", 1024), entry("orva-gateway-before-remove.tgz", 9000)});
        QStringList names;
        QList<bool> marked;
        for (const BackupEntry& e : ordered) {
            names.append(e.name());
            marked.append(e.damagedOrEmpty());
        }
        QCOMPARE(names.join(u' '), QStringLiteral("new.tgz old.tgz orva-gateway-before-remove.tgz broken.tgz "
                                                  "empty.tgz one-kib.tgz"));
        // 1025 bytes counts as intact and 1024 as damaged, so the limit includes 1 KiB.
        // damagedOrEmpty is true for exactly the three entries moved to the end.
        QCOMPARE(marked, QList<bool>({false, false, false, true, true, true}));
    }

    // The archive kept before a removal stands where its date puts it, not after all the others.
    void restoreOrderByDate() {
        const auto entry = [](const char* name, int day, qint64 bytes) {
            return BackupEntry(QString::fromLatin1(name), QDateTime(QDate(2024, 3, day), QTime(9, 0)), bytes);
        };
        // Intact entries go newest first: the 12th, then the before-remove archive of the 8th,
        // then the 5th and the 1st. The damaged ones follow, also newest first, so the empty
        // archive of the 9th precedes the broken one of the 3rd.
        const QList<BackupEntry> ordered = orva::restoreOrder(
            {entry("d12.tgz", 12, 4096), entry("d3-broken.tgz", 3, 200), entry("d5.tgz", 5, 4096),
             entry("d1.tgz", 1, 4096), entry("orva-gateway-before-remove.tgz", 8, 9000),
             entry("d9-empty.tgz", 9, 0)});
        QStringList names;
        for (const BackupEntry& e : ordered) names.append(e.name());
        QCOMPARE(names.join(u' '), QStringLiteral("d12.tgz orva-gateway-before-remove.tgz d5.tgz d1.tgz "
                                                  "d9-empty.tgz d3-broken.tgz"));
    }

    // Fragments are matched in lower case only, anywhere in the name, with a fixed priority
    // whatever their position: before-update, then before-restore, before-remove, before-install
    // and manual. A name with none of them, or with the fragments in capitals, gets the plain copy
    // label.
    void reason_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("before-update") << QStringLiteral("orva-gateway-before-update-20240101.tgz")
                                       << QStringLiteral("перед обновлением");
        QTest::newRow("before-restore")
            << QStringLiteral("orva-gateway-before-restore-1.tgz") << QStringLiteral("перед восстановлением");
        QTest::newRow("before-remove") << QStringLiteral("orva-gateway-before-remove.tgz")
                                       << QStringLiteral("перед удалением ORVA — прежний дом целиком");
        QTest::newRow("before-install")
            << QStringLiteral("x-before-install.tgz") << QStringLiteral("перед установкой");
        QTest::newRow("manual") << QStringLiteral("orva-gateway-manual-2.tgz")
                                << QStringLiteral("ручная копия");
        QTest::newRow("none") << QStringLiteral("orva-gateway-20240101.tgz") << QStringLiteral("копия");
        QTest::newRow("manual and before-update: update first")
            << QStringLiteral("manual-before-update.tgz") << QStringLiteral("перед обновлением");
        QTest::newRow("restore before update in the name: update first")
            << QStringLiteral("before-restore-before-update.tgz") << QStringLiteral("перед обновлением");
        QTest::newRow("restore before remove")
            << QStringLiteral("before-remove-before-restore.tgz") << QStringLiteral("перед восстановлением");
        QTest::newRow("remove before install")
            << QStringLiteral("before-install-before-remove.tgz")
            << QStringLiteral("перед удалением ORVA — прежний дом целиком");
        QTest::newRow("install before manual")
            << QStringLiteral("manual-before-install.tgz") << QStringLiteral("перед установкой");
        QTest::newRow("Manual with a capital M")
            << QStringLiteral("orva-Manual.tgz") << QStringLiteral("копия");
        QTest::newRow("fragments in capitals")
            << QStringLiteral("BEFORE-UPDATE.tgz") << QStringLiteral("копия");
    }
    void reason() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // Every row uses size 0 and the epoch date, so only the name varies between rows.
        QCOMPARE(BackupEntry(name, QDateTime::fromSecsSinceEpoch(0), 0).reason(), expected);
    }
};

QTEST_GUILESS_MAIN(ModelsTest)
#include "models_test.moc"
