#include "ui/home.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/installer/installer_controller.h"
#include "ui/pages/complete_page.h"
#include "ui/pages/controller_page.h"
#include "ui/pages/credentials_page.h"
#include "ui/pages/discovery_page.h"
#include "ui/pages/running_page.h"
#include "ui/theme.h"
#include "ui/widgets/error_banner.h"
#include "ui/widgets/header.h"
#include "ui/widgets/notice.h"

namespace orva {

namespace {
constexpr int margin = 30;
constexpr int columnWidth = 880;

// The content column: as wide as the window allows, up to its bound, and centred by its layout.
class Column : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {columnWidth, QWidget::sizeHint().height()}; }
};
}  // namespace

InstallerHome::InstallerHome(InstallerSettings settings, QWidget* parent)
    : QWidget(parent),
      _controller(new InstallerController(std::move(settings))),
      _scroll(new QScrollArea(this)),
      _list(nullptr),
      _bannerHolder(nullptr),
      _banner(nullptr),
      _notice(nullptr) {
    setObjectName(QStringLiteral("installerHome"));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    frame->addWidget(_scroll);

    _scroll->setObjectName(QStringLiteral("homeScroll"));
    // The keys that scroll reach the area from whatever control has the focus; a stop of its own
    // would show nothing.
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);

    // The content: a column of bounded width, centred, with the margin on every side.
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(content);
    _centring = centring;
    keepColumnPlace(false);
    auto* column = new Column(content);
    column->setMaximumWidth(columnWidth);
    // Centred between two stretches rather than by alignment: an item aligned across the row counts as
    // unbounded in width, so the row would reckon the column's height at the whole width and give it
    // less height than its wrapped texts need at its own.
    centring->addStretch(1);
    centring->addWidget(column, 0, Qt::AlignTop);
    centring->addStretch(1);

    _list = new QVBoxLayout(column);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(0);
    _list->addWidget(new Header(column));
    _list->addSpacing(26);
    _bannerHolder = new QWidget(column);
    auto* bannerBox = new QVBoxLayout(_bannerHolder);
    bannerBox->setContentsMargins(0, 0, 0, 20);
    _banner = new ErrorBanner(_bannerHolder);
    bannerBox->addWidget(_banner);
    _list->addWidget(_bannerHolder);
    _scroll->setWidget(content);
    // The area fits the content to its height only when asked: a screen that grows (a warning shown,
    // the log opened) tells it, so it scrolls further instead of squeezing the screen.
    content->installEventFilter(this);

    // The notice takes its own strip under the content, so it never lies over a control.
    _notice = new Notice(this);
    frame->addWidget(_notice);
    _notice->installEventFilter(this);
    _scroll->viewport()->installEventFilter(this);
    connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int maximum) { keepColumnPlace(maximum > 0); });
    // A control that takes the focus, by Tab or when a screen opens, is scrolled into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { showFocus(now); });
    connect(_controller, &InstallerController::changed, this, &InstallerHome::_onChanged);
    redraw();
    // The frame holds the focus while no control has it (until a screen gives it to its control), so the
    // window does not hand it silently to its first control. The frame is no stop itself.
    setFocusPolicy(Qt::NoFocus);
    setFocus(Qt::OtherFocusReason);
}

InstallerHome::~InstallerHome() {
    // The screens hold the controller: they go first, then the controller is disposed.
    disconnect(_controller, nullptr, this, nullptr);
    delete _scroll;
    _screen = nullptr;
    delete _controller;
}

bool InstallerHome::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _scroll->widget() && event->type() == QEvent::LayoutRequest) refitLater();
    // Less room for the content (the notice came, the window shrank): the focused control stays in view.
    if ((watched == _scroll->viewport() && event->type() == QEvent::Resize) ||
        (watched == _notice && event->type() == QEvent::Show))
        QMetaObject::invokeMethod(
            this, [this] { showFocus(QApplication::focusWidget()); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void InstallerHome::keepColumnPlace(bool scrollBarShown) {
    // The column is centred in the room the content has beside a scroll bar, whether one shows or not,
    // so it does not shift sideways when the content grows taller than the window.
    const int barRoom = scrollBarShown ? 0 : _scroll->verticalScrollBar()->sizeHint().width();
    _centring->setContentsMargins(margin, margin, margin + barRoom, margin);
}

void InstallerHome::showFocus(QWidget* focus) {
    if (!focus || !_scroll->widget()->isAncestorOf(focus)) return;
    // A field is shown whole, not only the line edit that takes its keys.
    QWidget* shown = focus;
    for (QWidget* up = focus->parentWidget(); up && up != _scroll->widget(); up = up->parentWidget())
        if (up->focusProxy() == focus) shown = up;
    // The whole control, with a little room around it, or its top when it is taller than the window; the
    // area's own ensureWidgetVisible would show only the caret of a text box. A screen that opens moves
    // from its top only as far as its control needs, so that its header stays in sight when it can.
    const int room = _opening ? 0 : 24;
    const QRect place(shown->mapTo(_scroll->widget(), QPoint()), shown->size());
    QScrollBar* bar = _scroll->verticalScrollBar();
    const int top = place.top() - room;
    const int bottom = place.bottom() + 1 + room;
    const int height = _scroll->viewport()->height();
    if (top < bar->value() || bottom - top > height)
        bar->setValue(top);
    else if (bottom > bar->value() + height)
        bar->setValue(bottom - height);
}

void InstallerHome::focusOpenedScreen() {
    // After the layout has settled, so that the control is scrolled to where it really is.
    QMetaObject::invokeMethod(
        this,
        [this, screen = QPointer<Screen>(_screen)] {
            if (!screen || screen != _screen) return;
            _scroll->widget()->layout()->activate();
            QWidget* next = screen->openingFocus();
            if (!next || !next->isVisibleTo(screen)) return;
            _opening = true;
            next->setFocus(Qt::TabFocusReason);
            _opening = false;
        },
        Qt::QueuedConnection);
}

void InstallerHome::refitLater() {
    // Once the content's layout has settled, the area measures it again at its width.
    QMetaObject::invokeMethod(
        this, [this] { _scroll->setWidgetResizable(true); }, Qt::QueuedConnection);
}

void InstallerHome::_onChanged() {
    // Many notifications within one turn of the event loop give one redraw at its end.
    if (_redrawPending) return;
    _redrawPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _redrawPending = false;
            redraw();
        },
        Qt::QueuedConnection);
}

void InstallerHome::redraw() {
    const InstallerPage page = _controller->page();
    const std::optional<QString>& error = _controller->error();
    if (error) _banner->setMessage(*error);
    _bannerHolder->setVisible(error.has_value());

    if (_screen && _shownPage == page) {
        _screen->refresh();
        refitLater();
        return;
    }
    if (_screen) {
        // A control of the old screen had the focus: the frame holds it until the new screen's control
        // takes it, so the window does not hand it to a control of its own choosing meanwhile.
        if (QWidget* focus = window()->focusWidget(); focus && _screen->isAncestorOf(focus))
            setFocus(Qt::OtherFocusReason);
        // The old screen may still be in one of its own handlers: it goes when the event loop is back.
        _screen->hide();
        _list->removeWidget(_screen);
        _screen->deleteLater();
    }
    _screen = createScreen(page);
    _shownPage = page;
    _list->insertWidget(_list->count(), _screen);
    _screen->refresh();
    _screen->show();
    // Each screen opens at its top, with the focus on the control a person uses next.
    _scroll->verticalScrollBar()->setValue(0);
    refitLater();
    focusOpenedScreen();
}

Screen* InstallerHome::createScreen(InstallerPage page) {
    QWidget* column = _list->parentWidget();
    switch (page) {
        case InstallerPage::discovery:
            return new DiscoveryPage(*_controller, column);
        case InstallerPage::credentials:
            return new CredentialsPage(*_controller, column);
        case InstallerPage::controller:
            return new ControllerPage(*_controller, column);
        case InstallerPage::running:
            return new RunningPage(*_controller, column);
        case InstallerPage::complete:
            return new CompletePage(*_controller, column);
    }
    return new DiscoveryPage(*_controller, column);
}

}  // namespace orva
