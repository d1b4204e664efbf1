/*
 * Shows one controller's details and the operations that can be run on it. The constructor builds
 * fixed widgets: a facts table with a row per factNames entry, the gateway status block, a notice
 * for a run found on the controller, the action-card panel and a notice for hosts where isWb() is
 * false. It also wires the buttons and two timers. refresh() copies the controller's info and
 * cloud release into these widgets and rebuilds the cards only when their list changes.
 * refreshRun() runs from refresh() and from a one-second tick, and a second timer keeps asking the
 * controller to look at an unfinished run. Accepting a card's confirmation emits confirmed and
 * then starts the operation.
 */
#include "ui/pages/controller_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "core/installer/installer_controller.h"
#include "core/installer/report.h"
#include "core/text/duration_text.h"
#include "ui/async.h"
#include "ui/theme.h"
#include "ui/widgets/action_card.h"
#include "ui/widgets/button.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/focus_mark.h"
#include "ui/widgets/notice_box.h"
#include "ui/widgets/panel.h"
#include "ui/widgets/section_title.h"
#include "ui/widgets/text_label.h"

namespace orva {

namespace {

// A fixed label width makes the fact values start at the same x in every row, forming a column.
constexpr int factLabelWidth = 190;
// These are the object names of the fact rows, in the order factsOf() returns its facts. refresh()
// pairs facts with rows by index, so both lists must keep the same length and order.
constexpr const char* factNames[] = {"factSerial", "factWbVersion", "factMqtt", "factSprutHub",
                                     "factFreeDisk"};

// warn switches the value's colour to the attention tone; only the MQTT fact sets it, and only
// when MQTT is not active.
struct Fact {
    QString label;
    QString value;
    bool warn;
};

QList<Fact> factsOf(const ControllerInfo& info) {
    return {
        {QStringLiteral("Серийный номер"), info.serial(), false},
        // Another system's version (Debian's VERSION_ID, say) is no Wiren Board version.
        {QStringLiteral("Версия Wiren Board"), info.isWb() ? info.wbVersion() : QStringLiteral("—"), false},
        {QStringLiteral("MQTT"), info.mqttActive() ? QStringLiteral("работает") : QStringLiteral("не найден"),
         !info.mqttActive()},
        {QStringLiteral("SprutHub"),
         info.sprutFound() ? QStringLiteral("найден на контроллере") : QStringLiteral("не найден"), false},
        {QStringLiteral("Свободно на диске"), info.freeDisk(), false},
    };
}

// For example, version 2.1, revision abcdef1234 and some backup summary give "Версия: 2.1 ·
// abcdef12 · Копии: " followed by that summary. An empty revision drops its middle part.
QString versionLineOf(const ControllerInfo& info) {
    QString line = QStringLiteral("Версия: ") + info.gatewayVersion();
    if (!info.gatewayRevision().isEmpty()) line += QStringLiteral(" · ") + info.gatewayRevision().left(8);
    return line + QStringLiteral(" · Копии: ") + info.backupSummary();
}

// What the cloud's release means here: the version an install brings, or how it stands to the installed
// one; empty when there is nothing to tell (no cloud document, a host that is no Wiren Board).
QString cloudLineOf(const ControllerInfo& info, CloudRelease release, const std::optional<QString>& version,
                    const std::optional<QString>& revision) {
    // Checks run in order: a non-WB host gives nothing. A host without the gateway shows the cloud
    // version an install would bring, or nothing if that version is blank. Only an installed
    // gateway reaches the release comparison.
    if (!info.isWb()) return {};
    const QString cloud = version.value_or(QString()).trimmed();
    if (!info.gatewayInstalled())
        return cloud.isEmpty() ? QString() : QStringLiteral("Установится версия из облака: ") + cloud + u'.';
    switch (release) {
        case CloudRelease::unknown:
            return {};
        case CloudRelease::newer:
            // Without a version in the document only the revisions told it apart.
            return cloud.isEmpty() ? QStringLiteral("В облаке новее — доступно обновление.")
                                   : QStringLiteral("В облаке новее: ") + cloud +
                                         QStringLiteral(" — доступно обновление.");
        case CloudRelease::same:
            return QStringLiteral("Установлена последняя версия из облака.");
        case CloudRelease::otherBuild:
            // Only the first eight characters of the cloud revision are shown, matching the length
            // used for the installed one in versionLineOf.
            return QStringLiteral("В облаке другая сборка той же версии: ") + cloud + QStringLiteral(" · ") +
                   revision.value_or(QString()).left(8) + u'.';
        case CloudRelease::older:
            return QStringLiteral("В облаке более ранняя версия: ") + cloud +
                   QStringLiteral(" — обновлять нечего.");
    }
    // Reached only for a value outside the listed enumerators; it then yields no line.
    return {};
}

// Section headings on this page share one size, weight and colour.
TextLabel* heading(const QString& text) {
    return new TextLabel(text, 16, QFont::Bold, OrvaTheme::text());
}

}  // namespace

// The timers are members and are started or stopped only by refreshRun(). Construction leaves both
// idle.
ControllerPage::ControllerPage(InstallerController& controller, QWidget* parent)
    : Screen(controller, parent),
      _title(new SectionTitle({})),
      _status(new TextLabel({}, 14, QFont::Bold, OrvaTheme::accent())),
      _version(new TextLabel({}, 13, QFont::Normal, OrvaTheme::muted())),
      _cloud(new TextLabel({}, 13, QFont::Normal, OrvaTheme::muted())),
      _actions(new Panel(18)),
      _notWb(new NoticeBox(
          QStringLiteral("error_outline"), OrvaTheme::attention(),
          QStringLiteral("Это не контроллер Wiren Board: ORVA Gateway ставится только на них."))),
      _runNotice(new NoticeBox(QStringLiteral("error_outline"), OrvaTheme::attention())),
      _attachButton(new Button(Button::Kind::filled, QString())),
      _cardList(new QVBoxLayout),
      _toListButton(new Button(Button::Kind::outlined, QStringLiteral("К списку контроллеров"))) {
    setObjectName(QStringLiteral("controllerPage"));
    column()->addWidget(_title);

    auto* facts = new Panel(18);
    facts->setObjectName(QStringLiteral("factsPanel"));
    facts->body()->setSpacing(10);
    // Rows are created once with empty texts. refresh() fills labels and values by index, so a
    // label's object name is its fact's name plus "Label", for example factSerialLabel.
    for (const char* name : factNames) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* label = new TextLabel({}, 14, QFont::Normal, OrvaTheme::muted());
        label->setObjectName(QString::fromLatin1(name) + QStringLiteral("Label"));
        label->setFixedWidth(factLabelWidth);
        auto* value = new TextLabel({}, 14, QFont::DemiBold, OrvaTheme::text());
        value->setObjectName(QString::fromLatin1(name));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(label, 0, Qt::AlignTop);
        row->addWidget(value, 1);
        facts->body()->addLayout(row);
        _factLabels.append(label);
        _factValues.append(value);
    }
    column()->addWidget(facts);

    auto* gateway = new Panel(18);
    gateway->setObjectName(QStringLiteral("gatewayPanel"));
    gateway->body()->setSpacing(6);
    gateway->body()->addWidget(heading(QStringLiteral("ORVA Gateway")));
    gateway->body()->addSpacing(4);
    _status->setObjectName(QStringLiteral("gatewayStatus"));
    _version->setObjectName(QStringLiteral("gatewayVersion"));
    _cloud->setObjectName(QStringLiteral("cloudLine"));
    gateway->body()->addWidget(_status);
    gateway->body()->addWidget(_version);
    gateway->body()->addWidget(_cloud);
    column()->addWidget(gateway);

    _runNotice->setObjectName(QStringLiteral("runNotice"));
    _attachButton->setObjectName(QStringLiteral("attachRunButton"));
    _runNotice->body()->addWidget(_attachButton, 0, Qt::AlignLeft);
    column()->addWidget(_runNotice);
    connect(_attachButton, &QAbstractButton::clicked, this,
            [this] { startDetached(this->controller().attachRun()); });
    // The one-second tick only redraws the notice, so the elapsed time in its text keeps moving
    // between controller notifications.
    _runTick.setInterval(1000);
    connect(&_runTick, &QTimer::timeout, this, [this] { refreshRun(); });
    // The look interval is read from settings once, here; a later settings change does not reach
    // this timer.
    _runLook.setInterval(controller.settings().runLookInterval);
    connect(&_runLook, &QTimer::timeout, this, [this] { startDetached(this->controller().lookAtRun()); });

    _actions->setObjectName(QStringLiteral("actionsPanel"));
    _actions->body()->addWidget(heading(QStringLiteral("Что сделать")));
    _actions->body()->addSpacing(6);
    auto* note = new TextLabel(
        QStringLiteral("ORVA не меняет WB Rules, MQTT, SprutHub, KNX, Modbus и физическую автоматику дома."),
        13, QFont::Normal, OrvaTheme::muted());
    note->setLineHeight(1.5);
    _actions->body()->addWidget(note);
    _actions->body()->addSpacing(14);
    _cardList->setSpacing(10);
    _actions->body()->addLayout(_cardList);
    column()->addWidget(_actions);
    _notWb->setObjectName(QStringLiteral("notWbNotice"));
    column()->addWidget(_notWb);

    _toListButton->setObjectName(QStringLiteral("toListButton"));
    column()->addWidget(_toListButton, 0, Qt::AlignLeft);
    connect(_toListButton, &QAbstractButton::clicked, this,
            [this] { this->controller().back(InstallerPage::discovery); });
}

void ControllerPage::refresh() {
    const InstallerController& c = controller();
    if (!c.info()) return;  // the controller shows this page only with info
    const ControllerInfo& info = *c.info();
    // The name the controller announced on the network, when it was chosen by it.
    const QString name = c.targetIp() == info.address() ? c.targetName() : QString();
    // The announced name is used only when the target address matches the info's address;
    // otherwise the hostname titles the page. The subtitle is model and address.
    _title->set(name.isEmpty() ? info.hostname() : name, info.model() + QStringLiteral(" · ") + info.address());

    const QList<Fact> facts = factsOf(info);
    // The loop runs over facts.size() while indexing the row lists, which is why factsOf and
    // factNames must stay the same length.
    for (qsizetype i = 0; i < facts.size(); ++i) {
        _factLabels[i]->setTextIfChanged(facts[i].label);
        _factValues[i]->setTextIfChanged(facts[i].value);
        _factValues[i]->setColor(facts[i].warn ? OrvaTheme::attention() : OrvaTheme::text());
    }

    _status->setTextIfChanged(info.gatewayStatus());
    _status->setColor(info.gatewayHealthy() ? OrvaTheme::accent() : OrvaTheme::attention());
    _version->setTextIfChanged(versionLineOf(info));
    // The release is computed once and passed both to the cloud line and to cardsFor, so the line
    // and the offered update always agree.
    const CloudRelease release = info.cloudRelease(c.cloudVersion(), c.cloudRevision());
    const QString cloud = cloudLineOf(info, release, c.cloudVersion(), c.cloudRevision());
    _cloud->setVisible(!cloud.isEmpty());
    _cloud->setTextIfChanged(cloud);
    // The line turns to the attention colour only when a newer release exists for an installed
    // gateway. An install's version line stays muted.
    _cloud->setColor(release == CloudRelease::newer && info.gatewayInstalled() ? OrvaTheme::attention()
                                                                               : OrvaTheme::muted());
    const QList<Card> cards = cardsFor(info, release);
    // While a run is unfinished the action panel is hidden and an empty list goes to refreshCards.
    // The old cards are deleted and come back once the run has ended.
    const bool runGoesOn = info.run() && !info.run()->finished();
    _actions->setVisible(info.isWb() && !runGoesOn);
    _notWb->setVisible(!info.isWb());
    refreshRun();
    refreshCards(runGoesOn ? QList<Card>{} : cards);
}

// Called both from refresh() and from the tick, so it reads the controller's info again on its own
// instead of taking it from refresh().
void ControllerPage::refreshRun() {
    const std::optional<ControllerInfo>& info = controller().info();
    const std::optional<ControllerRun> run = info ? info->run() : std::nullopt;
    _runNotice->setVisible(run.has_value());
    // The notice's clock moves on between notifications; a run that goes on is looked at now and then,
    // so the screen learns by itself when it has ended.
    if (!run)
        _runTick.stop();
    else if (!_runTick.isActive())
        _runTick.start();
    // Looking stops as soon as the run is finished, while the tick keeps going as long as any run
    // is shown. The "ended ago" time goes on counting until the run disappears from the info.
    if (!run || run->finished())
        _runLook.stop();
    else if (!_runLook.isActive())
        _runLook.start();
    if (!run) return;
    const QString name = operationName(run->operation());
    if (!run->finished()) {
        _runNotice->setTone(QStringLiteral("error_outline"), OrvaTheme::attention());
        _runNotice->setText(QStringLiteral("На контроллере идёт операция «%1», начатая %2 назад. Новую "
                                           "операцию можно начать, когда она закончится.")
                                .arg(name, durationInWords(run->secondsSinceStart())));
        _attachButton->setTextIfChanged(QStringLiteral("Следить за операцией"));
        return;
    }
    QString how;
    // Exit code 0 means success and a positive code is an error shown with its number. A negative
    // code, say -1, counts as an interruption with no result, in the attention tone.
    if (run->exitCode() == 0) {
        how = QStringLiteral("без ошибок");
        _runNotice->setTone(QStringLiteral("check_circle"), OrvaTheme::accent());
    } else if (run->exitCode() > 0) {
        how = QStringLiteral("с ошибкой (код %1)").arg(run->exitCode());
        _runNotice->setTone(QStringLiteral("error_outline"), OrvaTheme::error());
    } else {
        how = QStringLiteral("она прервалась, не сообщив итог");
        _runNotice->setTone(QStringLiteral("error_outline"), OrvaTheme::attention());
    }
    // secsTo is negative when the recorded end lies after this computer's clock, so it is clamped
    // to 0 rather than shown as a negative duration.
    const QString ended =
        run->ended() ? QStringLiteral("%1 назад на контроллере закончилась операция «%2» — %3.")
                           .arg(durationInWords(
                                    std::max<qint64>(0, run->ended()->secsTo(QDateTime::currentDateTime()))),
                                name, how)
                     : QStringLiteral("На контроллере закончилась операция «%1» — %2.").arg(name, how);
    _runNotice->setText(ended + QStringLiteral(" Её результат ещё не показан."));
    _attachButton->setTextIfChanged(QStringLiteral("Показать результат"));
}

// Worked example: an installed gateway with release same and two backups gets reinstall, backup,
// restore and remove, four cards. Release older with no backups gets only backup and remove.
QList<ControllerPage::Card> ControllerPage::cardsFor(const ControllerInfo& info, CloudRelease release) {
    if (!info.isWb()) return {};
    // After a removal the backups stay on the controller: an install brings the gateway back for them.
    if (!info.gatewayInstalled())
        return {{InstallerOperation::install,
                 info.backupCount() >= 1
                     ? QStringLiteral("Вернёт шлюз на контроллер, а затем дом можно восстановить из копии")
                     : QStringLiteral("Свежая установка на чистый контроллер"),
                 false}};
    QList<Card> cards;
    // An update installs the cloud's release: with an older one there it would go back, so it is not
    // offered.
    if (release == CloudRelease::newer)
        cards.append({InstallerOperation::update,
                      QStringLiteral("Есть новая версия — конфигурация дома сохранится"), true});
    else if (release == CloudRelease::otherBuild)
        cards.append({InstallerOperation::update,
                      QStringLiteral("Поставить сборку из облака — конфигурация дома сохранится"), false});
    else if (release != CloudRelease::older)
        cards.append(
            {InstallerOperation::update, QStringLiteral("Переустановить текущую версию кода"), false});
    cards.append({InstallerOperation::backup, QStringLiteral("Копия кода и конфигурации дома"), false});
    if (info.backupCount() >= 1)
        cards.append(
            {InstallerOperation::restore, QStringLiteral("Вернуть дом к состоянию из копии"), false});
    cards.append({InstallerOperation::remove, QStringLiteral("Удалить только ORVA, ничего больше"), false});
    return cards;
}

void ControllerPage::refreshCards(const QList<Card>& cards) {
    // An unchanged list keeps the existing card widgets, so repeated refreshes do not recreate
    // them or disturb the focus.
    if (cards == _shownCards) return;
    const FocusHandover focus(this);
    // Deleting a widget also removes it from _cardList, so the layout holds only the new cards
    // afterwards.
    qDeleteAll(_cards);
    _cards.clear();
    for (const Card& card : cards) {
        auto* widget = new ActionCard(card.operation, card.subtitle, card.highlighted, this);
        _cardList->addWidget(widget);
        _cards.append(widget);
        // The operation is captured by value, so each card confirms its own operation even after
        // the list is rebuilt.
        connect(widget, &QAbstractButton::clicked, this, [this, op = card.operation] { confirm(op); });
        focus.offer(widget);
    }
    _shownCards = cards;
    // The tab chain is rebuilt along with the cards: run button first, then each card in order,
    // then the way back.
    QList<QWidget*> order{_attachButton};
    for (ActionCard* widget : _cards) order.append(widget);
    chainTabs(order << _toListButton);
}

QWidget* ControllerPage::openingFocus() const {
    // A run found on the controller is what to look at first; else the recommended operation, the first
    // one offered, or the way back when none is.
    if (controller().info() && controller().info()->run()) return _attachButton;
    // _cards and _shownCards are both built from the same list in refreshCards, so their indexes
    // match one for one.
    for (qsizetype i = 0; i < _cards.size(); ++i)
        if (_shownCards[i].highlighted) return _cards[i];
    if (!_cards.isEmpty()) return _cards.first();
    return _toListButton;
}

void ControllerPage::confirm(InstallerOperation operation) {
    // The list is read once, when the dialog opens.
    const QList<BackupEntry> backups =
        controller().info() ? controller().info()->backups() : QList<BackupEntry>{};
    // The backup count goes in next to the list itself; with no info the dialog gets an empty list
    // and a count of 0.
    auto* dialog = new ConfirmDialog(operation, backups,
                                     controller().info() ? controller().info()->backupCount() : 0, this);
    // The dialog deletes itself after it closes. That deletion is deferred, so the dialog is still
    // alive inside the accepted handler below.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // A backup name is passed only for a restore; every other operation gets no name.
        const std::optional<QString> backupName =
            dialog->operation() == InstallerOperation::restore ? dialog->selectedBackup() : std::nullopt;
        // confirmed is emitted before the operation starts, so listeners see the choice first.
        emit confirmed(dialog->operation(), backupName);
        startDetached(controller().perform(dialog->operation(), backupName));
    });
    // open() shows the dialog window-modal and returns at once; the work happens only in the
    // accepted handler.
    dialog->open();
}

}  // namespace orva
