/*
 * CloseGuard filters the window's close events and, only while the page reads running, shows
 * CloseQuestion modally; accepting it lets the close go through, and anything else cancels it.
 */
#include "ui/widgets/close_question.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dialog_frame.h"
#include "ui/widgets/focus_mark.h"
#include "ui/widgets/text_label.h"

namespace orva {

namespace {
constexpr int contentWidth = 420;
}  // namespace

QString CloseQuestion::text() {
    return QStringLiteral(
        "Операция идёт на контроллере. Она продолжится и без программы; чтобы увидеть результат, открой "
        "этот контроллер снова.");
}

CloseQuestion::CloseQuestion(QWidget* parent)
    : QDialog(parent),
      _keep(new Button(Button::Kind::filled, QStringLiteral("Не закрывать"))),
      _close(new Button(Button::Kind::flat, QStringLiteral("Закрыть"))) {
    setObjectName(QStringLiteral("closeQuestion"));
    QVBoxLayout* frame = dialogFrame(*this, 18);
    auto* message = new TextLabel(text(), 15, QFont::Normal, OrvaTheme::text());
    message->setObjectName(QStringLiteral("closeQuestionText"));
    message->setLineHeight(1.5);
    message->setFixedWidth(contentWidth);
    frame->addWidget(message);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    _close->setObjectName(QStringLiteral("closeAnywayButton"));
    _keep->setObjectName(QStringLiteral("keepOpenButton"));
    _keep->setDefault(true);
    buttons->addWidget(_close);
    buttons->addWidget(_keep);
    frame->addLayout(buttons);
    chainTabs({_close, _keep});

    // Keeping rejects and closing accepts, so Escape and the dialog's own close, which both
    // reject, keep the window too.
    connect(_keep, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(_close, &QAbstractButton::clicked, this, &QDialog::accept);
}

void CloseQuestion::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Only the first activation moves the focus to the keep button; later reactivations leave it
    // wherever the user put it.
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || _focusGiven) return;
    _focusGiven = true;
    _keep->setFocus(Qt::TabFocusReason);
}

CloseGuard::CloseGuard(std::function<InstallerPage()> page, QWidget* window)
    : QObject(window), _page(std::move(page)), _window(window) {
    // Parented to the window, the guard lives as long as the window it watches.
    window->installEventFilter(this);
}

bool CloseGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _window || event->type() != QEvent::Close ||
        _page() != InstallerPage::running)
        return false;
    CloseQuestion question(_window);
    if (question.exec() == QDialog::Accepted) return false;
    // Ignored and consumed, the close event never reaches the window, which stays open.
    event->ignore();
    return true;
}

}  // namespace orva
