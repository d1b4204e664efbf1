// An operation whose run on the controller outlives its connection and the program: the link cut for a
// while and past the operation's limit, sshd killed and started again, the program gone mid-run and a
// new one that finds the run, a second operation while one runs. Real sshd, the substitute installer
// ticking slowly, the bed cutting the link.
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <memory>

#include "bed_controller.h"

using namespace orva;
using namespace orva::test;

namespace {

const QString gateway = QStringLiteral("gateway");
const QString gatewayIp = bedString(BED_GATEWAY_IP);
const QString factory = QStringLiteral("factory");
constexpr int ticks = 16;

// The substitute installer on controller NAME prints "tick N из 16" on standard output and "tock N" on
// standard error, half a second apart, after its install or update marker.
void slowInstaller(const QString& name) {
    QCOMPARE(onController(name, QStringLiteral("mkdir -p /run/orva-bed && echo '%1 0.5' "
                                               ">/run/orva-bed/installer-ticks")
                                    .arg(ticks)),
             0);
}

// Every tick of both streams is in the log once, in its order.
void everyTickOnce(const QString& log) {
    qsizetype at = 0;
    for (int i = 1; i <= ticks; ++i) {
        const QString line = QStringLiteral("tick %1 из %2 — установщик работает\n").arg(i).arg(ticks);
        QCOMPARE(log.count(line), 1);
        const qsizetype found = log.indexOf(line);
        QVERIFY2(found > at, qPrintable(line));
        at = found;
        QCOMPARE(log.count(QStringLiteral("tock %1\n").arg(i)), 1);
    }
}

// The run's record on the controller: "none", or its state and exit status.
QString runOnController() {
    Desk look(bedSettings(), gatewayIp);
    if (!look.ready) return QStringLiteral("(no check)");
    const auto& run = look.controller->info()->run();
    if (!run) return QStringLiteral("none");
    return run->finished() ? QStringLiteral("finished %1").arg(run->exitCode()) : QStringLiteral("running");
}

bool gatewayUpdated() {
    // The substitute installer writes a new unit file with every install or update.
    return onController(gateway, QStringLiteral("test /etc/systemd/system/orva-gateway.service -nt "
                                                "/root/orva-backups")) == 0;
}

}  // namespace

class OperationLinkTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        ORVA_REQUIRE_BED();
        for (const QString& name : {gateway, factory}) {
            QCOMPARE(bed({QStringLiteral("reset"), name}), 0);
            slowInstaller(name);
        }
    }
    void cleanup() {
        if (!insideBed()) return;
        for (const QString& name : {gateway, factory}) {
            bed({QStringLiteral("link"), name, QStringLiteral("up")});
            bed({QStringLiteral("sshd"), name, QStringLiteral("up")});
            bed({QStringLiteral("reset"), name});
        }
    }

    void anOperationGoesOnAcrossACutLink_data();
    void anOperationGoesOnAcrossACutLink();
    void aLinkDownPastTheLimitLeavesTheOutcomeOpenUntilTheControllerIsOpenedAgain();
    void aProgramGoneMidRunLeavesTheRunToANewOne();
    void aSecondOperationIsRefusedWhileOneRuns();
    void aRunThatEndedWithoutAStatusIsShownAndCollected();
};

void OperationLinkTest::anOperationGoesOnAcrossACutLink_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<InstallerOperation>("operation");
    QTest::addColumn<QString>("cut");
    QTest::addColumn<int>("downMs");
    QTest::addColumn<QString>("title");
    const QString updated = QStringLiteral("Gateway обновлён");
    QTest::newRow("update, link down 5 s") << gateway << InstallerOperation::update << "link" << 5000 << updated;
    QTest::newRow("update, link down 60 s") << gateway << InstallerOperation::update << "link" << 60000 << updated;
    QTest::newRow("update, sshd killed, started 3 s later")
        << gateway << InstallerOperation::update << "sshd" << 3000 << updated;
    QTest::newRow("install, link down 5 s")
        << factory << InstallerOperation::install << "link" << 5000 << QStringLiteral("ORVA Gateway установлен");
}

void OperationLinkTest::anOperationGoesOnAcrossACutLink() {
    QFETCH(QString, name);
    QFETCH(InstallerOperation, operation);
    QFETCH(QString, cut);
    QFETCH(int, downMs);
    QFETCH(QString, title);
    Desk desk(bedSettings().operationLimit(180s), name == factory ? bedString(BED_FACTORY_IP) : gatewayIp);
    QVERIFY(desk.ready);
    desk.once(QStringLiteral("tick 3 из"), [&] {
        bed({cut, name, QStringLiteral("down")});
        QTimer::singleShot(downMs, [&] { bed({cut, name, QStringLiteral("up")}); });
    });
    const auto done = finish(desk.controller->perform(operation, std::nullopt), 170000);
    QVERIFY(done.finished);
    QVERIFY(desk.ended());
    const OperationResult& result = *desk.controller->result();
    QVERIFY2(result.success(), qPrintable(result.message() + u'\n' + desk.controller->log()));
    QCOMPARE(result.title(), title);
    if (cut == QStringLiteral("link")) QVERIFY(desk.linkLostSeen);
    QVERIFY(!desk.controller->linkLost());
    everyTickOnce(desk.controller->log());
    QVERIFY(result.report().endsWith(desk.controller->log()));
    // Its result was read, so the record is gone from the controller.
    QVERIFY(!desk.controller->info()->run());
}

void OperationLinkTest::aLinkDownPastTheLimitLeavesTheOutcomeOpenUntilTheControllerIsOpenedAgain() {
    Desk desk(bedSettings().operationLimit(12s), gatewayIp);
    QVERIFY(desk.ready);
    desk.once(QStringLiteral("tick 2 из"), [] { bed({QStringLiteral("link"), gateway, QStringLiteral("down")}); });
    const auto done = finish(desk.controller->perform(InstallerOperation::update, std::nullopt), 60000);
    QVERIFY(done.finished);
    QVERIFY(desk.ended());
    const OperationResult& result = *desk.controller->result();
    // Never a failure for an update that may have gone through.
    QVERIFY(!result.known());
    QCOMPARE(result.title(), QStringLiteral("Результат неизвестен"));
    QVERIFY2(result.message().startsWith(QStringLiteral("Связь с контроллером не вернулась за 12 с от начала "
                                                        "операции. Операция могла пройти до конца")),
             qPrintable(result.message()));
    QVERIFY(result.report().contains(QStringLiteral("\nРезультат: неизвестен\n")));
    QVERIFY(!desk.controller->info());
    QVERIFY(!desk.controller->steps().isEmpty());
    for (const ProgressStep& step : desk.controller->steps()) QVERIFY(step.state != RunStepState::failed);

    // The installer went on without the link, to its end.
    QCOMPARE(bed({QStringLiteral("link"), gateway, QStringLiteral("up")}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(onController(gateway, QStringLiteral("test -f /run/orva-installer/active/status")) == 0,
                             30000);
    QVERIFY(gatewayUpdated());
    // "К контроллеру" checks it again: the finished run is shown with its result and its whole log.
    desk.controller->back(InstallerPage::controller);
    QTRY_VERIFY_WITH_TIMEOUT(desk.controller->page() == InstallerPage::controller, 30000);
    QVERIFY(desk.controller->info()->run());
    QVERIFY(desk.controller->info()->run()->finished());
    QCOMPARE(desk.controller->info()->run()->exitCode(), 0);
    const auto attached = finish(desk.controller->attachRun(), 60000);
    QVERIFY(attached.finished);
    QVERIFY(desk.ended());
    QVERIFY2(desk.controller->result()->success(), qPrintable(desk.controller->result()->message()));
    QCOMPARE(desk.controller->result()->title(), QStringLiteral("Gateway обновлён"));
    everyTickOnce(desk.controller->log());
    QVERIFY(desk.controller->log().contains(QStringLiteral("ORVA_STEP=update")));
    QCOMPARE(runOnController(), QStringLiteral("none"));
}

void OperationLinkTest::aProgramGoneMidRunLeavesTheRunToANewOne() {
    QString backup;
    {
        Desk closing(bedSettings().operationLimit(120s), gatewayIp);
        QVERIFY(closing.ready);
        QVERIFY(!closing.controller->info()->backups().isEmpty());
        backup = closing.controller->info()->backups().first().name();
        closing.controller->perform(InstallerOperation::restore, backup);
        QTRY_VERIFY_WITH_TIMEOUT(closing.controller->log().contains(QStringLiteral("tick 2 из")), 30000);
        closing.close();
    }
    // A new program finds the run going on and follows it from its start to its result.
    Desk desk(bedSettings().operationLimit(120s), gatewayIp);
    QVERIFY(desk.ready);
    QVERIFY(desk.controller->info()->run());
    QVERIFY(!desk.controller->info()->run()->finished());
    QCOMPARE(desk.controller->info()->run()->operation(), InstallerOperation::restore);
    QCOMPARE(desk.controller->info()->run()->backupName(), backup);
    const auto done = finish(desk.controller->attachRun(), 120000);
    QVERIFY(done.finished);
    QVERIFY(desk.ended());
    QVERIFY2(desk.controller->result()->success(), qPrintable(desk.controller->result()->message()));
    QCOMPARE(desk.controller->result()->title(), QStringLiteral("Состояние восстановлено"));
    QCOMPARE(desk.controller->operation(), InstallerOperation::restore);
    everyTickOnce(desk.controller->log());
    QVERIFY(desk.controller->log().contains(QStringLiteral("ORVA_STEP=backup")));
    // The report names the archive the restore returned to, as the program that started it would.
    QVERIFY(desk.controller->result()->report().contains(u'\n' + QStringLiteral("Копия: ") + backup + u'\n'));
    QCOMPARE(runOnController(), QStringLiteral("none"));
}

void OperationLinkTest::aSecondOperationIsRefusedWhileOneRuns() {
    Desk first(bedSettings().operationLimit(120s), gatewayIp);
    QVERIFY(first.ready);
    first.controller->perform(InstallerOperation::update, std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(first.controller->log().contains(QStringLiteral("tick 1 из")), 30000);

    Desk second(bedSettings(), gatewayIp);
    QVERIFY(second.ready);
    QVERIFY(second.controller->info()->run());
    QVERIFY(finish(second.controller->perform(InstallerOperation::backup, std::nullopt), 30000).finished);
    QVERIFY(second.ended());
    QVERIFY(!second.controller->result()->success());
    QVERIFY2(QRegularExpression(QStringLiteral("^На контроллере уже идёт операция «Обновить Gateway» \\(начата "
                                               "\\d+ с назад\\)\\. Дождись её конца и открой контроллер снова\\.$"))
                 .match(second.controller->result()->message())
                 .hasMatch(),
             qPrintable(second.controller->result()->message()));

    QTRY_VERIFY_WITH_TIMEOUT(first.ended(), 60000);
    QVERIFY2(first.controller->result()->success(), qPrintable(first.controller->result()->message()));
    everyTickOnce(first.controller->log());
}

void OperationLinkTest::aRunThatEndedWithoutAStatusIsShownAndCollected() {
    // A run whose shell died (killed, say) left its record without a status.
    QCOMPARE(onController(gateway, QStringLiteral(
                                       "a=/run/orva-installer/active && mkdir -p -m 700 $a && cd $a && "
                                       "read -r up _ </proc/uptime && "
                                       "echo \"$(cat /proc/sys/kernel/random/boot_id) ${up%%.*} 900\" >claimed && "
                                       "echo '262144 3 29' >bounds && echo '999999 1' >pid && "
                                       "echo remove >operation && echo 'ORVA_STEP=remove' >out.0 && : >script && "
                                       "echo 0123456789abcdef0123456789abcdef >token")),
             0);
    Desk desk(bedSettings(), gatewayIp);
    QVERIFY(desk.ready);
    QVERIFY(desk.controller->info()->run());
    QVERIFY(desk.controller->info()->run()->finished());
    QCOMPARE(desk.controller->info()->run()->operation(), InstallerOperation::remove);
    QVERIFY(finish(desk.controller->attachRun(), 30000).finished);
    QVERIFY(desk.ended());
    QVERIFY(!desk.controller->result()->success());
    QCOMPARE(desk.controller->result()->message(), QStringLiteral("Операция завершилась с кодом -1."));
    QCOMPARE(desk.controller->log(), QStringLiteral("ORVA_STEP=remove\n"));
    QCOMPARE(runOnController(), QStringLiteral("none"));
}

QTEST_GUILESS_MAIN(OperationLinkTest)
#include "operation_link_test.moc"
