#pragma once

#include "ui/pages/screen.h"

namespace orva {

class Button;
class EngineeringLog;
class IconView;
class NoticeBox;
class Panel;
class SaveReportButton;
class TextLabel;

// The outcome of the last operation: the headline with its icon, the message, the gateway's local
// page after an install, update or restore that succeeded (with the address to open by hand when no
// browser could be started), the engineering log, and the ways on: back to the controller, back to
// the list, save the report.
class CompletePage : public Screen {
    Q_OBJECT
public:
    explicit CompletePage(InstallerController& controller, QWidget* parent = nullptr);
    void refresh() override;
    QWidget* openingFocus() const override;
    EngineeringLog* log() const { return _log; }

private:
    IconView* _icon;
    TextLabel* _title;
    TextLabel* _message;
    Panel* _localPage;
    TextLabel* _localUrl;
    TextLabel* _localPageHint;
    Button* _openButton;
    NoticeBox* _openFailed;
    TextLabel* _openFailedUrl;
    Button* _copyButton;
    EngineeringLog* _log;
    Button* _toControllerButton;
    Button* _toListButton;
    SaveReportButton* _saveButton;
};

}  // namespace orva
