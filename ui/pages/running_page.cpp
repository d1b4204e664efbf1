/*
 * Shows a running operation and keeps it live between controller notifications. The constructor
 * builds the clock, the steps panel, the lost-link notice with its last-output line and the log,
 * and starts a one-second timer that calls `refreshPulse`. `refresh`, run on each controller
 * change, calls `refreshPulse`, `refreshSteps` and the log's own refresh. `refreshSteps` rebuilds
 * the step rows only when a step's id or title changes, and otherwise updates only the rows whose
 * state differs.
 */
#include "ui/pages/running_page.h"

#include <QVBoxLayout>

#include "core/installer/installer_controller.h"
#include "core/text/duration_text.h"
#include "ui/theme.h"
#include "ui/widgets/engineering_log.h"
#include "ui/widgets/notice_box.h"
#include "ui/widgets/panel.h"
#include "ui/widgets/section_title.h"
#include "ui/widgets/step_row.h"
#include "ui/widgets/tappable.h"
#include "ui/widgets/text_label.h"

namespace orva {

RunningPage::RunningPage(InstallerController& controller, QWidget* parent)
    : Screen(controller, parent),
      _clock(new TextLabel({}, 13, QFont::Normal, OrvaTheme::muted())),
      _linkLost(new NoticeBox(QStringLiteral("error_outline"), OrvaTheme::attention(),
                              QStringLiteral("Связь с контроллером прервалась. Операция продолжается на "
                                             "контроллере — переподключаемся…"))),
      _lastOutput(new TextLabel({}, 13, QFont::Normal, OrvaTheme::muted())),
      _log(new EngineeringLog(controller.logText())) {
    setObjectName(QStringLiteral("runningPage"));
    column()->addWidget(new SectionTitle(QStringLiteral("Готовим контроллер")));
    _clock->setObjectName(QStringLiteral("runClock"));
    column()->addWidget(_clock);
    auto* steps = new Panel(18);
    steps->setObjectName(QStringLiteral("stepsPanel"));
    _stepList = steps->body();
    column()->addWidget(steps);
    // Under the steps, so that the list stays where it is when the notice comes and goes.
    _linkLost->setObjectName(QStringLiteral("linkLostNotice"));
    _lastOutput->setObjectName(QStringLiteral("lastOutputAgo"));
    // Inside the notice's body, so the last-output line shows only with the notice.
    _linkLost->body()->addWidget(_lastOutput);
    column()->addWidget(_linkLost);
    column()->addWidget(_log);
    // The clock moves on while nothing arrives: a frozen screen is never taken for a working one.
    _tick.setInterval(1000);
    connect(&_tick, &QTimer::timeout, this, [this] { refreshPulse(); });
    _tick.start();
}

void RunningPage::refresh() {
    refreshPulse();
    refreshSteps();
    _log->refresh();
}

QWidget* RunningPage::openingFocus() const {
    // Nothing to do but watch: the log, opened from its header.
    return _log->header();
}

void RunningPage::refreshPulse() {
    const InstallerController& c = controller();
    const qint64 quiet = c.quietSeconds();
    QString clock = QStringLiteral("Идёт ") + clockText(c.operationSeconds());
    // Example: 25 quiet seconds with the link up pass the 20-second threshold and add the quiet
    // time; while the link is lost the notice reports it instead.
    if (quiet >= quietAfterSeconds && !c.linkLost())
        clock += QStringLiteral(" · контроллер молчит ") + clockText(quiet);
    _clock->setTextIfChanged(clock);
    _linkLost->setVisible(c.linkLost());
    // Rewritten on every pulse even while the notice is hidden, so it is current when the link
    // drops.
    _lastOutput->setTextIfChanged(QStringLiteral("Последний вывод — %1 назад.").arg(durationInWords(quiet)));
}

void RunningPage::refreshSteps() {
    const QList<ProgressStep>& steps = controller().steps();
    QStringList ids;
    // Id and title are joined, so a renamed step also triggers a rebuild.
    for (const ProgressStep& step : steps) ids.append(step.id() + QLatin1Char('\n') + step.title());
    if (ids != _shownIds) {
        qDeleteAll(_rows);
        _rows.clear();
        for (const ProgressStep& step : steps) {
            // Rows are parented to the panel, the widget that owns the body layout.
            auto* row = new StepRow(step, _stepList->parentWidget());
            _stepList->addWidget(row);
            _rows.append(row);
        }
        _shownIds = ids;
        // Freshly built rows already carry the current states, so the update loop is skipped.
        return;
    }
    // Equal keys mean equal counts, so index i is valid in both lists; only rows whose state
    // differs get `setStep`.
    for (qsizetype i = 0; i < steps.size(); ++i)
        if (_rows[i]->state() != steps[i].state) _rows[i]->setStep(steps[i]);
}

}  // namespace orva
