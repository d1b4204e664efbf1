/*
 * Turns the end of a detached run, and the controller probe after it, into a Verdict: a kind, a
 * title, a message and the state of the verify step when there is one. runVerdict returns none
 * only for a run that finished with exit code 0, after which the operation goes on to
 * verification. verifiedVerdict then judges by fresh ControllerInfo. Runs whose result cannot be
 * known (lost, overdue or gone) give an unknown verdict, whose message ends with the advice to
 * open the controller again.
 */
#include "core/installer/verdict.h"

#include "core/installer/report.h"
#include "core/model/failure.h"
#include "core/remote/probe_report.h"
#include "core/ssh/ssh_runner.h"
#include "core/text/duration_text.h"

namespace orva {

namespace {

// The failure that ended a run's last connection: the user's text for it, and whether it was a refusal
// after which the controller is not tried again (the log-in or the host key changed).
struct RunCause {
    QString text;
    // Set only for a refused log-in or a changed host key.
    bool refused = false;
};

RunCause causeOf(const DetachedRun::Outcome& outcome, bool factoryTried) {
    // A run that ended with no failure told is shown by the fallback with no words after it.
    const Failure failure = outcome.failure.value_or(Failure(QString()));
    const Failure::Kind kind = failure.kind();
    return {friendlySshError(failure, factoryTried),
            kind == Failure::Kind::loginRefused || kind == Failure::Kind::hostKeyMismatch};
}

const QString unknownAdvice = QStringLiteral(
    "Операция могла пройти до конца: открой этот контроллер снова, и программа покажет, чем она "
    "закончилась.");

Verdict unknown(const QString& message) {
    return {Verdict::Kind::unknown, QStringLiteral("Результат неизвестен"), message, std::nullopt};
}

Verdict succeeded(const QString& title, const QString& message, RunStepState verified) {
    return {Verdict::Kind::succeeded, title, message, verified};
}

QString busyMessage(const DetachedRun::Outcome& outcome) {
    const QString since = durationInWords(outcome.otherElapsed);
    // When the other operation is not known, the message cannot name it and says "another
    // operation"; in both wordings the elapsed time is put in words.
    if (!outcome.otherOperation)
        return QStringLiteral("На контроллере уже идёт другая операция (начата %1 назад). Дождись её конца и "
                              "открой контроллер снова.")
            .arg(since);
    return QStringLiteral("На контроллере уже идёт операция «%1» (начата %2 назад). Дождись её конца и "
                          "открой контроллер снова.")
        .arg(operationName(*outcome.otherOperation), since);
}

}  // namespace

Verdict failedVerdict(const QString& message) {
    return {Verdict::Kind::failed, QStringLiteral("Не получилось"), message, std::nullopt};
}

std::optional<Verdict> runVerdict(const DetachedRun::Outcome& outcome, bool factoryTried, Milliseconds limit) {
    // The limit is truncated to whole seconds before it is put in words; 90500 ms gives 90 s.
    const QString limitText = durationInWords(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
    switch (outcome.end) {
        case DetachedRun::End::finished: {
            const SshResult& result = outcome.result;
            // No verdict here: the caller goes on to verification.
            if (result.exitCode() == 0) return std::nullopt;
            // An error found in the run's output is preferred; without one, the message names the
            // exit code, e.g. "…с кодом 3.".
            return failedVerdict(_errorFromOutput(result).value_or(
                QStringLiteral("Операция завершилась с кодом %1.").arg(result.exitCode())));
        }
        case DetachedRun::End::busy:
            return failedVerdict(busyMessage(outcome));
        case DetachedRun::End::notStarted:
            return failedVerdict(causeOf(outcome, factoryTried).text);
        case DetachedRun::End::lost: {
            const RunCause cause = causeOf(outcome, factoryTried);
            // A refused new log-in is explained by its cause, since waiting longer would not help;
            // any other loss is told against the limit.
            return unknown(cause.refused
                               ? QStringLiteral("Связь с контроллером прервалась, а войти снова не удалось: ") +
                                     cause.text + u' ' + unknownAdvice
                               : QStringLiteral("Связь с контроллером не вернулась за %1 от начала операции. ")
                                         .arg(limitText) +
                                     unknownAdvice);
        }
        case DetachedRun::End::overdue:
            return unknown(QStringLiteral("Операция идёт на контроллере дольше отведённых ей %1. ").arg(limitText) +
                           unknownAdvice);
        case DetachedRun::End::gone:
            return unknown(QStringLiteral("Запись об операции пропала с контроллера: он перезапустился, или её "
                                          "результат забрала другая программа. ") +
                           unknownAdvice);
    }
    // Reached only for an End value no case handles, which is then treated like a run that did not
    // start.
    return failedVerdict(causeOf(outcome, factoryTried).text);
}

Verdict verifiedVerdict(InstallerOperation operation, const std::optional<ControllerInfo>& fresh,
                        const QString& failureMessage) {
    // A remove succeeds without looking at fresh or at the gateway's health.
    if (operation == InstallerOperation::remove)
        return succeeded(QStringLiteral("ORVA Gateway удалён"),
                         QStringLiteral("Удалён только ORVA. Wiren Board, MQTT, wb-rules и SprutHub не тронуты, а "
                                        "отдельная копия осталась на контроллере."),
                         RunStepState::done);
    // Without fresh info the run itself ended well, but the verify step fails; failureMessage says
    // why.
    if (!fresh) {
        Verdict verdict =
            failedVerdict(QStringLiteral("Операция прошла, но проверить контроллер не удалось: ") + failureMessage);
        verdict.verified = RunStepState::failed;
        return verdict;
    }
    const bool healthy = fresh->gatewayHealthy();
    const RunStepState verified = healthy ? RunStepState::done : RunStepState::failed;
    // A backup succeeds whatever the gateway's health; an unhealthy gateway only marks the verify
    // step failed.
    if (operation == InstallerOperation::backup)
        return succeeded(QStringLiteral("Копия создана"),
                         QStringLiteral("Копий на контроллере: ") + fresh->backupSummary() + u'.', verified);
    // For install, update and restore, an unhealthy gateway makes the verdict a failure, and the
    // verify state is kept on it.
    if (!healthy) {
        Verdict verdict = failedVerdict(QStringLiteral(
            "Шлюз запустился, но не подключился к оборудованию. Контроллер должен был вернуться на прошлую "
            "версию — проверь инженерный лог."));
        verdict.verified = verified;
        return verdict;
    }
    if (operation == InstallerOperation::install)
        return succeeded(QStringLiteral("ORVA Gateway установлен"),
                         QStringLiteral("Версия ") + fresh->gatewayVersion() +
                             QStringLiteral(". Открой локальную страницу и зарегистрируй дом."),
                         verified);
    if (operation == InstallerOperation::update)
        return succeeded(QStringLiteral("Gateway обновлён"),
                         QStringLiteral("Версия ") + fresh->gatewayVersion() +
                             QStringLiteral(". Конфигурация дома и привязка к облаку сохранены."),
                         verified);
    // The one case left here is a restore.
    return succeeded(QStringLiteral("Состояние восстановлено"),
                     QStringLiteral("Контроллер вернулся к сохранённой копии вместе с комнатами, устройствами и "
                                    "доступами."),
                     verified);
}

}  // namespace orva
