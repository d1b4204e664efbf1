/*
 * Builds the log-in screen for the chosen controller and keeps it in step with the
 * InstallerController. The constructor lays out the account row, an empty holder for the password
 * field, the host-key warning block, the buttons and the log, and wires each edit or click to a
 * controller setter or to a check started detached. `refresh` reads the controller on every change
 * and updates the title, fields, warning, button and log visibility. The password field is the one
 * control that is rebuilt, when the factory password's rejection flag flips, and that rebuild also
 * redoes the tab chain. The subtitle and the password field's note both follow the same controller
 * flags, so the wording changes with the factory attempt and its rejection.
 */
#include "ui/pages/credentials_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/installer/installer_controller.h"
#include "ui/async.h"
#include "ui/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/focus_mark.h"
#include "ui/widgets/engineering_log.h"
#include "ui/widgets/panel.h"
#include "ui/widgets/section_title.h"
#include "ui/widgets/tappable.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/text_label.h"

namespace orva {

namespace {

// The cases are tried in order: a running factory attempt wins even when the rejection flag is
// already set, then a rejection, then the default text about the prefilled factory login.
QString explanation(const InstallerController& c) {
    // The factory text belongs to the factory attempt alone; a check of the user's own password keeps
    // the screen's text (and its height) as it was.
    if (c.checking() && c.factoryAttempt())
        return QStringLiteral("Пробуем зайти заводским паролем — обычно этого достаточно.");
    // Reached only when no factory check is running, so a failed factory attempt asks for the
    // user's own password until the flag clears.
    if (c.factoryPasswordRejected())
        return QStringLiteral(
            "Заводской пароль не подошёл — значит его меняли. Введи свой. Он используется для "
            "одного соединения и остаётся на этом компьютере: в облако он не отправляется.");
    return QStringLiteral(
        "Заводские данные Wiren Board — root / tulipcrane, они уже подставлены. Пароль "
        "используется для одного соединения и остаётся на этом компьютере: в облако он не "
        "отправляется.");
}

// The identity has just two values, so `refreshPasswordField` rebuilds the field only when the
// rejection flag flips, e.g. from false to true once the factory attempt fails.
QString passwordIdentity(bool rejected) {
    return rejected ? QStringLiteral("pwd-true") : QStringLiteral("pwd-false");
}

// One key of the host-key warning: its name in grey and its fingerprint, selectable, beside it.
TextLabel* keyRow(QVBoxLayout* into, const QString& label, const char* name) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* title = new TextLabel(label, 13, QFont::Normal, OrvaTheme::muted());
    // Both rows share this fixed width, so the two fingerprints start at the same x and can be
    // compared by eye.
    title->setFixedWidth(190);
    auto* value = new TextLabel({}, 13, QFont::Normal, OrvaTheme::text());
    // The caller's name goes on the value label, not on the title, so each fingerprint can be
    // found by its object name.
    value->setObjectName(QString::fromLatin1(name));
    // A monospace font keeps the fingerprint characters of both rows in the same columns.
    value->setFont(OrvaTheme::logFont());
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(title, 0, Qt::AlignTop);
    // Stretch 1 gives the value all the width the fixed-width title leaves.
    row->addWidget(value, 1);
    into->addLayout(row);
    // Only the value is returned: the title never changes, while `refresh` rewrites the
    // fingerprint.
    return value;
}

}  // namespace

// Every widget but the password field is made here; that field starts null and is first created by
// `refreshPasswordField` on the first `refresh`.
CredentialsPage::CredentialsPage(InstallerController& controller, QWidget* parent)
    : Screen(controller, parent),
      _title(new SectionTitle({})),
      _usernameField(new TextField(QStringLiteral("Пользователь"))),
      _portField(new TextField(QStringLiteral("SSH-порт"))),
      _passwordHolder(new QVBoxLayout),
      _hostKeyBlock(new QWidget),
      _forgetKeyButton(
          new Button(Button::Kind::outlined, QStringLiteral("Забыть старый ключ и подключиться"))),
      _backButton(new Button(Button::Kind::outlined, QStringLiteral("Назад"))),
      _checkButton(new Button(Button::Kind::filled, QStringLiteral("Проверить контроллер"))),
      _log(new EngineeringLog(controller.logText())) {
    setObjectName(QStringLiteral("credentialsPage"));
    // The title is empty until `refresh` fills in the target and the explanation.
    column()->addWidget(_title);

    auto* panel = new Panel(18);
    panel->setObjectName(QStringLiteral("credentialsPanel"));
    auto* accountRow = new QHBoxLayout;
    accountRow->setSpacing(12);
    _usernameField->setObjectName(QStringLiteral("usernameField"));
    _portField->setObjectName(QStringLiteral("portField"));
    accountRow->addWidget(_usernameField, 2);
    accountRow->addWidget(_portField, 1);
    panel->body()->addLayout(accountRow);
    panel->body()->addSpacing(14);
    // Zero margins keep the password field flush with the account row above it.
    _passwordHolder->setContentsMargins(0, 0, 0, 0);
    // The holder stays empty here; `refreshPasswordField` adds each new password field to it.
    panel->body()->addLayout(_passwordHolder);

    _hostKeyBlock->setObjectName(QStringLiteral("hostKeyBlock"));
    // The layout belongs to `_hostKeyBlock`, so hiding that one widget hides the text, both key
    // rows and the forget button together.
    auto* hostKey = new QVBoxLayout(_hostKeyBlock);
    // The gap above the warning is a margin inside the block rather than a spacing in the panel,
    // so it disappears with the block.
    hostKey->setContentsMargins(0, 14, 0, 0);
    hostKey->setSpacing(10);
    auto* hostKeyText = new TextLabel(
        QStringLiteral(
            "Ключ контроллера не совпал с сохранённым. Так бывает после перепрошивки. Если контроллер не "
            "перепрошивали, не продолжай: в сети может быть чужое устройство."),
        13, QFont::Normal, OrvaTheme::muted());
    hostKeyText->setObjectName(QStringLiteral("hostKeyText"));
    hostKeyText->setLineHeight(1.5);
    hostKey->addWidget(hostKeyText);
    _recordedKey = keyRow(hostKey, QStringLiteral("Сохранённый ключ"), "recordedKey");
    _presentedKey = keyRow(hostKey, QStringLiteral("Ключ контроллера сейчас"), "presentedKey");
    _forgetKeyButton->setObjectName(QStringLiteral("forgetHostKeyButton"));
    hostKey->addWidget(_forgetKeyButton, 0, Qt::AlignLeft);
    panel->body()->addWidget(_hostKeyBlock);

    panel->body()->addSpacing(18);
    auto* buttons = new QHBoxLayout;
    _backButton->setObjectName(QStringLiteral("backButton"));
    _checkButton->setObjectName(QStringLiteral("checkButton"));
    buttons->addWidget(_backButton);
    // The stretch keeps "Назад" at the left and the check button at the right edge.
    buttons->addStretch(1);
    buttons->addWidget(_checkButton);
    panel->body()->addLayout(buttons);
    column()->addWidget(panel);

    auto* readOnly =
        new TextLabel(QStringLiteral("Сначала только чтение: посмотрим, что за контроллер и что на нём "
                                     "стоит. Ничего не изменится, пока ты не выберешь действие."),
                      13, QFont::Normal, OrvaTheme::muted());
    readOnly->setObjectName(QStringLiteral("readOnlyNote"));
    readOnly->setLineHeight(1.5);
    column()->addWidget(readOnly);
    // Last on the screen, so that it coming and going moves nothing the user aims at.
    column()->addWidget(_log);

    // Each keystroke goes straight into the controller; the fields are filled back from the
    // controller's values in `refresh`.
    connect(_usernameField, &TextField::edited, this,
            [this](const QString& text) { this->controller().setUsername(text); });
    connect(_portField, &TextField::edited, this,
            [this](const QString& text) { this->controller().setPort(text); });
    // The click does not wait for the forget-and-check; its progress reaches the screen through
    // later `refresh` calls.
    connect(_forgetKeyButton, &QAbstractButton::clicked, this,
            [this] { startDetached(this->controller().forgetHostKeyAndCheck()); });
    connect(_backButton, &QAbstractButton::clicked, this,
            [this] { this->controller().back(InstallerPage::discovery); });
    connect(_checkButton, &QAbstractButton::clicked, this,
            [this] { startDetached(this->controller().checkController()); });
}

// Called on every controller change, so each step here must be harmless when nothing changed.
void CredentialsPage::refresh() {
    const InstallerController& c = controller();
    // The name helps to tell the controller; the address is what is connected to.
    const QString target = c.targetName().isEmpty()
                               ? c.targetIp()
                               : c.targetName() + QStringLiteral(" (") + c.targetIp() + QStringLiteral(")");
    _title->set(QStringLiteral("Вход на контроллер ") + target, explanation(c));
    _usernameField->refill(c.username(), false);
    _portField->refill(c.port(), false);
    // Run before anything else touches the password field, since it may replace that widget.
    refreshPasswordField();
    _hostKeyBlock->setVisible(c.hostKeyChanged());
    const HostKeyFingerprints& keys = c.hostKeyFingerprints();
    // Several recorded keys are shown one per line; an empty list shows a dash, as does an empty
    // presented key.
    _recordedKey->setTextIfChanged(keys.recorded.isEmpty() ? QStringLiteral("—") : keys.recorded.join(u'\n'));
    _presentedKey->setTextIfChanged(keys.presented.isEmpty() ? QStringLiteral("—") : keys.presented);
    // The label and the busy state both follow `checking`, so a second click during a check shows
    // the same busy button.
    _checkButton->setTextIfChanged(c.checking() ? QStringLiteral("Проверяем…")
                                                : QStringLiteral("Проверить контроллер"));
    _checkButton->setBusy(c.checking());
    // The log of the checks made here, once one has failed; the factory attempt of a fresh controller
    // has had nothing to show yet.
    _log->setVisible(!c.log().isEmpty() && !(c.checking() && c.factoryAttempt()));
    // The log is refreshed even while hidden, so it is current when it appears.
    _log->refresh();
}

QWidget* CredentialsPage::openingFocus() const {
    // The current field, which `refreshPasswordField` may have replaced since the last call.
    return _passwordField;
}

void CredentialsPage::refreshPasswordField() {
    const InstallerController& c = controller();
    const QString identity = passwordIdentity(c.factoryPasswordRejected());
    // The field is built on the first call, while it is still null, and again whenever the
    // identity differs; otherwise the same widget keeps what was typed.
    if (!_passwordField || _passwordField->identity() != identity) {
        // A new identity is a new field: nothing typed into the old one survives. The focus it had,
        // or that no control of the screen had, goes to the new one: the password is typed next.
        const QWidget* focus = window()->focusWidget();
        // Example: on the first build there is no old field, so nothing is moved; with the focus
        // on the username field it stays there; with the focus in the old password field, outside
        // this screen, or nowhere, the new field takes it.
        const bool takesFocus =
            _passwordField && (!focus || !isAncestorOf(focus) || _passwordField->isAncestorOf(focus));
        // Deleting the old field also takes it out of the holder's layout and drops its
        // connections, so the holder keeps one field.
        delete _passwordField;
        _passwordField = new TextField(QStringLiteral("Пароль контроллера"), {}, true);
        _passwordField->setObjectName(QStringLiteral("passwordField"));
        _passwordField->setIdentity(identity);
        _passwordHolder->addWidget(_passwordField);
        // The connections are made per field, because the old field's went away with it.
        connect(_passwordField, &TextField::edited, this,
                [this](const QString& text) { this->controller().setPassword(text); });
        // Enter in the password field starts the same check as the check button.
        connect(_passwordField, &TextField::submitted, this,
                [this] { startDetached(this->controller().checkController()); });
        // The tab chain names the field by pointer, so it is rebuilt once the new field exists.
        orderTabs();
        if (takesFocus) _passwordField->setFocus(Qt::TabFocusReason);
    }
    // The note is rewritten on every refresh, not only on a rebuild, and follows the same
    // rejection flag as the identity.
    _passwordField->setNote(c.factoryPasswordRejected()
                                ? QStringLiteral("Заводской tulipcrane не подошёл")
                                : QStringLiteral("Подставлен заводской — менял, впиши свой"));
    _passwordField->refill(c.password(), true);
}

void CredentialsPage::orderTabs() {
    // Tab follows the screen top to bottom: account row, password, forget button, back, check,
    // then the log's header and its box.
    chainTabs({_usernameField, _portField, _passwordField, _forgetKeyButton, _backButton, _checkButton,
               _log->header(), _log->box()});
}

}  // namespace orva
