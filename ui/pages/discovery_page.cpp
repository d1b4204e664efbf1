/*
 * Builds the first screen and mirrors the controller's scan state. The constructor lays out the
 * scan panel (buttons, progress text and bar, candidate rows, empty-list text) and the
 * manual-address panel, and wires each control to a controller call. `refresh` updates the
 * buttons, progress and address field on every change, and `refreshCandidates` rebuilds the
 * candidate rows only when `sameCandidates` finds the list changed, handing the focus over to the
 * new rows and redoing the tab order. `openingFocus` picks the current target's row, else the
 * address field, else the scan button.
 */
#include "ui/pages/discovery_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/installer/installer_controller.h"
#include "ui/async.h"
#include "ui/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/candidate_row.h"
#include "ui/widgets/focus_mark.h"
#include "ui/widgets/panel.h"
#include "ui/widgets/progress_line.h"
#include "ui/widgets/section_title.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/text_label.h"

namespace orva {

namespace {

// Compares by position: the same count and, at each index, the same address and gateway flag.
// Example: the same two hosts in swapped order return false and force a rebuild; a change in any
// other candidate field does not.
bool sameCandidates(const QList<CandidateRow*>& rows, const QList<ControllerCandidate>& candidates) {
    if (rows.size() != candidates.size()) return false;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ControllerCandidate& shown = rows[i]->candidate();
        if (shown.ip() != candidates[i].ip() || shown.hasGateway() != candidates[i].hasGateway())
            return false;
    }
    return true;
}

}  // namespace

// `_list` is the layout of `_listHolder`, so hiding the holder hides all rows at once.
DiscoveryPage::DiscoveryPage(InstallerController& controller, QWidget* parent)
    : Screen(controller, parent),
      _scanButton(new Button(Button::Kind::filled, QStringLiteral("Найти контроллеры"))),
      _stopButton(new Button(Button::Kind::outlined, QStringLiteral("Остановить"))),
      _progressText(new TextLabel({}, 13, QFont::Normal, OrvaTheme::muted())),
      _progressBar(new ProgressLine),
      _listHolder(new QWidget),
      _list(new QVBoxLayout(_listHolder)),
      _emptyText(new TextLabel({}, 13.5, QFont::Normal, OrvaTheme::muted())),
      _addressField(new TextField(QStringLiteral("IP контроллера"), QStringLiteral("192.168.0.220"))),
      _nextButton(new Button(Button::Kind::filled, QStringLiteral("Дальше"))) {
    setObjectName(QStringLiteral("discoveryPage"));
    column()->addWidget(new SectionTitle(
        QStringLiteral("Подключить Wiren Board"),
        QStringLiteral("Ищем контроллеры в вашей сети. Терминал и SSH-команды не понадобятся: пароль от "
                       "контроллера останется на этом компьютере.")));

    auto* scanPanel = new Panel(18);
    scanPanel->setObjectName(QStringLiteral("scanPanel"));
    auto* controls = new QHBoxLayout;
    controls->setSpacing(12);
    _scanButton->setObjectName(QStringLiteral("scanButton"));
    _stopButton->setObjectName(QStringLiteral("stopButton"));
    _progressText->setObjectName(QStringLiteral("scanProgressText"));
    // No wrapping keeps "N из M" on one line at the right end of the controls.
    _progressText->setWordWrap(false);
    controls->addWidget(_scanButton);
    controls->addWidget(_stopButton);
    controls->addStretch(1);
    controls->addWidget(_progressText);
    // One gap between the buttons, the bar and the list below; the bar's gap goes with it when it hides.
    scanPanel->body()->setSpacing(14);
    scanPanel->body()->addLayout(controls);
    _progressBar->setObjectName(QStringLiteral("scanProgressBar"));
    scanPanel->body()->addWidget(_progressBar);
    _listHolder->setObjectName(QStringLiteral("candidateList"));
    _list->setContentsMargins(0, 0, 0, 0);
    // Small spacing between rows so the list reads as one block.
    _list->setSpacing(4);
    scanPanel->body()->addWidget(_listHolder);
    _emptyText->setObjectName(QStringLiteral("emptyListText"));
    _emptyText->setLineHeight(1.5);
    // Sits under the list; `refreshCandidates` shows exactly one of the two.
    scanPanel->body()->addWidget(_emptyText);
    column()->addWidget(scanPanel);

    auto* manualPanel = new Panel(18);
    manualPanel->setObjectName(QStringLiteral("manualPanel"));
    manualPanel->body()->addWidget(
        new TextLabel(QStringLiteral("Знаешь адрес — введи сразу"), 15, QFont::Bold, OrvaTheme::text()));
    manualPanel->body()->addSpacing(14);
    auto* addressRow = new QHBoxLayout;
    addressRow->setSpacing(12);
    _addressField->setObjectName(QStringLiteral("addressField"));
    _nextButton->setObjectName(QStringLiteral("nextButton"));
    addressRow->addWidget(_addressField, 1);
    addressRow->addWidget(_nextButton, 0, Qt::AlignVCenter);
    manualPanel->body()->addLayout(addressRow);
    column()->addWidget(manualPanel);

    // The scan runs detached; its progress and results come back through `refresh`.
    connect(_scanButton, &QAbstractButton::clicked, this,
            [this] { startDetached(this->controller().startScan()); });
    connect(_stopButton, &QAbstractButton::clicked, this, [this] { this->controller().stopScan(); });
    connect(_addressField, &TextField::edited, this,
            [this](const QString& text) { this->controller().setManualAddress(text); });
    // Enter in the field and the "Дальше" button make the same call.
    connect(_addressField, &TextField::submitted, this, [this] { this->controller().useManualAddress(); });
    connect(_nextButton, &QAbstractButton::clicked, this, [this] { this->controller().useManualAddress(); });
}

void DiscoveryPage::refresh() {
    const InstallerController& c = controller();
    _scanButton->setTextIfChanged(c.scanning() ? QStringLiteral("Ищем…")
                                               : QStringLiteral("Найти контроллеры"));
    _scanButton->setBusy(c.scanning());
    // The stop button exists only while a scan runs.
    _stopButton->setVisible(c.scanning());
    // The count depends on the total, not on scanning, so "N из M" stays after the scan ends while
    // the bar hides.
    _progressText->setVisible(c.scanTotal() > 0);
    _progressText->setTextIfChanged(QString::number(c.scanDone()) + QStringLiteral(" из ") +
                                    QString::number(c.scanTotal()));
    _progressBar->setVisible(c.scanning());
    // Example: 30 done of 254 gives about 0.118; a total of 0 gives no fraction, so no division by
    // zero happens.
    _progressBar->setFraction(c.scanTotal() > 0 ? std::optional<double>(double(c.scanDone()) / c.scanTotal())
                                                : std::nullopt);
    refreshCandidates();
    _addressField->refill(c.manualAddress(), true);
}

QWidget* DiscoveryPage::openingFocus() const {
    // Back from a controller: its row, or the address field it was typed into; at the start, the scan.
    const InstallerController& c = controller();
    // A candidate whose address matches the current target gets the focus on the way back.
    for (CandidateRow* row : _rows)
        if (row->candidate().ip() == c.targetIp()) return row;
    // Trimmed, so an address of spaces alone does not count as typed.
    if (!c.manualAddress().trimmed().isEmpty()) return _addressField;
    return _scanButton;
}

void DiscoveryPage::refreshCandidates() {
    const QList<ControllerCandidate>& candidates = controller().candidates();
    _listHolder->setVisible(!candidates.isEmpty());
    _emptyText->setVisible(candidates.isEmpty());
    // Before any finished scan the text invites one; after a scan with no answers it suggests
    // checking the controller or typing its address.
    _emptyText->setTextIfChanged(
        controller().scanFinished()
            ? QStringLiteral(
                  "Контроллеров не нашлось. Проверь, что Wiren Board включён и в этой же сети, или "
                  "введи его адрес вручную ниже.")
            : QStringLiteral("Нажми «Найти контроллеры» — обойдём вашу сеть и покажем, что откликнулось."));
    // An unchanged list returns before any row is touched, so focus and pressed states stay put on
    // every refresh.
    if (sameCandidates(_rows, candidates)) return;

    // The rows are made anew only when the list changed; the one that had the focus keeps it.
    const FocusHandover focus(_listHolder);
    // `qDeleteAll` deletes the row widgets, which also removes them from `_list`.
    qDeleteAll(_rows);
    _rows.clear();
    for (const ControllerCandidate& candidate : candidates) {
        auto* row = new CandidateRow(candidate, _listHolder);
        _list->addWidget(row);
        _rows.append(row);
        // The candidate is captured by value, so each row's click keeps its own copy after the
        // controller's list changes.
        connect(row, &QAbstractButton::clicked, this,
                [this, candidate] { this->controller().choose(candidate); });
        focus.offer(row);
    }
    orderTabs();
}

void DiscoveryPage::orderTabs() {
    // Tab order: scan, stop, rows in list order, then the address field and "Дальше".
    QList<QWidget*> order{_scanButton, _stopButton};
    for (CandidateRow* row : _rows) order.append(row);
    chainTabs(order << _addressField << _nextButton);
}

}  // namespace orva
