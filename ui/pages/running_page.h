#pragma once

#include <QList>
#include <QTimer>

#include "ui/pages/screen.h"

class QVBoxLayout;

namespace orva {

class EngineeringLog;
class NoticeBox;
class StepRow;
class TextLabel;

// Shown while an operation runs: how long it has been running (and, when the controller has printed
// nothing for a while, how long it has been quiet), its steps with a live indicator each, a notice
// while the link to the controller is down, and the engineering log. It has no control: an operation
// cannot be left from here.
class RunningPage : public Screen {
    Q_OBJECT
public:
    explicit RunningPage(InstallerController& controller, QWidget* parent = nullptr);
    void refresh() override;
    QWidget* openingFocus() const override;
    EngineeringLog* log() const { return _log; }

    // Output this long absent makes the screen say how long the controller has been quiet.
    static constexpr qint64 quietAfterSeconds = 20;

private:
    void refreshSteps();
    // The clock and the link's notice, also once a second between notifications.
    void refreshPulse();

    QVBoxLayout* _stepList;
    QList<StepRow*> _rows;
    QStringList _shownIds;
    TextLabel* _clock;
    NoticeBox* _linkLost;
    TextLabel* _lastOutput;
    EngineeringLog* _log;
    QTimer _tick;
};

}  // namespace orva
