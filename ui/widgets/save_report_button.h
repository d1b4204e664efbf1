#pragma once

#include <QCoroTask>
#include <QPointer>

#include "ui/widgets/button.h"

namespace orva {

class InstallerController;

// The complete screen's "Сохранить отчёт": while a save runs it reads "Сохраняем…" and is disabled,
// so a second save cannot start; when the save answers and the button is still on screen, the
// window's notice tells where the report went or that it could not be saved.
class SaveReportButton : public Button {
    Q_OBJECT
public:
    explicit SaveReportButton(InstallerController& controller, QWidget* parent = nullptr);
    bool saving() const { return _saving; }

private:
    QCoro::Task<> save();
    void setSaving(bool saving);

    InstallerController& _controller;
    bool _saving = false;
};

}  // namespace orva
