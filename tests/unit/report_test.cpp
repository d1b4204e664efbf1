// The report text, its date and its file name.
#include <QTest>
#include <chrono>

#include "core/installer/report.h"

using namespace orva;
using namespace std::chrono;

namespace {

// Fixed controller details, so that each report item has a known value; only the three gateway
// flags vary from row to row. The expected lines in the slots below are these values as they
// appear in the report: host name and address, model, serial number, system version, gateway
// version and revision, MQTT, two backups and the newest one's name, and free disk space.
ControllerInfo sampleInfo(bool installed, bool active, bool healthy) {
    return ControllerInfo(QStringLiteral("10.0.0.5"), QStringLiteral("wb-7XK2Q9"),
                          QStringLiteral("Wiren Board 7"), QStringLiteral("7XK2Q9"), QStringLiteral("2.3.1"),
                          installed, active, healthy, QStringLiteral("1.4.0"), QStringLiteral("rev-9"), true,
                          false, 2, QStringLiteral("orva-gateway-manual-1.tgz"), {}, QStringLiteral("1.2G"),
                          QStringLiteral("10.0.0.5"));
}

// A local time as a point of the system clock, with the given microseconds.
system_clock::time_point localMoment(int year, int month, int day, int h, int m, int s, int micros) {
    // QTime holds only milliseconds, so the whole second is built as a local time and the
    // microseconds are added to the system clock point afterwards. For example, 123456 gives
    // 14:07:09 plus 123456 µs, which reportDate must show as ".123456". Because the date is built
    // in local time, the expected texts hold in whatever time zone the suite runs.
    const QDateTime local(QDate(year, month, day), QTime(h, m, s));
    return system_clock::time_point(milliseconds(local.toMSecsSinceEpoch())) + microseconds(micros);
}

}  // namespace

// Checks the report helpers only through the text they return: the date, the file stamp, the
// action names and the lines of the full report with their order and count.
class ReportTest : public QObject {
    Q_OBJECT
private slots:
    void reportDate_data();
    void reportDate();
    void stamp();
    void gatewayState_data();
    void gatewayState();
    void afterARemovalWhoseReprobeFailed();
    void failedDownloadKeepsTheCheckedControllerAndAnEmptyLog();
    void operationNames();
    void restoreNamesItsBackup_data();
    void restoreNamesItsBackup();
    void notesOfTheRun_data();
    void notesOfTheRun();
};

// The fraction has three digits when the microseconds are a whole number of milliseconds, and six
// otherwise. 0 gives ".000", 123000 gives ".123", 123456 gives ".123456", and 7 gives ".000007",
// not ".7" or ".000".
void ReportTest::reportDate_data() {
    QTest::addColumn<int>("micros");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole second") << 0 << "2025-03-05 14:07:09.000";
    QTest::newRow("milliseconds only") << 123000 << "2025-03-05 14:07:09.123";
    QTest::newRow("microseconds") << 123456 << "2025-03-05 14:07:09.123456";
    QTest::newRow("microseconds without milliseconds") << 7 << "2025-03-05 14:07:09.000007";
    QTest::newRow("last microsecond") << 999999 << "2025-03-05 14:07:09.999999";
}

void ReportTest::reportDate() {
    QFETCH(int, micros);
    QFETCH(QString, text);
    // The moment goes through localMoment, so the expected text is the local wall-clock time, not
    // UTC.
    QCOMPARE(orva::reportDate(localMoment(2025, 3, 5, 14, 7, 9, micros)), text);
}

void ReportTest::stamp() {
    // The 870 ms are cut off, not rounded up: 14:07:09.870 stamps as 14-07-09, not 14-07-10.
    const QDateTime moment(QDate(2025, 3, 5), QTime(14, 7, 9, 870));
    // Date and time are joined by "T", and hyphens stand in place of the colons.
    QCOMPARE(reportStamp(moment), QStringLiteral("2025-03-05T14-07-09"));
    // The file name is the fixed prefix, then the stamp, then ".txt".
    QCOMPARE(reportFileName(moment), QStringLiteral("ORVA-отчёт-2025-03-05T14-07-09.txt"));
    // The year is padded to four digits, so year 999 stamps as "0999".
    QCOMPARE(reportStamp(QDateTime(QDate(999, 1, 2), QTime(3, 4, 5))), QStringLiteral("0999-01-02T03-04-05"));
}

// The rows fix the order in which the flags are checked. Not installed wins even when active and
// healthy. Installed but not active reads as stopped even when healthy. Active but not healthy
// reads as not connected to the hardware. Only all three true reads as working. The version and
// revision always follow in the same form.
void ReportTest::gatewayState_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("healthy");
    QTest::addColumn<QString>("line");
    QTest::newRow("not installed") << false << true << true << "Gateway: Не установлен, версия 1.4.0 (rev-9)";
    QTest::newRow("stopped") << true << false << true
                             << "Gateway: Установлен, но остановлен, версия 1.4.0 (rev-9)";
    QTest::newRow("unhealthy") << true << true << false
                               << "Gateway: Запущен, но не подключён к оборудованию, версия 1.4.0 (rev-9)";
    QTest::newRow("working") << true << true << true << "Gateway: Работает, версия 1.4.0 (rev-9)";
}

void ReportTest::gatewayState() {
    QFETCH(bool, installed);
    QFETCH(bool, active);
    QFETCH(bool, healthy);
    QFETCH(QString, line);
    // An update with success, no log and no notes adds no item of its own, so the gateway line is
    // item 10 after the title, date, action, result, message, blank line, controller, model,
    // serial number and system version. The date is "now" because this line does not depend on it.
    const QString report = reportText(InstallerOperation::update, true, QStringLiteral("m"),
                                      sampleInfo(installed, active, healthy), QStringLiteral("10.0.0.5"),
                                      QString(), system_clock::now());
    QCOMPARE(report.split(u'\n').at(10), line);
}

void ReportTest::afterARemovalWhoseReprobeFailed() {
    const QString log = QStringLiteral("ORVA_STEP=controller\nORVA_STEP=remove\nORVA_DONE=ok\n");
    // With no controller details, every item that comes from them shows a dash. The controller
    // line repeats the address in place of a host name, MQTT reads "не найден", and the gateway
    // line keeps its frame with dashes and empty brackets.
    const QString report =
        reportText(InstallerOperation::remove, true, QStringLiteral("Удалён только ORVA."), std::nullopt,
                   QStringLiteral("10.0.0.5"), log, localMoment(2025, 3, 5, 14, 7, 9, 250000));
    // The whole text is compared at once: 250000 µs show as ".250", the fixed item order holds,
    // and the log is added verbatim after its heading line.
    const QString expected = QStringLiteral(
        "ORVA Installer\n"
        "Дата: 2025-03-05 14:07:09.250\n"
        "Действие: Удалить ORVA Gateway\n"
        "Результат: успешно\n"
        "Сообщение: Удалён только ORVA.\n"
        "\n"
        "Контроллер: 10.0.0.5 (10.0.0.5)\n"
        "Модель: —\n"
        "Серийный номер: —\n"
        "Версия WB: —\n"
        "Gateway: —, версия — ()\n"
        "MQTT: не найден\n"
        "Копии: —\n"
        "Свободно на диске: —\n"
        "\n"
        "--- инженерный лог ---\n"
        "ORVA_STEP=controller\nORVA_STEP=remove\nORVA_DONE=ok\n");
    QCOMPARE(report, expected);
}

void ReportTest::failedDownloadKeepsTheCheckedControllerAndAnEmptyLog() {
    // The result false reads "ошибка". The gateway flags are all false, yet MQTT still reads
    // "работает", so the MQTT item comes from another field of the details, not from these flags.
    const QString report =
        reportText(InstallerOperation::install, false, QStringLiteral("Не удалось подключиться: x"),
                   sampleInfo(false, false, false), QStringLiteral("10.0.0.5"), QString(),
                   localMoment(2025, 3, 5, 14, 7, 9, 0));
    const QStringList items = report.split(u'\n');
    // An empty log leaves the report ending in the heading and its line end, so splitting gives 17
    // items and the last one is empty.
    QCOMPARE(items.size(), 17);
    QCOMPARE(items.at(2), QStringLiteral("Действие: Установить ORVA Gateway"));
    QCOMPARE(items.at(3), QStringLiteral("Результат: ошибка"));
    QCOMPARE(items.at(4), QStringLiteral("Сообщение: Не удалось подключиться: x"));
    QCOMPARE(items.at(6), QStringLiteral("Контроллер: wb-7XK2Q9 (10.0.0.5)"));
    QCOMPARE(items.at(7), QStringLiteral("Модель: Wiren Board 7"));
    QCOMPARE(items.at(8), QStringLiteral("Серийный номер: 7XK2Q9"));
    QCOMPARE(items.at(9), QStringLiteral("Версия WB: 2.3.1"));
    QCOMPARE(items.at(11), QStringLiteral("MQTT: работает"));
    QCOMPARE(items.at(12), QStringLiteral("Копии: 2, свежая: orva-gateway-manual-1.tgz"));
    QCOMPARE(items.at(13), QStringLiteral("Свободно на диске: 1.2G"));
    QCOMPARE(items.at(15), QStringLiteral("--- инженерный лог ---"));
    QCOMPARE(items.at(16), QString());
    QVERIFY(report.endsWith(QStringLiteral("--- инженерный лог ---\n")));
    // An operation whose run could not be followed to its end: neither success nor failure.
    const QString unknown =
        reportText(InstallerOperation::update, std::nullopt, QStringLiteral("m"), std::nullopt,
                   QStringLiteral("10.0.0.5"), QStringLiteral("tick\n"), localMoment(2025, 3, 5, 14, 7, 9, 0));
    // No result (std::nullopt) gives a third wording, "неизвестен", on the same result line;
    // nothing else in the layout moves.
    QCOMPARE(unknown.split(u'\n').at(3), QStringLiteral("Результат: неизвестен"));
}

// Each of the five operations has its own action name; the report's "Действие" line is "Действие:
// " followed by this name.
void ReportTest::operationNames() {
    QCOMPARE(operationName(InstallerOperation::install), QStringLiteral("Установить ORVA Gateway"));
    QCOMPARE(operationName(InstallerOperation::update), QStringLiteral("Обновить Gateway"));
    QCOMPARE(operationName(InstallerOperation::restore), QStringLiteral("Восстановить из копии"));
    QCOMPARE(operationName(InstallerOperation::backup), QStringLiteral("Создать резервную копию"));
    QCOMPARE(operationName(InstallerOperation::remove), QStringLiteral("Удалить ORVA Gateway"));
}

// Only a restore adds an item, and it goes straight after the action line. It names the chosen
// backup, or reads "не выбрана" when no name was given. Update and backup with no name add
// nothing; an empty "item" column marks that case.
void ReportTest::restoreNamesItsBackup_data() {
    QTest::addColumn<InstallerOperation>("operation");
    QTest::addColumn<std::optional<QString>>("backupName");
    QTest::addColumn<QString>("item");  // empty: no item of its own
    const std::optional<QString> chosen(QStringLiteral("orva-gateway-before-remove.tgz"));
    QTest::newRow("restore of a chosen backup")
        << InstallerOperation::restore << chosen << "Копия: orva-gateway-before-remove.tgz";
    QTest::newRow("restore with none listed")
        << InstallerOperation::restore << std::optional<QString>() << "Копия: не выбрана";
    QTest::newRow("update") << InstallerOperation::update << std::optional<QString>() << "";
    QTest::newRow("backup") << InstallerOperation::backup << std::optional<QString>() << "";
}

void ReportTest::restoreNamesItsBackup() {
    QFETCH(InstallerOperation, operation);
    QFETCH(std::optional<QString>, backupName);
    QFETCH(QString, item);
    RunNotes notes;
    notes.backupName = backupName;
    const QString report =
        reportText(operation, true, QStringLiteral("m"), sampleInfo(true, true, true),
                   QStringLiteral("10.0.0.5"), QStringLiteral("log\n"), system_clock::now(), notes);
    const QStringList items = report.split(u'\n');
    QCOMPARE(items.at(2), QStringLiteral("Действие: ") + operationName(operation));
    // Every item after the action line moves down by one when the restore item is present.
    const int shift = item.isEmpty() ? 0 : 1;
    // Without the added item there are 18 items: 15 header and controller lines, the log heading,
    // "log", and the empty item after the log's line end.
    QCOMPARE(items.size(), 18 + shift);  // the log's own line end gives one more
    if (shift) QCOMPARE(items.at(3), item);
    // Everything after it is the report as it always is.
    QCOMPARE(items.at(3 + shift), QStringLiteral("Результат: успешно"));
    QCOMPARE(items.at(6 + shift), QStringLiteral("Контроллер: wb-7XK2Q9 (10.0.0.5)"));
    QCOMPARE(items.at(16 + shift), QStringLiteral("log"));
}

// The rows check where the two kinds of note go. The previous version is added after the action
// line, and only for an update: the install row passes a version and gets nothing. The link note
// is added after the message line. The word form after the count is checked for 1, 3 and 12 drops.
// Attaching with no drops reads as one sentence; attaching followed by drops is one combined line.
void ReportTest::notesOfTheRun_data() {
    QTest::addColumn<InstallerOperation>("operation");
    QTest::addColumn<std::optional<QString>>("previousVersion");
    QTest::addColumn<int>("linkDrops");
    QTest::addColumn<bool>("attached");
    QTest::addColumn<QStringList>("added");  // the items after "Действие" and after "Сообщение"
    const std::optional<QString> none;
    const std::optional<QString> from(QStringLiteral("1.4.2 (3f9c2a7b41d0)"));
    QTest::newRow("an update names the version it came from")
        << InstallerOperation::update << from << 0 << false
        << QStringList{QStringLiteral("Прежняя версия: 1.4.2 (3f9c2a7b41d0)"), QString()};
    QTest::newRow("a version is named only for an update")
        << InstallerOperation::install << from << 0 << false << QStringList{QString(), QString()};
    QTest::newRow("the link dropped once")
        << InstallerOperation::install << none << 1 << false
        << QStringList{QString(),
                       QStringLiteral(
                           "Связь: прерывалась 1 раз во время операции, операция шла дальше на контроллере")};
    QTest::newRow("the link dropped three times")
        << InstallerOperation::backup << none << 3 << false
        << QStringList{
               QString(),
               QStringLiteral(
                   "Связь: прерывалась 3 раза во время операции, операция шла дальше на контроллере")};
    QTest::newRow("twelve times") << InstallerOperation::backup << none << 12 << false
                                  << QStringList{QString(),
                                                 QStringLiteral("Связь: прерывалась 12 раз во время "
                                                                "операции, операция шла дальше на "
                                                                "контроллере")};
    // The previous version is printed as given, so a caller's own "неизвестна" appears verbatim.
    QTest::newRow("attached to a run found on the controller")
        << InstallerOperation::update << std::optional<QString>(QStringLiteral("неизвестна")) << 0 << true
        << QStringList{QStringLiteral("Прежняя версия: неизвестна"),
                       QStringLiteral("Связь: программа подключилась к операции, уже шедшей на контроллере")};
    QTest::newRow("attached, then the link dropped")
        << InstallerOperation::remove << none << 2 << true
        << QStringList{QString(), QStringLiteral("Связь: программа подключилась к операции, уже шедшей на "
                                                 "контроллере, потом связь прерывалась 2 раза")};
}

void ReportTest::notesOfTheRun() {
    QFETCH(InstallerOperation, operation);
    QFETCH(std::optional<QString>, previousVersion);
    QFETCH(int, linkDrops);
    QFETCH(bool, attached);
    QFETCH(QStringList, added);
    RunNotes notes;
    notes.previousVersion = previousVersion;
    notes.linkDrops = linkDrops;
    notes.attached = attached;
    // The date is the moment given: when the run ended.
    const QString report = reportText(operation, true, QStringLiteral("m"), sampleInfo(true, true, true),
                                      QStringLiteral("10.0.0.5"), QStringLiteral("log\n"),
                                      localMoment(2025, 3, 5, 14, 7, 9, 0), notes);
    // A modifiable copy, so that takeAt can remove each expected added line and leave the layout
    // of a report without notes.
    QStringList items = report.split(u'\n');
    QCOMPARE(items.at(1), QStringLiteral("Дата: 2025-03-05 14:07:09.000"));
    QCOMPARE(items.at(2), QStringLiteral("Действие: ") + operationName(operation));
    // Removing the note keeps the later indices the same as in a report without notes.
    if (!added[0].isEmpty()) QCOMPARE(items.takeAt(3), added[0]);
    QCOMPARE(items.at(3), QStringLiteral("Результат: успешно"));
    QCOMPARE(items.at(4), QStringLiteral("Сообщение: m"));
    if (!added[1].isEmpty()) QCOMPARE(items.takeAt(5), added[1]);
    // The rest is the report as it always is.
    QCOMPARE(items.size(), 18);
    QCOMPARE(items.at(5), QString());
    QCOMPARE(items.at(6), QStringLiteral("Контроллер: wb-7XK2Q9 (10.0.0.5)"));
}

QTEST_GUILESS_MAIN(ReportTest)
#include "report_test.moc"
