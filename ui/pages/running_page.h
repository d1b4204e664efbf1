#pragma once

#include <QList>

#include "screen.h"

class QVBoxLayout;

namespace orva {

class EngineeringLog;
class StepRow;

// Shown while an operation runs: its steps with a live indicator each, and the engineering log. It
// has no control: an operation cannot be left from here.
class RunningPage : public Screen {
    Q_OBJECT
public:
    explicit RunningPage(InstallerController& controller, QWidget* parent = nullptr);
    void refresh() override;
    EngineeringLog* log() const { return _log; }

private:
    void refreshSteps();

    QVBoxLayout* _stepList;
    QList<StepRow*> _rows;
    QStringList _shownIds;
    EngineeringLog* _log;
};

}  // namespace orva
