#pragma once

#include <QList>
#include <QString>

#include "core/model/models.h"

namespace orva {

// The progress list of an operation: built afresh for each operation, after which only the states of
// its steps change, moved by the program's own progress and by the markers the run prints.
class StepTable {
public:
    static const QString controller;
    static const QString download;
    static const QString backup;
    static const QString apply;
    static const QString verify;

    // The steps of an operation, in their order, all waiting.
    static QList<ProgressStep> stepsFor(InstallerOperation operation);

    const QList<ProgressStep>& steps() const { return _steps; }
    void reset(InstallerOperation operation) { _steps = stepsFor(operation); }
    void clear() { _steps.clear(); }
    void set(const QString& id, RunStepState state);
    // The run is on the controller: its backup (for all but an install) and its work go on.
    void runStarted(InstallerOperation operation);
    // A chunk of the run's output: the markers in it move the backup and the work.
    void consume(const QString& chunk);
    // The steps still running end as `state`.
    void endRunning(RunStepState state);

    // For the screen fixtures.
    void assign(const QList<ProgressStep>& steps) { _steps = steps; }

private:
    QList<ProgressStep> _steps;
};

}  // namespace orva
