/*
 * Builds each operation's list of progress steps and moves their states by id. stepsFor gives
 * controller, then download (not for a backup), backup (not for an install), apply (not for a
 * backup), then verify. runStarted, consume and endRunning then change states, with consume acting
 * on the markers markersOf finds in each output chunk. set changes every step with the given id
 * and does nothing for an id the list lacks, so moving a step an operation does not have is
 * harmless.
 */
#include "core/installer/step_table.h"

#include "core/remote/probe_report.h"

namespace orva {

const QString StepTable::controller = QStringLiteral("controller");
const QString StepTable::download = QStringLiteral("download");
const QString StepTable::backup = QStringLiteral("backup");
const QString StepTable::apply = QStringLiteral("apply");
const QString StepTable::verify = QStringLiteral("verify");

QList<ProgressStep> StepTable::stepsFor(InstallerOperation operation) {
    QString applyTitle;
    switch (operation) {
        case InstallerOperation::install:
            applyTitle = QStringLiteral("Устанавливаем Gateway");
            break;
        case InstallerOperation::update:
            applyTitle = QStringLiteral("Обновляем Gateway");
            break;
        case InstallerOperation::restore:
            applyTitle = QStringLiteral("Возвращаем состояние из копии");
            break;
        case InstallerOperation::backup:
            break;  // the backup step is the whole of it
        case InstallerOperation::remove:
            applyTitle = QStringLiteral("Удаляем ORVA");
            break;
    }
    // An install gives controller, download, apply, verify (4 steps); a backup gives controller,
    // backup, verify (3); update, restore and remove give all 5.
    QList<ProgressStep> steps{ProgressStep(controller, QStringLiteral("Проверяем контроллер"))};
    if (operation != InstallerOperation::backup)
        steps.append(ProgressStep(download, QStringLiteral("Скачиваем официальный установщик")));
    if (operation != InstallerOperation::install)
        steps.append(ProgressStep(backup, QStringLiteral("Сохраняем резервную копию")));
    // A backup's one step of work is its "backup": a second one beside it, running at the same time,
    // would say the same.
    if (operation != InstallerOperation::backup) steps.append(ProgressStep(apply, applyTitle));
    steps.append(ProgressStep(verify, QStringLiteral("Проверяем связь с оборудованием")));
    return steps;
}

void StepTable::set(const QString& id, RunStepState state) {
    for (ProgressStep& step : _steps)
        if (step.id() == id) step.state = state;
}

void StepTable::runStarted(InstallerOperation operation) {
    set(controller, RunStepState::done);
    if (operation != InstallerOperation::install) set(backup, RunStepState::running);
    set(apply, RunStepState::running);
}

void StepTable::consume(const QString& chunk) {
    const MarkerEffect effect = markersOf(chunk);
    // One chunk can carry both markers; the second check runs after the first, so backup ends done
    // and apply ends running.
    if (effect.backupRunning) set(backup, RunStepState::running);
    if (effect.backupDoneApplyRunning) {
        set(backup, RunStepState::done);
        set(apply, RunStepState::running);
    }
}

void StepTable::endRunning(RunStepState state) {
    // Only running steps change: steps that never started and steps already ended keep their
    // states.
    for (ProgressStep& step : _steps)
        if (step.state == RunStepState::running) step.state = state;
}

}  // namespace orva
