// The verdict of an operation, chosen from how its run ended and what the check after it found: every
// ending the run can have, as a table, without a controller.
#include <QTest>

#include "controller_fixture.h"
#include "core/installer/verdict.h"

using namespace orva;
using Fixture = InstallerControllerFixture;


namespace {

const QString advice = QStringLiteral(
    "Операция могла пройти до конца: открой этот контроллер снова, и программа покажет, чем она "
    "закончилась.");

// Builds an Outcome with only its end set and every other field left at its default. The overdue
// and gone rows use it alone, so for those endings the expected messages depend on nothing but the
// end and the time limit.
DetachedRun::Outcome ending(DetachedRun::End end) {
    DetachedRun::Outcome outcome;
    outcome.end = end;
    return outcome;
}

// A finished run whose result carries the exit code and the output text, with the third SshResult
// argument left empty. Exit code 0 means the run went well. A non-zero code gives a failed
// verdict, and an ORVA_ERROR line in the output decides its message.
DetachedRun::Outcome finished(int exitCode, const QString& output = {}) {
    DetachedRun::Outcome outcome = ending(DetachedRun::End::finished);
    outcome.result = SshResult(exitCode, output, {});
    return outcome;
}

// The controller already had another operation going. `other` is nullopt when that operation is
// not one of the installer's own. `elapsed` is in seconds: 130 appears in the expected message as
// 2 min 10 s (2 × 60 + 10), and 40 stays as 40 s.
DetachedRun::Outcome busy(std::optional<InstallerOperation> other, qint64 elapsed) {
    DetachedRun::Outcome outcome = ending(DetachedRun::End::busy);
    outcome.otherOperation = other;
    outcome.otherElapsed = elapsed;
    return outcome;
}

// An ending whose last connection failed with `failure`.
DetachedRun::Outcome endedBy(DetachedRun::End end, const Failure& failure) {
    DetachedRun::Outcome outcome = ending(end);
    outcome.failure = failure;
    return outcome;
}

// Shared by the two refusal rows. With the same failure, the notStarted row expects the message
// that names the default login, and the lost row expects the refusal text placed inside the
// sentence about the broken link.
const Failure loginRefused(Failure::Kind::loginRefused, QStringLiteral("All authentication methods failed"));

// Builds a ControllerInfo through the fixture and varies only the gateway's health. The backup
// count of 2 and the latest name are fixed, so the backup rows can check the message word for
// word: "Копий на контроллере: 2, свежая: orva-2024-03-12.tgz."
ControllerInfo infoWith(bool healthy) {
    Fixture::Info info;
    info.gatewayHealthy = healthy;
    info.backupCount = 2;
    info.backupLatest = QStringLiteral("orva-2024-03-12.tgz");
    return info.build();
}

}  // namespace

// Two tables. runEnding checks runVerdict, which judges a run only by how it ended, before any
// check. afterTheCheck checks verifiedVerdict, which judges a run that went well by the fresh
// probe taken after it.
class VerdictTest : public QObject {
    Q_OBJECT
private slots:
    void runEnding_data() {
        QTest::addColumn<DetachedRun::Outcome>("outcome");
        // Passed to runVerdict as its second argument. Only the "lost: the log-in was refused" row
        // sets it to false; every other row sets it to true.
        QTest::addColumn<bool>("factoryTried");
        // None: the run went well and the controller is checked next.
        QTest::addColumn<std::optional<Verdict::Kind>>("kind");
        QTest::addColumn<QString>("message");
        // Short names so each row reads as a table. The "finished well" row spells out an empty
        // optional instead, meaning that no verdict is expected.
        const auto failed = std::optional(Verdict::Kind::failed);
        const auto unknown = std::optional(Verdict::Kind::unknown);

        // Exit code 0 and no failure: runVerdict returns nothing, so runEnding checks only that
        // both optionals are empty, and the check after the run decides the verdict.
        QTest::newRow("finished well") << finished(0) << true << std::optional<Verdict::Kind>() << QString();
        // A non-zero code with no installer error in the output: the message carries the code
        // itself, here 3.
        QTest::newRow("finished with a status") << finished(3) << true << failed
                                                << QStringLiteral("Операция завершилась с кодом 3.");
        // The output has an ORVA_ERROR line after a step marker. The expected message is the text
        // after that marker, and exit code 1 is not mentioned.
        QTest::newRow("finished with the installer's error")
            << finished(1, QStringLiteral("ORVA_STEP=update\nORVA_ERROR=Нет места на диске\n")) << true << failed
            << QStringLiteral("Нет места на диске");
        // A known operation is named by its title, and its 130 seconds are shown as minutes and
        // seconds.
        QTest::newRow("busy with a known operation")
            << busy(InstallerOperation::backup, 130) << true << failed
            << QStringLiteral("На контроллере уже идёт операция «Создать резервную копию» (начата 2 мин 10 с назад). "
                              "Дождись её конца и открой контроллер снова.");
        // With no operation known, the message says "another operation", and 40 seconds is below a
        // minute, so no minutes are shown.
        QTest::newRow("busy with another program's operation")
            << busy(std::nullopt, 40) << true << failed
            << QStringLiteral("На контроллере уже идёт другая операция (начата 40 с назад). Дождись её конца и "
                              "открой контроллер снова.");
        // A run that never started is a failure, not an unknown result: nothing ran on the
        // controller.
        QTest::newRow("not started: the controller did not answer")
            << endedBy(DetachedRun::End::notStarted, Failure(Failure::Kind::timedOut, QStringLiteral("Connection timed out"))) << true
            << failed << QStringLiteral("Контроллер не ответил вовремя. Проверь, что он включён и в той же сети.");
        QTest::newRow("not started: the log-in with the factory password refused")
            << endedBy(DetachedRun::End::notStarted, loginRefused) << true << failed
            << QStringLiteral("Контроллер не принял логин или пароль. По умолчанию это root / tulipcrane.");
        // A lost link yields "unknown", because the run may still have finished. The 10 min in the
        // message comes from the 600s limit passed at the call below: 600 / 60 = 10.
        QTest::newRow("lost: the link did not come back")
            << endedBy(DetachedRun::End::lost, Failure(Failure::Kind::timedOut, QStringLiteral("Connection timed out"))) << true << unknown
            << QStringLiteral("Связь с контроллером не вернулась за 10 мин от начала операции. ") + advice;
        QTest::newRow("lost: the log-in was refused on the way back")
            << endedBy(DetachedRun::End::lost, loginRefused) << false << unknown
            << QStringLiteral("Связь с контроллером прервалась, а войти снова не удалось: Контроллер не принял "
                              "логин или пароль. ") +
                   advice;
        // Overdue uses the same 600s limit and the same closing advice.
        QTest::newRow("overdue") << ending(DetachedRun::End::overdue) << true << unknown
                                 << QStringLiteral("Операция идёт на контроллере дольше отведённых ей 10 мин. ") +
                                        advice;
        QTest::newRow("gone") << ending(DetachedRun::End::gone) << true << unknown
                              << QStringLiteral("Запись об операции пропала с контроллера: он перезапустился, или "
                                                "её результат забрала другая программа. ") +
                                     advice;
    }
    // Runs every runEnding row through runVerdict with a 600-second limit, then compares presence,
    // kind, message and title.
    void runEnding() {
        QFETCH(DetachedRun::Outcome, outcome);
        QFETCH(bool, factoryTried);
        QFETCH(std::optional<Verdict::Kind>, kind);
        QFETCH(QString, message);
        const std::optional<Verdict> verdict = runVerdict(outcome, factoryTried, 600s);
        // Presence is compared first, so a row expecting no verdict ends at the next line, and the
        // dereferences below run only when both sides hold a value.
        QCOMPARE(verdict.has_value(), kind.has_value());
        if (!verdict) return;
        QCOMPARE(verdict->kind, *kind);
        QCOMPARE(verdict->message, message);
        // The title depends only on the kind: failed gives one fixed title, and unknown gives the
        // other.
        QCOMPARE(verdict->title, kind == Verdict::Kind::failed ? QStringLiteral("Не получилось")
                                                               : QStringLiteral("Результат неизвестен"));
        QVERIFY(!verdict->verified);  // the controller was not checked after these
    }

    void afterTheCheck_data() {
        QTest::addColumn<InstallerOperation>("operation");
        // nullopt stands for a probe that failed. The reason passed to verifiedVerdict ("нет
        // связи") is then appended to the message, as the "install, the check failed" row shows.
        QTest::addColumn<std::optional<ControllerInfo>>("fresh");
        QTest::addColumn<Verdict::Kind>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        // The state expected for the verify step. It is compared wrapped in an optional, because
        // the verdicts tested in runEnding leave that field empty.
        QTest::addColumn<RunStepState>("verified");
        const std::optional<ControllerInfo> healthy = infoWith(true);
        const std::optional<ControllerInfo> unhealthy = infoWith(false);
        const std::optional<ControllerInfo> none;
        // Expected only for an update whose gateway is unhealthy. A backup beside the same gateway
        // still succeeds.
        const QString notConnected = QStringLiteral(
            "Шлюз запустился, но не подключился к оборудованию. Контроллер должен был вернуться на прошлую "
            "версию — проверь инженерный лог.");

        // The version 1.4.2 in the expected message comes from the fixture's default Info, since
        // infoWith does not set it.
        QTest::newRow("install") << InstallerOperation::install << healthy << Verdict::Kind::succeeded
                                 << QStringLiteral("ORVA Gateway установлен")
                                 << QStringLiteral("Версия 1.4.2. Открой локальную страницу и зарегистрируй дом.")
                                 << RunStepState::done;
        QTest::newRow("update") << InstallerOperation::update << healthy << Verdict::Kind::succeeded
                                << QStringLiteral("Gateway обновлён")
                                << QStringLiteral("Версия 1.4.2. Конфигурация дома и привязка к облаку сохранены.")
                                << RunStepState::done;
        QTest::newRow("restore") << InstallerOperation::restore << healthy << Verdict::Kind::succeeded
                                 << QStringLiteral("Состояние восстановлено")
                                 << QStringLiteral("Контроллер вернулся к сохранённой копии вместе с комнатами, "
                                                   "устройствами и доступами.")
                                 << RunStepState::done;
        // The count and the name in the message are the values infoWith sets, which ties this row
        // to that helper.
        QTest::newRow("backup") << InstallerOperation::backup << healthy << Verdict::Kind::succeeded
                                << QStringLiteral("Копия создана")
                                << QStringLiteral("Копий на контроллере: 2, свежая: orva-2024-03-12.tgz.")
                                << RunStepState::done;
        // A backup does not touch the gateway: its health only marks the check.
        QTest::newRow("backup beside a gateway that is not connected")
            << InstallerOperation::backup << unhealthy << Verdict::Kind::succeeded << QStringLiteral("Копия создана")
            << QStringLiteral("Копий на контроллере: 2, свежая: orva-2024-03-12.tgz.") << RunStepState::failed;
        // An unhealthy gateway after an update fails the verdict and the verify step, with the
        // title shared by every failed verdict.
        QTest::newRow("update, the gateway not connected")
            << InstallerOperation::update << unhealthy << Verdict::Kind::failed << QStringLiteral("Не получилось")
            << notConnected << RunStepState::failed;
        // Without a fresh probe, an install is failed even though its run went well. The message
        // ends with the reason passed below, here "нет связи".
        QTest::newRow("install, the check failed")
            << InstallerOperation::install << none << Verdict::Kind::failed << QStringLiteral("Не получилось")
            << QStringLiteral("Операция прошла, но проверить контроллер не удалось: нет связи")
            << RunStepState::failed;
        // A removal ended well whether or not the check after it could say so.
        QTest::newRow("remove, the check failed")
            << InstallerOperation::remove << none << Verdict::Kind::succeeded << QStringLiteral("ORVA Gateway удалён")
            << QStringLiteral("Удалён только ORVA. Wiren Board, MQTT, wb-rules и SprutHub не тронуты, а отдельная "
                              "копия осталась на контроллере.")
            << RunStepState::done;
    }
    // Calls verifiedVerdict with the row's operation and probe and a fixed reason, then compares
    // every field, including the verify step's state.
    void afterTheCheck() {
        QFETCH(InstallerOperation, operation);
        QFETCH(std::optional<ControllerInfo>, fresh);
        QFETCH(Verdict::Kind, kind);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(RunStepState, verified);
        const Verdict verdict = verifiedVerdict(operation, fresh, QStringLiteral("нет связи"));
        QCOMPARE(verdict.kind, kind);
        QCOMPARE(verdict.title, title);
        QCOMPARE(verdict.message, message);
        QCOMPARE(verdict.verified, std::optional(verified));
    }
};

QTEST_GUILESS_MAIN(VerdictTest)
#include "verdict_test.moc"
