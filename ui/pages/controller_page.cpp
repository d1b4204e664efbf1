#include "controller_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "action_card.h"
#include "async.h"
#include "button.h"
#include "confirm_dialog.h"
#include "duration_text.h"
#include "focus_mark.h"
#include "installer_controller.h"
#include "notice_box.h"
#include "panel.h"
#include "report.h"
#include "section_title.h"
#include "text_label.h"
#include "theme.h"

namespace orva {

namespace {

constexpr int factLabelWidth = 190;
constexpr const char* factNames[] = {"factSerial", "factWbVersion", "factMqtt", "factSprutHub",
                                     "factFreeDisk"};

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

QString versionLineOf(const ControllerInfo& info) {
    QString line = QStringLiteral("Версия: ") + info.gatewayVersion();
    if (!info.gatewayRevision().isEmpty()) line += QStringLiteral(" · ") + info.gatewayRevision().left(8);
    return line + QStringLiteral(" · Копии: ") + info.backupSummary();
}

TextLabel* heading(const QString& text) {
    return new TextLabel(text, 16, QFont::Bold, OrvaTheme::text());
}

}  // namespace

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
    _title->set(name.isEmpty() ? info.hostname() : name, info.model() + QStringLiteral(" · ") + info.address());

    const QList<Fact> facts = factsOf(info);
    for (qsizetype i = 0; i < facts.size(); ++i) {
        _factLabels[i]->setTextIfChanged(facts[i].label);
        _factValues[i]->setTextIfChanged(facts[i].value);
        _factValues[i]->setColor(facts[i].warn ? OrvaTheme::attention() : OrvaTheme::text());
    }

    _status->setTextIfChanged(info.gatewayStatus());
    _status->setColor(info.gatewayHealthy() ? OrvaTheme::accent() : OrvaTheme::attention());
    _version->setTextIfChanged(versionLineOf(info));
    const bool update = info.updateAvailable(c.cloudRevision());
    const QList<Card> cards = cardsFor(info, update);
    // The line compares the cloud with the installed revision: it stands only beside an update card,
    // and only when the running gateway told its revision.
    const bool updateCard = std::any_of(cards.cbegin(), cards.cend(), [](const Card& card) {
        return card.operation == InstallerOperation::update;
    });
    _cloud->setVisible(c.cloudRevision().has_value() && updateCard && info.gatewayRevisionKnown());
    _cloud->setTextIfChanged(update
                                 ? QStringLiteral("В облаке новее: ") + c.cloudVersion().value_or(QString()) +
                                       QStringLiteral(" — доступно обновление.")
                                 : QStringLiteral("Установлена последняя версия из облака."));
    _cloud->setColor(update ? OrvaTheme::attention() : OrvaTheme::muted());
    const bool runGoesOn = info.run() && !info.run()->finished();
    _actions->setVisible(info.isWb() && !runGoesOn);
    _notWb->setVisible(!info.isWb());
    refreshRun(info);
    refreshCards(runGoesOn ? QList<Card>{} : cards);
}

void ControllerPage::refreshRun(const ControllerInfo& info) {
    _runNotice->setVisible(info.run().has_value());
    if (!info.run()) return;
    const ControllerRun& run = *info.run();
    const QString name = operationName(run.operation());
    if (run.finished()) {
        _runNotice->setText(QStringLiteral("На контроллере закончилась операция «%1», её результат ещё не "
                                           "показан.")
                                .arg(name));
        _attachButton->setTextIfChanged(QStringLiteral("Показать результат"));
    } else {
        _runNotice->setText(QStringLiteral("На контроллере идёт операция «%1», начатая %2 назад. Новую "
                                           "операцию можно начать, когда она закончится.")
                                .arg(name, durationInWords(run.elapsedSeconds())));
        _attachButton->setTextIfChanged(QStringLiteral("Следить за операцией"));
    }
}

QList<ControllerPage::Card> ControllerPage::cardsFor(const ControllerInfo& info, bool updateAvailable) {
    if (!info.isWb()) return {};
    if (!info.gatewayInstalled())
        return {
            {InstallerOperation::install, QStringLiteral("Свежая установка на чистый контроллер"), false}};
    QList<Card> cards{
        {InstallerOperation::update,
         updateAvailable ? QStringLiteral("Есть новая версия — конфигурация дома сохранится")
                         : QStringLiteral("Переустановить текущую версию кода"),
         updateAvailable},
        {InstallerOperation::backup, QStringLiteral("Копия кода и конфигурации дома"), false},
    };
    if (info.backupCount() >= 1)
        cards.append(
            {InstallerOperation::restore, QStringLiteral("Вернуть дом к состоянию из копии"), false});
    cards.append({InstallerOperation::remove, QStringLiteral("Удалить только ORVA, ничего больше"), false});
    return cards;
}

void ControllerPage::refreshCards(const QList<Card>& cards) {
    if (cards == _shownCards) return;
    const FocusHandover focus(this);
    qDeleteAll(_cards);
    _cards.clear();
    for (const Card& card : cards) {
        auto* widget = new ActionCard(card.operation, card.subtitle, card.highlighted, this);
        _cardList->addWidget(widget);
        _cards.append(widget);
        connect(widget, &QAbstractButton::clicked, this, [this, op = card.operation] { confirm(op); });
        focus.offer(widget);
    }
    _shownCards = cards;
    QList<QWidget*> order{_attachButton};
    for (ActionCard* widget : _cards) order.append(widget);
    chainTabs(order << _toListButton);
}

void ControllerPage::confirm(InstallerOperation operation) {
    // The list is read once, when the dialog opens.
    const QList<BackupEntry> backups =
        controller().info() ? controller().info()->backups() : QList<BackupEntry>{};
    auto* dialog = new ConfirmDialog(operation, backups, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const std::optional<QString> backupName =
            dialog->operation() == InstallerOperation::restore ? dialog->selectedBackup() : std::nullopt;
        emit confirmed(dialog->operation(), backupName);
        startDetached(controller().perform(dialog->operation(), backupName));
    });
    dialog->open();
}

}  // namespace orva
