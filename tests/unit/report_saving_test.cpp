// Saving the report on a real, small file system: a save that cannot put every byte on the disk
// leaves no file and says so, a file already there is never replaced, and two saves within one second
// get a file each. The writing happens off the UI thread.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>
#include <QThread>

#include "controller_fixture.h"
#include "core/installer/installer_controller.h"
#include "small_disk.h"
#include "test_settings.h"
#include "test_support.h"

using namespace orva;
using namespace orva::test;

namespace {

// A report of some pages, as an operation with a long log makes it.
QString longReport() {
    QString report =
        QStringLiteral("ORVA Installer\nДата: 2025-03-05 14:07:09.123\n\n--- инженерный лог ---\n");
    for (int i = 0; i < 600; ++i) report += QStringLiteral("строка лога номер %1: ORVA_STEP=backup\n").arg(i);
    return report;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The reports in the folder (the disk's filler is hidden).
QStringList reportsIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("ORVA-отчёт-*.txt")}, QDir::Files, QDir::Name);
}

// A controller on the complete screen with the report to save into `folder`.
struct Saving {
    explicit Saving(const QString& folder) : controller(quickSettings(folder)) {
        InstallerControllerFixture::setResult(
            controller,
            OperationResult(true, QStringLiteral("Копия создана"), QStringLiteral("Готово."), longReport()));
    }
    std::optional<QString> save() { return finish(controller.saveReport()).value.value_or(std::nullopt); }

    InstallerController controller;
};

// Waits for the start of a second, so that what follows falls within one second.
void waitForAFreshSecond() {
    while (QDateTime::currentDateTime().time().msec() > 100) QThread::msleep(5);
}

}  // namespace

class ReportSavingTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ORVA_REQUIRE_OWN_MOUNTS(); }
    void aDiskWithoutRoomKeepsWhatItHad_data();
    void aDiskWithoutRoomKeepsWhatItHad();
    void twoSavesWithinOneSecondKeepBoth();
    void theWritingIsOffTheUiThread();
};

void ReportSavingTest::aDiskWithoutRoomKeepsWhatItHad_data() {
    QTest::addColumn<qint64>("room");  // bytes left free on the disk
    QTest::addColumn<bool>("saved");
    QTest::newRow("room to spare") << qint64(256 * 1024) << true;
    QTest::newRow("nearly full: part of the report fits") << qint64(8 * 1024) << false;
    QTest::newRow("full") << qint64(0) << false;
}

void ReportSavingTest::aDiskWithoutRoomKeepsWhatItHad() {
    QFETCH(qint64, room);
    QFETCH(bool, saved);
    SmallDisk disk(512 * 1024);
    QVERIFY(disk.mounted());
    Saving s(disk.path());
    QVERIFY(s.controller.result()->report().toUtf8().size() > 8 * 1024 * 2);

    // A report saved earlier, while there was room.
    const std::optional<QString> earlier = s.save();
    QVERIFY(earlier);
    const QByteArray earlierBytes = readAll(*earlier);
    QCOMPARE(earlierBytes, s.controller.result()->report().toUtf8());

    QVERIFY(disk.fill(room));
    const std::optional<QString> path = s.save();
    QCOMPARE(path.has_value(), saved);
    if (saved) {
        QVERIFY(*path != *earlier);
        QCOMPARE(readAll(*path), s.controller.result()->report().toUtf8());
        QCOMPARE(reportsIn(disk.path()).size(), 2);
    } else {
        // No cut-off report is left behind, and the earlier one is as it was.
        QCOMPARE(reportsIn(disk.path()), QStringList{QFileInfo(*earlier).fileName()});
    }
    QCOMPARE(readAll(*earlier), earlierBytes);

    // Once there is room again, saving works.
    disk.clear();
    QVERIFY(s.save());
}

void ReportSavingTest::twoSavesWithinOneSecondKeepBoth() {
    SmallDisk disk(512 * 1024);
    QVERIFY(disk.mounted());
    Saving s(disk.path());
    waitForAFreshSecond();
    // Both at once: each writing on a thread of its own.
    auto first = std::make_shared<Outcome<std::optional<QString>>>();
    auto second = std::make_shared<Outcome<std::optional<QString>>>();
    orva::test::detail::collect(s.controller.saveReport(), first);
    orva::test::detail::collect(s.controller.saveReport(), second);
    QTRY_VERIFY(first->finished && second->finished);
    const std::optional<QString> a = first->value.value_or(std::nullopt);
    const std::optional<QString> b = second->value.value_or(std::nullopt);
    QVERIFY(a && b);
    QVERIFY(*a != *b);
    const QStringList names = reportsIn(disk.path());
    QCOMPARE(names.size(), 2);
    // One name is the other with "-2" before ".txt".
    QString plain = names.at(0).size() < names.at(1).size() ? names.at(0) : names.at(1);
    QString copy = plain;
    copy.insert(copy.size() - 4, QStringLiteral("-2"));
    QCOMPARE(QSet<QString>(names.begin(), names.end()), (QSet<QString>{plain, copy}));
    for (const QString& path : {*a, *b}) QCOMPARE(readAll(path), s.controller.result()->report().toUtf8());
}

void ReportSavingTest::theWritingIsOffTheUiThread() {
    SmallDisk disk(512 * 1024);
    QVERIFY(disk.mounted());
    InstallerSettings settings = quickSettings();
    QThread* asked = nullptr;
    const QString folder = disk.path();
    settings.platform.documentsFolder = [&asked, folder]() -> std::optional<QString> {
        asked = QThread::currentThread();
        return folder;
    };
    InstallerController c(settings);
    InstallerControllerFixture::setResult(
        c, OperationResult(true, QStringLiteral("Копия создана"), QStringLiteral("Готово."), longReport()));
    QVERIFY(finish(c.saveReport()).value.value_or(std::nullopt));
    QVERIFY(asked != nullptr);
    QVERIFY(asked != QThread::currentThread());
}

QTEST_GUILESS_MAIN(ReportSavingTest)
#include "report_saving_test.moc"
