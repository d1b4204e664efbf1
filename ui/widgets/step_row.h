#pragma once

#include <QWidget>

#include "core/model/models.h"

namespace orva {

class IconView;
class TextLabel;

// One line of an operation's step list: an indicator (16 pixels) and the step's title, both drawn
// by the step's state: waiting grey, running a green dot with a bold title, done a green check,
// failed a red cross.
class StepRow : public QWidget {
    Q_OBJECT
public:
    StepRow(const ProgressStep& step, QWidget* parent = nullptr);
    void setStep(const ProgressStep& step);
    RunStepState state() const { return _state; }
    IconView* indicator() const { return _indicator; }
    TextLabel* title() const { return _title; }

private:
    RunStepState _state;
    IconView* _indicator;
    TextLabel* _title;
};

}  // namespace orva
