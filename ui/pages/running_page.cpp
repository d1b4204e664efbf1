#include "running_page.h"

#include <QVBoxLayout>

#include "installer_controller.h"
#include "log_view.h"
#include "panel.h"
#include "section_title.h"
#include "step_row.h"

namespace orva {

RunningPage::RunningPage(InstallerController& controller, QWidget* parent)
    : Screen(controller, parent), _log(new EngineeringLog(controller)) {
    setObjectName(QStringLiteral("runningPage"));
    column()->addWidget(new SectionTitle(QStringLiteral("Готовим контроллер")));
    auto* steps = new Panel(18);
    steps->setObjectName(QStringLiteral("stepsPanel"));
    _stepList = steps->body();
    column()->addWidget(steps);
    column()->addWidget(_log);
}

void RunningPage::refresh() {
    refreshSteps();
    _log->refresh();
}

void RunningPage::refreshSteps() {
    const QList<ProgressStep>& steps = controller().steps();
    QStringList ids;
    for (const ProgressStep& step : steps) ids.append(step.id() + QLatin1Char('\n') + step.title());
    if (ids != _shownIds) {
        qDeleteAll(_rows);
        _rows.clear();
        for (const ProgressStep& step : steps) {
            auto* row = new StepRow(step, _stepList->parentWidget());
            _stepList->addWidget(row);
            _rows.append(row);
        }
        _shownIds = ids;
        return;
    }
    for (qsizetype i = 0; i < steps.size(); ++i)
        if (_rows[i]->state() != steps[i].state) _rows[i]->setStep(steps[i]);
}

}  // namespace orva
