#pragma once

#include <QList>

#include "core/model/models.h"
#include "ui/pages/screen.h"

class QVBoxLayout;

namespace orva {

class Button;
class CandidateRow;
class ProgressLine;
class TextField;
class TextLabel;

// The first screen: the scan panel (scan and stop buttons, progress, the list of hosts that
// answered) and the manual panel for a typed address.
class DiscoveryPage : public Screen {
    Q_OBJECT
public:
    explicit DiscoveryPage(InstallerController& controller, QWidget* parent = nullptr);
    void refresh() override;
    QWidget* openingFocus() const override;

private:
    void refreshCandidates();
    void orderTabs();

    Button* _scanButton;
    Button* _stopButton;
    TextLabel* _progressText;
    ProgressLine* _progressBar;
    QWidget* _listHolder;
    QVBoxLayout* _list;
    TextLabel* _emptyText;
    TextField* _addressField;
    Button* _nextButton;
    QList<CandidateRow*> _rows;
};

}  // namespace orva
