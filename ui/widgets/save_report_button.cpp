#include "ui/widgets/save_report_button.h"

#include "core/installer/installer_controller.h"
#include "ui/widgets/notice.h"

namespace orva {

SaveReportButton::SaveReportButton(InstallerController& controller, QWidget* parent)
    : Button(Kind::outlined, QStringLiteral("Сохранить отчёт"), parent), _controller(controller) {
    setObjectName(QStringLiteral("saveReportButton"));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!_saving) save();
    });
}

void SaveReportButton::setSaving(bool saving) {
    _saving = saving;
    setText(saving ? QStringLiteral("Сохраняем…") : QStringLiteral("Сохранить отчёт"));
    setBusy(saving);
}

QCoro::Task<> SaveReportButton::save() {
    QPointer<SaveReportButton> self(this);
    setSaving(true);
    std::optional<QString> path;
    try {
        path = co_await _controller.saveReport();
    } catch (...) {
        path.reset();  // the controller answers failures with none; anything else counts the same
    }
    // The user may have left the complete screen meanwhile: then nothing is shown, even while this
    // button waits for the next redraw to take it away.
    if (!self || _controller.page() != InstallerPage::complete || !isVisibleTo(window())) co_return;
    setSaving(false);
    if (Notice* notice = Notice::of(this))
        notice->showText(path ? QStringLiteral("Отчёт сохранён: ") + *path
                              : QStringLiteral("Не удалось сохранить отчёт."));
}

}  // namespace orva
