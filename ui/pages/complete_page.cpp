/*
 * Shows the outcome of the controller's last operation. The constructor builds every widget once
 * and connects the buttons to controller calls: opening the gateway's page, and going back to the
 * controller or discovery page. refresh() reads the controller's result, info, operation and
 * gateway-open flag, then sets the texts, the icon's tone and which panels show. The local-page
 * panel shows only after a successful install, update or restore that has a local address. The
 * open-failure notice sits inside that panel. openingFocus() reads the panel's visibility, so it
 * matches refresh()'s choice only after refresh() has run.
 */
#include "ui/pages/complete_page.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/installer/installer_controller.h"
#include "ui/async.h"
#include "ui/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/focus_mark.h"
#include "ui/widgets/icon_view.h"
#include "ui/widgets/engineering_log.h"
#include "ui/widgets/notice.h"
#include "ui/widgets/notice_box.h"
#include "ui/widgets/panel.h"
#include "ui/widgets/save_report_button.h"
#include "ui/widgets/tappable.h"
#include "ui/widgets/text_label.h"

namespace orva {

namespace {

// The operations after which the gateway runs and waits for its owner to register.
bool leavesGatewayToRegister(const std::optional<InstallerOperation>& operation) {
    // An empty optional compares unequal to every enumerator, so with no operation recorded this
    // returns false and the local page stays hidden.
    return operation == InstallerOperation::install || operation == InstallerOperation::update ||
           operation == InstallerOperation::restore;
}

}  // namespace

// Texts that depend on the result start empty here and are filled by refresh(). The constructor
// only builds the widgets, lays them out in column() and wires the buttons.
CompletePage::CompletePage(InstallerController& controller, QWidget* parent)
    : Screen(controller, parent),
      _icon(new IconView(QStringLiteral("check_circle"), 30, OrvaTheme::accent())),
      _title(new TextLabel({}, 26, QFont::ExtraBold, OrvaTheme::text())),
      _message(new TextLabel({}, 15, QFont::Normal, OrvaTheme::text())),
      _localPage(new Panel(18)),
      _localUrl(new TextLabel({}, 15, QFont::Normal, OrvaTheme::accent())),
      _localPageHint(new TextLabel({}, 13, QFont::Normal, OrvaTheme::muted())),
      _openButton(new Button(Button::Kind::filled, QStringLiteral("Открыть страницу дома"))),
      _openFailed(new NoticeBox(
          QStringLiteral("error_outline"), OrvaTheme::attention(),
          QStringLiteral("Страницу не удалось открыть: браузер не запустился. Открой этот адрес сам:"))),
      _openFailedUrl(new TextLabel({}, 14, QFont::DemiBold, OrvaTheme::text())),
      _copyButton(new Button(Button::Kind::outlined, QStringLiteral("Скопировать адрес"))),
      _log(new EngineeringLog(controller.logText())),
      _toControllerButton(new Button(Button::Kind::filled, QStringLiteral("К контроллеру"))),
      _toListButton(new Button(Button::Kind::outlined, QStringLiteral("К списку контроллеров"))),
      _saveButton(new SaveReportButton(controller)) {
    setObjectName(QStringLiteral("completePage"));
    // The title takes all of the row's stretch, so a long title wraps beside the icon while the
    // icon stays pinned to the top.
    auto* headline = new QHBoxLayout;
    headline->setSpacing(14);
    _icon->setObjectName(QStringLiteral("resultIcon"));
    _title->setObjectName(QStringLiteral("resultTitle"));
    headline->addWidget(_icon, 0, Qt::AlignTop);
    headline->addWidget(_title, 1);
    column()->addLayout(headline);
    _message->setObjectName(QStringLiteral("resultMessage"));
    _message->setLineHeight(1.55);
    column()->addWidget(_message);

    _localPage->setObjectName(QStringLiteral("localPagePanel"));
    _localPage->body()->setSpacing(8);
    _localPage->body()->addWidget(
        new TextLabel(QStringLiteral("Локальная страница дома"), 16, QFont::Bold, OrvaTheme::text()));
    _localUrl->setObjectName(QStringLiteral("localUrl"));
    // The address can be selected with the mouse or the keyboard, so it can be copied from here
    // even when no open failure has been reported.
    _localUrl->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _localPage->body()->addWidget(_localUrl);
    _localPageHint->setObjectName(QStringLiteral("localPageHint"));
    _localPageHint->setLineHeight(1.5);
    _localPage->body()->addWidget(_localPageHint);
    _localPage->body()->addSpacing(6);
    _openButton->setObjectName(QStringLiteral("openGatewayButton"));
    _localPage->body()->addWidget(_openButton, 0, Qt::AlignLeft);
    _openFailed->setObjectName(QStringLiteral("openFailedNotice"));
    _openFailedUrl->setObjectName(QStringLiteral("openFailedUrl"));
    _openFailedUrl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _copyButton->setObjectName(QStringLiteral("copyUrlButton"));
    // The failure notice is nested inside the local-page panel, so it can appear only while that
    // panel is visible, whatever gatewayOpenFailed() says.
    _openFailed->body()->addWidget(_openFailedUrl);
    _openFailed->body()->addWidget(_copyButton, 0, Qt::AlignLeft);
    _localPage->body()->addWidget(_openFailed);
    column()->addWidget(_localPage);

    column()->addWidget(_log);

    // In a narrow window the buttons wrap onto a second row rather than leave the window.
    auto* buttons = new FlowLayout(12);
    _toControllerButton->setObjectName(QStringLiteral("toControllerButton"));
    _toListButton->setObjectName(QStringLiteral("toListButton"));
    buttons->addWidget(_toControllerButton);
    buttons->addWidget(_toListButton);
    buttons->addWidget(_saveButton);
    column()->addLayout(buttons);
    // The keyboard order runs from the panel's buttons, through the log's header and box, to the
    // way-on buttons. Qt skips hidden widgets in the tab chain, so the hidden panel's buttons drop
    // out of it.
    chainTabs({_openButton, _copyButton, _log->header(), _log->box(), _toControllerButton, _toListButton,
               _saveButton});

    connect(_openButton, &QAbstractButton::clicked, this,
            [this] { startDetached(this->controller().openGateway()); });
    connect(_copyButton, &QAbstractButton::clicked, this, [this] {
        // This copies whatever the failure label holds; refresh() sets it to the same local
        // address as _localUrl. If Notice::of finds no notice, the copy still happens, only
        // without a confirmation.
        QGuiApplication::clipboard()->setText(_openFailedUrl->text());
        if (Notice* notice = Notice::of(this)) notice->showText(QStringLiteral("Адрес скопирован."));
    });
    connect(_toControllerButton, &QAbstractButton::clicked, this,
            [this] { this->controller().back(InstallerPage::controller); });
    connect(_toListButton, &QAbstractButton::clicked, this,
            [this] { this->controller().back(InstallerPage::discovery); });
}

// isVisibleTo(this) reads the panel's own hidden flag relative to the page. That gives the right
// answer even before the page itself is shown on screen.
QWidget* CompletePage::openingFocus() const {
    // After an install, update or restore the gateway's page is the next step; else the controller.
    return _localPage->isVisibleTo(this) ? static_cast<QWidget*>(_openButton) : _toControllerButton;
}

void CompletePage::refresh() {
    const InstallerController& c = controller();
    // With no result, success and unknown are both false. The icon then takes the error tone, and
    // the title and message are emptied.
    const bool success = c.result() && c.result()->success();
    // An outcome that could not be learned is no failure: it is told in the tone of a warning.
    const bool unknown = c.result() && !c.result()->known();
    // Tone choice, traced: a successful result gives the accent check. A known failure gives the
    // error colour. A result whose known() is false gives the attention colour, always with the
    // error_outline icon.
    _icon->set(success ? QStringLiteral("check_circle") : QStringLiteral("error_outline"),
               success ? OrvaTheme::accent() : unknown ? OrvaTheme::attention() : OrvaTheme::error());
    _title->setTextIfChanged(c.result() ? c.result()->title() : QString());
    _message->setTextIfChanged(c.result() ? c.result()->message() : QString());
    const QString url = c.info() ? c.info()->localUrl() : QString();
    // For example, a successful update with a non-empty address shows the panel. A successful
    // backup or remove hides it even with an address, and so does an empty address after a
    // successful install.
    _localPage->setVisible(success && !url.isEmpty() && leavesGatewayToRegister(c.operation()));
    _localUrl->setTextIfChanged(url);
    // Only a fresh install leaves a house without an owner; after an update or a restore it keeps its own.
    _localPageHint->setTextIfChanged(
        c.operation() == InstallerOperation::install
            ? QStringLiteral(
                  "Открой её с телефона или ноутбука в этой же сети и зарегистрируйся — этот аккаунт "
                  "станет владельцем дома.")
            : QStringLiteral("Открой её с телефона или ноутбука в этой же сети — дом и его владелец остались "
                             "прежними."));
    // The notice follows the controller's flag on every refresh, so it hides again once
    // gatewayOpenFailed() clears.
    _openFailed->setVisible(c.gatewayOpenFailed());
    // The hand-copy address is set on every refresh, even while the notice is hidden, so it is
    // current the moment the notice appears.
    _openFailedUrl->setTextIfChanged(url);
    // The log is refreshed from here, so it updates whenever the page does.
    _log->refresh();
}

}  // namespace orva
