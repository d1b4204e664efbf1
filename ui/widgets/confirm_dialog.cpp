#include "ui/widgets/confirm_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/theme.h"
#include "ui/widgets/backup_row.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dialog_frame.h"
#include "ui/widgets/focus_mark.h"
#include "ui/widgets/text_label.h"

namespace orva {

namespace {
constexpr int contentWidth = 460;
constexpr int contentHeight = 420;
// Room left on the screen for the window's frame and title bar, which the window system adds.
constexpr int windowFrameRoom = 80;
// The content scrolls down to this height on a very low screen, rather than vanish.
constexpr int leastContentHeight = 120;

QString twoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}
}  // namespace

QString fmtDate(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    const QDate date = local.date();
    const QTime clock = local.time();
    return twoDigits(date.day()) + QLatin1Char('.') + twoDigits(date.month()) + QLatin1Char('.') +
           QString::number(date.year()) + QLatin1Char(' ') + twoDigits(clock.hour()) + QLatin1Char(':') +
           twoDigits(clock.minute());
}

QString ConfirmDialog::title(InstallerOperation operation) {
    switch (operation) {
        case InstallerOperation::install:
            return QStringLiteral("Установить ORVA на этот Wiren Board?");
        case InstallerOperation::update:
            return QStringLiteral("Обновить Gateway?");
        case InstallerOperation::restore:
            return QStringLiteral("Вернуть состояние из резервной копии?");
        case InstallerOperation::backup:
            return QStringLiteral("Создать свежую копию?");
        case InstallerOperation::remove:
            return QStringLiteral("Удалить ORVA с этого контроллера?");
    }
    return {};
}

QString ConfirmDialog::explanation(InstallerOperation operation) {
    switch (operation) {
        case InstallerOperation::install:
            return QStringLiteral(
                "Ставится только ORVA Gateway. Настройки Wiren Board, MQTT, правила, SprutHub, KNX "
                "и Modbus не меняются.");
        case InstallerOperation::update:
            return QStringLiteral(
                "Обновляется только программа шлюза. Комнаты, устройства, сцены, расписания, "
                "доступы и привязка к дому остаются на месте. Перед заменой снимается копия, а "
                "если новая версия не выйдет на связь с оборудованием, контроллер сам вернётся "
                "на прошлую.");
        case InstallerOperation::restore:
            return QStringLiteral(
                "В отличие от обновления, вернётся и конфигурация дома: комнаты, устройства, "
                "сцены и доступы станут такими, какими были на момент копии. Текущее состояние "
                "перед этим сохранится отдельной копией.");
        case InstallerOperation::backup:
            return QStringLiteral(
                "Копия всего каталога ORVA — код и конфигурация дома. Из неё потом можно "
                "восстановиться.");
        case InstallerOperation::remove:
            return QStringLiteral(
                "Удаляется только ORVA. Wiren Board, MQTT, wb-rules, SprutHub, KNX и Modbus не "
                "затрагиваются. Перед удалением снимается копия.");
    }
    return {};
}

ConfirmDialog::ConfirmDialog(InstallerOperation operation, const QList<BackupEntry>& backups,
                             qint64 backupCount, QWidget* parent)
    : QDialog(parent),
      _operation(operation),
      _cancel(new Button(Button::Kind::flat, QStringLiteral("Отмена"))),
      _continue(new Button(Button::Kind::filled, QStringLiteral("Продолжить"))),
      _opener(QApplication::focusWidget()) {
    setObjectName(QStringLiteral("confirmDialog"));
    QVBoxLayout* frame = dialogFrame(*this, 16);
    auto* heading = new TextLabel(title(operation), 20, QFont::Bold, OrvaTheme::text());
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setFixedWidth(contentWidth);
    frame->addWidget(heading);

    // The content scrolls when it is taller than its bound (up to 21 backups).
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* text = new TextLabel(explanation(operation), 14, QFont::Normal, OrvaTheme::text());
    text->setObjectName(QStringLiteral("dialogExplanation"));
    text->setLineHeight(1.5);
    column->addWidget(text);
    if (operation == InstallerOperation::restore && !backups.isEmpty()) {
        column->addSpacing(10);
        column->addWidget(
            new TextLabel(QStringLiteral("К какой копии вернуться:"), 14, QFont::Bold, OrvaTheme::text()));
        // The probe lists the newest archives only: the user learns that the others are there.
        const qsizetype listed =
            std::count_if(backups.cbegin(), backups.cend(),
                          [](const BackupEntry& entry) { return !entry.damagedOrEmpty(); });
        if (listed < backupCount) {
            auto* note = new TextLabel(
                QStringLiteral("Показаны самые новые копии: %1 из %2.").arg(listed).arg(backupCount), 13,
                QFont::Normal, OrvaTheme::muted());
            note->setObjectName(QStringLiteral("backupListNote"));
            column->addWidget(note);
        }
        // Damaged or empty archives come last, so the first row, chosen at the start, can be restored.
        for (const BackupEntry& entry : restoreOrder(backups)) {
            auto* row = new BackupRow(entry, content);
            column->addWidget(row);
            _rows.append(row);
            connect(row, &QAbstractButton::clicked, this, [this, name = entry.name()] { select(name); });
        }
        select(_rows.first()->name());
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("dialogContent"));
    scroll->setFocusPolicy(Qt::NoFocus);  // the rows and buttons are the stops
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    // The area fills its content with the window colour by itself: the text then stood on a darker box.
    content->setAutoFillBackground(false);
    scroll->setFixedWidth(contentWidth);
    frame->addWidget(scroll);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    _cancel->setObjectName(QStringLiteral("cancelButton"));
    _continue->setObjectName(QStringLiteral("continueButton"));
    if (operation == InstallerOperation::remove)
        _continue->setColors(OrvaTheme::destructiveFill(), Qt::white);
    buttons->addWidget(_cancel);
    buttons->addWidget(_continue);
    frame->addLayout(buttons);

    connect(_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(_continue, &QAbstractButton::clicked, this, &QDialog::accept);
    QList<QWidget*> order;
    for (BackupRow* row : _rows) order.append(row);
    chainTabs(order << _cancel << _continue);

    // The window is as tall as its parts at their real heights (the heading may wrap to two lines):
    // the content gets what the screen leaves, up to its bound, and the window never gets less, so
    // the buttons never lie over the list.
    const QMargins margins = frame->contentsMargins();
    const int rest = margins.top() + heading->heightForWidth(contentWidth) + frame->spacing() +
                     frame->spacing() + buttons->sizeHint().height() + margins.bottom();
    // It fits on the screen and over the window it belongs to, so that centred on the window its title
    // bar stays on the screen.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    int height = screen ? screen->availableGeometry().height() - windowFrameRoom : contentHeight + rest;
    if (parent) height = std::min(height, parent->window()->height());
    const int room = height - rest;
    const int wanted = column->totalHeightForWidth(contentWidth);
    scroll->setFixedHeight(std::min({wanted, contentHeight, std::max(room, leastContentHeight)}));
    setFixedSize(margins.left() + contentWidth + margins.right(), rest + scroll->height());
}

void ConfirmDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || _focusGiven) return;
    _focusGiven = true;
    // Enter then does what the marked control says: choose the first backup, or decline.
    QWidget* first = _rows.isEmpty() ? static_cast<QWidget*>(_cancel) : _rows.first();
    first->setFocus(Qt::TabFocusReason);
}

void ConfirmDialog::done(int result) {
    QDialog::done(result);
    // The opener's window is made active again (not every window system does so by itself) and
    // gives the focus back to the opener, with the ring when it had it.
    if (!_opener) return;
    _opener->setFocus(Qt::ActiveWindowFocusReason);
    _opener->activateWindow();
}

void ConfirmDialog::select(const QString& name) {
    _selectedBackup = name;
    for (BackupRow* row : _rows) row->setChosen(row->name() == name);
}

}  // namespace orva
