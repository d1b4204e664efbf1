/*
 * Shows one progress step as an indicator icon and a title, redrawn from the step each time
 * setStep is called. The constructor builds both widgets in the waiting look and then runs
 * setStep, so the first look and every later one come from the same switch.
 */
#include "ui/widgets/step_row.h"

#include <QHBoxLayout>

#include "ui/theme.h"
#include "ui/widgets/icon_view.h"
#include "ui/widgets/text_label.h"

namespace orva {

StepRow::StepRow(const ProgressStep& step, QWidget* parent)
    : QWidget(parent),
      _state(step.state),
      _indicator(new IconView(QStringLiteral("radio_button_unchecked"), 16, OrvaTheme::muted(), this)),
      _title(new TextLabel(step.title(), 14, QFont::Medium, OrvaTheme::muted(), this)) {
    // The object name carries the step's id, for example "step:copy" for an id "copy", so a row
    // can be found by its step.
    setObjectName(QStringLiteral("step:") + step.id());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    row->addWidget(_indicator);
    row->addWidget(_title, 1);
    _state = RunStepState::waiting;
    setStep(step);
}

void StepRow::setStep(const ProgressStep& step) {
    _state = step.state;
    _title->setTextIfChanged(step.title());
    QString icon;
    QColor color;
    switch (step.state) {
        case RunStepState::waiting:
            icon = QStringLiteral("radio_button_unchecked");
            color = OrvaTheme::muted();
            break;
        case RunStepState::running:
            icon = QStringLiteral("circle");
            color = OrvaTheme::accent();
            break;
        case RunStepState::done:
            icon = QStringLiteral("check");
            color = OrvaTheme::accent();
            break;
        case RunStepState::failed:
            icon = QStringLiteral("close");
            color = OrvaTheme::error();
            break;
    }
    _indicator->set(icon, color);
    // Only a waiting step keeps the muted title; running, done and failed steps use the normal
    // text colour.
    _title->setColor(step.state == RunStepState::waiting ? OrvaTheme::muted() : OrvaTheme::text());
    const QFont::Weight weight = step.state == RunStepState::running ? QFont::Bold : QFont::Medium;
    // The font is set anew only when the weight differs, which happens when a step enters or
    // leaves running.
    if (_title->font().weight() != weight) _title->setFont(OrvaTheme::font(14, weight));
}

}  // namespace orva
